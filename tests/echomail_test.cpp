// VLMIMP run as a sysop runs it: the real binary in a temporary BBS
// directory with a mail directory, the files it leaves compared byte for
// byte with what the formats fix (fixtures in tests/support).
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/e2e.h"
#include "tests/support/echomail_fixture.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;
using testsupport::ConfigBytes;
using testsupport::ConfigFields;
using testsupport::Exists;
using testsupport::PutLE;
using testsupport::ReadBytes;
using testsupport::RunProgram;
using testsupport::RunResult;
using testsupport::SectionBytes;
using testsupport::StoredMessage;
using testsupport::StoredMessageBytes;
using testsupport::SummaryBytes;
using testsupport::SummaryFields;
using testsupport::SummaryHeaderBytes;
using testsupport::TempDir;
using testsupport::UserBytes;
using testsupport::UserHeaderBytes;
using testsupport::WriteBytes;
using testsupport::WriteText;

const std::string kBanner =
    "\nVLMImport v6.1\nEchomail bridge for the Velmora 6.x message base\n";
const std::string kReadings =
    "Reading config file\nReading section file\n3 message areas found\n\n";
const std::string kKeyfillStarted = "argc=1\nkeyfill\n";

Bytes Cat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

[[maybe_unused]] Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A BBS directory: the netmail area (1), the echo areas ECHO1 (2) and
// ECHO2 (3), a local message area (4) and a file area, the mail directory
// MAIL with a directory per echo area, and keyfill's stand-in.
struct Bbs {
  TempDir dir;
  ConfigFields config;

  Bbs() {
    WriteBytes(dir / "CONFIG.BB#", ConfigBytes(config));
    WriteBytes(dir / "SECTION.BB#",
               Cat({SectionBytes("FILES", 0, 0, 'F'), SectionBytes("NETMAIL", 1, 0),
                    SectionBytes("ECHO1", 2, 100), SectionBytes("ECHO2", 3, 100),
                    SectionBytes("LOCAL", 4, 0)}));
    fs::create_directories(dir / "MAIL/ECHO1");
    fs::create_directories(dir / "MAIL/ECHO2");
    SetBase({}, Bytes{0});
    WriteBytes(dir / "user.dat", UserHeaderBytes());
    fs::copy_file(VLM_FAKE_KEYFILL, dir / "keyfill");
  }

  void SetConfig(const ConfigFields& f) {
    config = f;
    WriteBytes(dir / "CONFIG.BB#", ConfigBytes(f));
  }

  // summary.dat with a header record and these records; message.bb#.
  void SetBase(const std::vector<SummaryFields>& records, const Bytes& texts,
               uint16_t headerWord = 0) {
    Bytes summary = SummaryHeaderBytes(headerWord);
    for (const SummaryFields& r : records) {
      Bytes b = SummaryBytes(r);
      summary.insert(summary.end(), b.begin(), b.end());
    }
    WriteBytes(dir / "summary.dat", summary);
    WriteBytes(dir / "message.bb#", texts);
  }

  RunResult Run(const std::vector<std::string>& arguments,
                const std::map<std::string, std::string>& environment = {}) {
    return RunProgram("VLMIMP", arguments, dir.path(), environment);
  }

  // What keyfill's stand-in recorded, "" when it did not run.
  std::string Keyfill() {
    return Exists(dir / "KEYFILL.LOG") ? testsupport::ReadText(dir / "KEYFILL.LOG") : "";
  }
};

// ---------------------------------------------------------------------------
// Command line and start-up

TEST(VlmimpDriverTest, UsageTextForABadOrEmptyCommandLine) {
  const std::string usage =
      "\nUsage: VLMIMP options\n\n"
      "    options:  -e  export from Velmora\n"
      "              -o  don't append origin line on export\n"
      "              -i  import to Velmora\n"
      "              -k  kill echo messages after import\n"
      "              -r  renumber messages\n"
      "              -l  link message reply threads\n"
      "              -lf force re-linking on all external areas\n"
      "\nOptions may be combined, and may be entered in any order.\n"
      "If '-lf' is selected, there is no need to also select '-l'.\n";
  const std::vector<std::vector<std::string>> commandLines = {
      {}, {"-x"}, {"-e", "-x"}, {"-x", "-e"}, {"e"}, {"-"}, {"-r", "renumber"}};
  for (const auto& arguments : commandLines) {
    Bbs bbs;
    // The marker is not looked for before the options are good.
    WriteText(bbs.dir / "VLMUP1.BB#", "");
    Bytes summary = ReadBytes(bbs.dir / "summary.dat");
    RunResult r = bbs.Run(arguments);
    EXPECT_EQ(r.output, kBanner + usage) << testing::PrintToString(arguments);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(ReadBytes(bbs.dir / "summary.dat"), summary);
  }
}

TEST(VlmimpDriverTest, StopsWhileANodeIsRunning) {
  Bbs bbs;
  fs::create_directory(bbs.dir / "VLMUP9.BB#");  // a directory is no marker
  RunResult r = bbs.Run({"-r"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  WriteText(bbs.dir / "vlmup12.bb#", "");
  r = bbs.Run({"-r"});
  EXPECT_EQ(r.output, kBanner + "Velmora appears to be running, can't process files....\n");
  EXPECT_EQ(r.exitCode, 1);
}

TEST(VlmimpDriverTest, StopsWithoutConfigurationOrAreaFile) {
  {
    Bbs bbs;
    fs::remove(bbs.dir / "CONFIG.BB#");
    RunResult r = bbs.Run({"-r"});
    EXPECT_EQ(r.output, kBanner + "Reading config file\n\nError reading CONFIG.BB# - aborting!\n\n");
    EXPECT_EQ(r.exitCode, 1);
  }
  {
    Bbs bbs;
    WriteBytes(bbs.dir / "CONFIG.BB#", Bytes(1000, 0));  // shorter than the part read
    RunResult r = bbs.Run({"-r"});
    EXPECT_EQ(r.output, kBanner + "Reading config file\n\nError reading CONFIG.BB# - aborting!\n\n");
    EXPECT_EQ(r.exitCode, 1);
  }
  {
    Bbs bbs;
    fs::remove(bbs.dir / "SECTION.BB#");
    RunResult r = bbs.Run({"-r"});
    EXPECT_EQ(r.output,
              kBanner + "Reading config file\n\nError reading SECTION.BB# - aborting!\n\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(bbs.Keyfill(), "");
  }
}

TEST(VlmimpDriverTest, CountsNetmailAndExternalAreasOnly) {
  Bbs bbs;
  // "netmail" in small letters is not the netmail area; COMBINED (0) counts
  // when external, though its slot stays empty.
  WriteBytes(bbs.dir / "SECTION.BB#",
             Cat({SectionBytes("netmail", 1, 0), SectionBytes("NETMAIL", 2, 0),
                  SectionBytes("COMBINED", 0, 100), SectionBytes("ECHO", 5, 100, 'F')}));
  RunResult r = bbs.Run({"-l"});
  EXPECT_EQ(r.output, kBanner + "Reading config file\nReading section file\n2 message areas found\n\n" +
                          "Reading, thinking, linking, writing...\n");
  EXPECT_EQ(r.exitCode, 0);
}

// ---------------------------------------------------------------------------
// keyfill

TEST(VlmimpKeyfillTest, StartedInPlaceOfVlmimpAfterARenumber) {
  {
    Bbs bbs;
    RunResult r = bbs.Run({"-r"});
    EXPECT_EQ(r.output, kBanner + kReadings + "keyfill ran\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(bbs.Keyfill(), kKeyfillStarted);
  }
  {
    // KEYFILL.EXE, in any letter case, comes first.
    Bbs bbs;
    fs::rename(bbs.dir / "keyfill", bbs.dir / "KeyFill.Exe");
    WriteText(bbs.dir / "KEYFILL", "not a program");
    RunResult r = bbs.Run({"-r"});
    EXPECT_EQ(bbs.Keyfill(), kKeyfillStarted);
    EXPECT_EQ(r.exitCode, 0);
  }
}

// Runs a copy of VLMIMP from a directory of its own.
RunResult RunCopy(Bbs& bbs, const std::string& binDir, const std::vector<std::string>& args) {
  fs::create_directories(binDir);
  fs::copy_file(testsupport::ProgramPath("VLMIMP"), binDir + "/VLMIMP");
  std::string relative = fs::relative(binDir + "/VLMIMP", VLM_BIN_DIR).string();
  return RunProgram(relative, args, bbs.dir.path());
}

TEST(VlmimpKeyfillTest, BesideTheProgramElseExit255) {
  {
    Bbs bbs;
    fs::remove(bbs.dir / "keyfill");
    TempDir bin;
    fs::copy_file(VLM_FAKE_KEYFILL, bin / "keyfill");
    RunResult r = RunCopy(bbs, bin.path(), {"-r"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(bbs.Keyfill(), kKeyfillStarted);
  }
  {
    Bbs bbs;
    fs::remove(bbs.dir / "keyfill");
    TempDir bin;
    RunResult r = RunCopy(bbs, bin.path(), {"-r"});
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.output, kBanner + kReadings);
  }
}

// ---------------------------------------------------------------------------
// Renumber

SummaryFields Message(uint16_t number, uint8_t area, const std::string& subject,
                      uint16_t replyTo = 0, uint16_t nextReply = 0) {
  SummaryFields f;
  f.number = number;
  f.area = area;
  f.subject = subject;
  f.replyTo = replyTo;
  f.nextReply = nextReply;
  f.flags = 0x0008;
  return f;
}

TEST(VlmimpRenumberTest, NumbersLinksAndLastReadFollow) {
  Bbs bbs;
  // 3 -> 1, 7 -> 2, 20 -> 3.  3 names 20 as next; 7 replies to 3 and names
  // a message that is gone; 20 replies to 7 and names an earlier one as
  // next, which cannot be.
  std::vector<SummaryFields> before = {Message(3, 2, "A", 0, 20), Message(7, 2, "B", 3, 99),
                                       Message(20, 2, "C", 7, 3)};
  bbs.SetBase(before, Bytes{1, 2, 3});
  WriteText(bbs.dir / "summary.ix", "index");
  WriteBytes(bbs.dir / "user.dat",
             Cat({UserHeaderBytes(), UserBytes("JOHN PUBLIC", {{0, 7}, {1, 8}, {2, 2}, {3, 25}}),
                  UserBytes("ANN LEE", {}), UserBytes("SAM SAM", {{99, 20}, {50, 3}})}));

  RunResult r = bbs.Run({"-r"});
  EXPECT_EQ(r.output, kBanner + kReadings + "keyfill ran\n");
  EXPECT_EQ(bbs.Keyfill(), kKeyfillStarted);

  std::vector<SummaryFields> after = {Message(1, 2, "A", 0, 3), Message(2, 2, "B", 1, 0),
                                      Message(3, 2, "C", 2, 0)};
  Bytes want = SummaryHeaderBytes();
  for (const auto& f : after) want = Cat({want, SummaryBytes(f)});
  EXPECT_EQ(ReadBytes(bbs.dir / "summary.dat"), want);
  EXPECT_EQ(ReadBytes(bbs.dir / "message.bb#"), (Bytes{1, 2, 3}));
  EXPECT_EQ(ReadBytes(bbs.dir / "user.dat"),
            Cat({UserHeaderBytes(), UserBytes("JOHN PUBLIC", {{0, 2}, {1, 2}, {2, 0}, {3, 0}}),
                 UserBytes("ANN LEE", {}), UserBytes("SAM SAM", {{99, 3}, {50, 1}})}));
  EXPECT_FALSE(Exists(bbs.dir / "summary.ix"));
}

TEST(VlmimpRenumberTest, EmptyBaseClearsLastReadAndStillDropsTheIndex) {
  Bbs bbs;
  WriteText(bbs.dir / "summary.ix", "index");
  WriteBytes(bbs.dir / "user.dat", Cat({UserHeaderBytes(), UserBytes("JOHN PUBLIC", {{4, 9}})}));
  RunResult r = bbs.Run({"-r"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadBytes(bbs.dir / "summary.dat"), SummaryHeaderBytes());
  EXPECT_EQ(ReadBytes(bbs.dir / "user.dat"),
            Cat({UserHeaderBytes(), UserBytes("JOHN PUBLIC", {})}));
  EXPECT_FALSE(Exists(bbs.dir / "summary.ix"));
  EXPECT_EQ(bbs.Keyfill(), kKeyfillStarted);
}

TEST(VlmimpRenumberTest, MissingUserFileChangesNothing) {
  Bbs bbs;
  bbs.SetBase({Message(3, 2, "A"), Message(7, 2, "B")}, Bytes{0});
  WriteText(bbs.dir / "summary.ix", "index");
  fs::remove(bbs.dir / "user.dat");
  Bytes summary = ReadBytes(bbs.dir / "summary.dat");
  RunResult r = bbs.Run({"-r"});
  EXPECT_EQ(r.output, kBanner + kReadings + "\nError opening user.dat - aborting!\n\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(ReadBytes(bbs.dir / "summary.dat"), summary);
  EXPECT_TRUE(Exists(bbs.dir / "summary.ix"));
  EXPECT_EQ(bbs.Keyfill(), "");
}

TEST(VlmimpRenumberTest, BasesOfMoreThan14000RecordsAreRefused) {
  struct {
    const char* option;
    const char* message;
  } cases[] = {{"-r", "Must do a purge prior to renumbering\n\n"},
               {"-l", "Must do a purge prior to linking\n\n"}};
  for (const auto& c : cases) {
    Bbs bbs;
    // 14001 records, the header included.
    Bytes summary = SummaryHeaderBytes();
    Bytes one = SummaryBytes(Message(9, 2, "x"));
    for (int i = 0; i < 14000; ++i) summary.insert(summary.end(), one.begin(), one.end());
    WriteBytes(bbs.dir / "summary.dat", summary);
    RunResult r = bbs.Run({c.option});
    EXPECT_EQ(r.output, kBanner + kReadings + c.message);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(ReadBytes(bbs.dir / "summary.dat"), summary);
    EXPECT_EQ(bbs.Keyfill(), "");

    // One record fewer is accepted.
    summary.resize(summary.size() - 188);
    WriteBytes(bbs.dir / "summary.dat", summary);
    EXPECT_EQ(bbs.Run({c.option}).exitCode, 0);
  }
}

// ---------------------------------------------------------------------------
// Reply-thread linking

struct LinkCase {
  const char* name;
  std::vector<std::string> options;
  std::vector<SummaryFields> before;
  std::vector<SummaryFields> after;
};

TEST(VlmimpLinkTest, Threads) {
  const std::vector<LinkCase> cases = {
      {"one area, subjects in either case",
       {"-l"},
       {Message(10, 2, "Lunch"), Message(14, 2, "LUNCH"), Message(30, 2, "lunch")},
       {Message(10, 2, "Lunch", 0, 14), Message(14, 2, "LUNCH", 10, 30),
        Message(30, 2, "lunch", 14, 0)}},
      {"interleaved areas",
       {"-l"},
       {Message(10, 1, "Lunch"), Message(12, 3, "Lunch"), Message(20, 1, "Lunch")},
       {Message(10, 1, "Lunch", 0, 20), Message(12, 3, "Lunch"), Message(20, 1, "Lunch", 10, 0)}},
      {"a later run without force keeps what is linked",
       {"-l"},
       {Message(10, 2, "Lunch", 0, 14), Message(14, 2, "Lunch", 10, 30),
        Message(30, 2, "Lunch", 14, 0), Message(40, 2, "Lunch")},
       {Message(10, 2, "Lunch", 0, 14), Message(14, 2, "Lunch", 10, 30),
        Message(30, 2, "Lunch", 14, 40), Message(40, 2, "Lunch", 30, 0)}},
      {"without force, a message with no neighbour keeps its links",
       {"-l"},
       {Message(5, 2, "Solo", 3, 0), Message(6, 3, "Other", 0, 0)},
       {Message(5, 2, "Solo", 3, 0), Message(6, 3, "Other", 0, 0)}},
      {"-lf re-links everything",
       {"-lf"},
       {Message(10, 2, "Lunch", 0, 99), Message(14, 2, "Lunch", 10, 98),
        Message(20, 2, "Solo", 7, 8)},
       {Message(10, 2, "Lunch", 0, 14), Message(14, 2, "Lunch", 10, 0),
        Message(20, 2, "Solo", 0, 0)}},
      {"-l twice forces as well",
       {"-l", "-l"},
       {Message(10, 2, "Lunch", 0, 99), Message(14, 2, "Lunch")},
       {Message(10, 2, "Lunch", 0, 14), Message(14, 2, "Lunch", 10, 0)}},
      {"-LF in capitals",
       {"-LF"},
       {Message(10, 2, "Lunch", 0, 99), Message(14, 2, "Lunch")},
       {Message(10, 2, "Lunch", 0, 14), Message(14, 2, "Lunch", 10, 0)}},
      {"areas that are neither netmail nor external are never written",
       {"-lf"},
       {Message(10, 4, "Lunch", 1, 2), Message(14, 4, "Lunch", 3, 4), Message(15, 0, "Lunch", 5, 6),
        Message(16, 77, "Lunch", 7, 8)},
       {Message(10, 4, "Lunch", 1, 2), Message(14, 4, "Lunch", 3, 4), Message(15, 0, "Lunch", 5, 6),
        Message(16, 77, "Lunch", 7, 8)}},
      {"nothing written when every message has a next reply",
       {"-l"},
       {Message(10, 2, "A", 0, 500), Message(14, 2, "A", 0, 600)},
       {Message(10, 2, "A", 0, 500), Message(14, 2, "A", 0, 600)}},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bbs bbs;
    bbs.SetBase(c.before, Bytes{0});
    RunResult r = bbs.Run(c.options);
    EXPECT_EQ(r.output, kBanner + kReadings + "Reading, thinking, linking, writing...\n");
    EXPECT_EQ(r.exitCode, 0);
    Bytes want = SummaryHeaderBytes();
    for (const auto& f : c.after) want = Cat({want, SummaryBytes(f)});
    EXPECT_EQ(ReadBytes(bbs.dir / "summary.dat"), want);
    EXPECT_EQ(bbs.Keyfill(), "");  // linking alone needs no keyfill
  }
}

TEST(VlmimpLinkTest, RunsAfterARenumberOfTheSameRun) {
  Bbs bbs;
  bbs.SetBase({Message(3, 2, "Lunch"), Message(8, 3, "Tea"), Message(9, 2, "Lunch")}, Bytes{0});
  RunResult r = bbs.Run({"-l", "-r"});
  EXPECT_EQ(r.output, kBanner + kReadings + "Reading, thinking, linking, writing...\nkeyfill ran\n");
  Bytes want = Cat({SummaryHeaderBytes(), SummaryBytes(Message(1, 2, "Lunch", 0, 3)),
                    SummaryBytes(Message(2, 3, "Tea")), SummaryBytes(Message(3, 2, "Lunch", 1, 0))});
  EXPECT_EQ(ReadBytes(bbs.dir / "summary.dat"), want);
}

}  // namespace
