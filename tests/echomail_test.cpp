// VLMIMP run as a sysop runs it: the real binary in a temporary BBS
// directory with a mail directory, the files it leaves compared byte for
// byte with what the formats fix (fixtures in tests/support).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
  // The arguments are read from the last to the first: the first bad one
  // found that way is the one named.
  const struct {
    std::vector<std::string> arguments;
    std::string named;  // the line before the usage
  } cases[] = {
      {{}, "VLMIMP: no option given\n"},
      {{"-x"}, "VLMIMP: unknown option -x\n"},
      {{"-e", "-x"}, "VLMIMP: unknown option -x\n"},
      {{"-x", "-e"}, "VLMIMP: unknown option -x\n"},
      {{"-y", "-x"}, "VLMIMP: unknown option -x\n"},
      {{"e"}, "VLMIMP: not an option: e\n"},
      {{"-"}, "VLMIMP: unknown option -\n"},
      {{"-r", "renumber"}, "VLMIMP: not an option: renumber\n"},
      {{"-r", ""}, "VLMIMP: not an option: \"\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    Bbs bbs;
    // The marker is not looked for before the options are good.
    WriteText(bbs.dir / "VLMUP1.BB#", "");
    Bytes summary = ReadBytes(bbs.dir / "summary.dat");
    RunResult r = bbs.Run(c.arguments);
    EXPECT_EQ(r.output, kBanner + c.named + usage);
    // Nothing was done: a script must not take it for a run that was.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.errors, c.named);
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
  EXPECT_EQ(r.output, kBanner + "Velmora appears to be running, can't process files....\n" +
                          "Found the node marker vlmup12.bb#; if no node is running, it is "
                          "stale and may be deleted.\n");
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

TEST(VlmimpDriverTest, ASaveFileOfAnInterruptedKeyfillStopsTheRun) {
  // keyfill takes its records from SUMMARY.SAV when it runs again; whatever
  // VLMIMP wrote into summary.dat meanwhile would be dropped by that run.
  for (const auto& options : std::vector<std::vector<std::string>>{{"-i"}, {"-e"}, {"-r"}, {"-l"}}) {
    Bbs bbs;
    WriteBytes(bbs.dir / "SUMMARY.SAV", SummaryHeaderBytes());
    Bytes summary = ReadBytes(bbs.dir / "summary.dat");
    RunResult r = bbs.Run(options);
    EXPECT_EQ(r.output, kBanner + "An interrupted keyfill left SUMMARY.SAV: run keyfill first.\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(ReadBytes(bbs.dir / "summary.dat"), summary);
    EXPECT_EQ(bbs.Keyfill(), "");
  }
}

void WriteMessage(const std::string& path, const StoredMessage& m) {
  WriteBytes(path, StoredMessageBytes(m));
}

TEST(VlmimpRenumberTest, AStopAfterAnImportStillRunsKeyfill) {
  // 13999 messages and the header: the import makes it 14001 records, which
  // the renumber refuses.  The appended message must still reach the index.
  Bbs bbs;
  Bytes summary = SummaryHeaderBytes();
  Bytes one = SummaryBytes(Message(9, 2, "x"));
  for (int i = 0; i < 13999; ++i) summary.insert(summary.end(), one.begin(), one.end());
  WriteBytes(bbs.dir / "summary.dat", summary);
  StoredMessage echo;
  echo.text = "Hi\r\n";
  WriteMessage(bbs.dir / "MAIL/ECHO1/7.msg", echo);

  RunResult r = bbs.Run({"-i", "-r"});
  EXPECT_EQ(r.output, kBanner + kReadings + "Echo1 7.MSG -> msgfile 10\n" +
                          "Must do a purge prior to renumbering\n\n" +
                          "Bringing the message index in line with the changes already made.\n" +
                          "keyfill ran\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(bbs.Keyfill(), kKeyfillStarted);
  EXPECT_EQ(ReadBytes(bbs.dir / "summary.dat").size(), summary.size() + 188);
}

// What a renumber cut short leaves is dealt with by the next run of VLMIMP,
// whatever its job (here an import with nothing to import): a note whose
// list of renames is whole is finished (the work files still there put in
// place, summary.ix deleted, keyfill started), any other note is taken back
// with its work files, and a work file without a note is deleted.
TEST(VlmimpRenumberTest, WhatACutShortRenumberLeftIsFinishedOrTakenBack) {
  const std::vector<SummaryFields> oldBase = {Message(3, 2, "A", 0, 20), Message(7, 2, "B", 3, 99),
                                              Message(20, 2, "C", 7, 3)};
  const std::vector<SummaryFields> newBase = {Message(1, 2, "A", 0, 3), Message(2, 2, "B", 1, 0),
                                              Message(3, 2, "C", 2, 0)};
  auto summary = [](const std::vector<SummaryFields>& records) {
    Bytes b = SummaryHeaderBytes();
    for (const auto& f : records) b = Cat({b, SummaryBytes(f)});
    return b;
  };
  const Bytes oldSummary = summary(oldBase), newSummary = summary(newBase);
  const Bytes oldUsers = Cat({UserHeaderBytes(), UserBytes("JOHN PUBLIC", {{0, 7}, {1, 8}})});
  const Bytes newUsers = Cat({UserHeaderBytes(), UserBytes("JOHN PUBLIC", {{0, 2}, {1, 2}})});
  const std::string head = "VLMIMP renumber\r\n";
  const std::string whole = head + "SUMMARY.REN\r\nsummary.dat\r\nUSER.REN\r\nuser.dat\r\nend\r\n";
  const std::string finished =
      "The renumber cut short last time was finished: the messages and the users' last-read "
      "numbers are renumbered.\n";
  const std::string takenBack =
      "The renumber cut short last time was taken back: the message base is as it was before "
      "it.\n";

  struct Case {
    const char* name;
    std::string note;  // "" for none
    std::map<std::string, Bytes> files;  // summary.dat, user.dat and work files as left
    bool renumbered;                     // the result: renumbered, or as before
    std::string line;
  };
  const Case cases[] = {
      {"decided, nothing in place yet", whole,
       {{"summary.dat", oldSummary}, {"user.dat", oldUsers}, {"SUMMARY.REN", newSummary},
        {"USER.REN", newUsers}},
       true, finished},
      {"decided, summary.dat in place", whole,
       {{"summary.dat", newSummary}, {"user.dat", oldUsers}, {"USER.REN", newUsers}}, true,
       finished},
      {"decided, both in place, the index still there", whole,
       {{"summary.dat", newSummary}, {"user.dat", newUsers}}, true, finished},
      {"the list cut short", head + "SUMMARY.REN\r\nsummary.dat\r\nUSER.REN\r\nuser.d",
       {{"summary.dat", oldSummary}, {"user.dat", oldUsers}, {"SUMMARY.REN", newSummary},
        {"USER.REN", Bytes{1, 2, 3}}},
       false, takenBack},
      {"the list without its last line", head + "SUMMARY.REN\r\nsummary.dat\r\nUSER.REN\r\n"
                                                "user.dat\r\nen",
       {{"summary.dat", oldSummary}, {"user.dat", oldUsers}, {"SUMMARY.REN", newSummary},
        {"USER.REN", newUsers}},
       false, takenBack},
      {"only the first line", head,
       {{"summary.dat", oldSummary}, {"user.dat", oldUsers}, {"SUMMARY.REN", Bytes{9}}}, false,
       takenBack},
      {"a list naming other files", head + "CONFIG.BB#\r\nsummary.dat\r\nUSER.REN\r\nuser.dat\r\n"
                                           "end\r\n",
       {{"summary.dat", oldSummary}, {"user.dat", oldUsers}, {"USER.REN", newUsers}}, false,
       takenBack},
      {"a work file without a note", "",
       {{"summary.dat", oldSummary}, {"user.dat", oldUsers}, {"SUMMARY.REN", newSummary}}, false,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bbs bbs;
    bbs.SetBase({}, Bytes{1, 2, 3});
    for (const auto& [name, bytes] : c.files) WriteBytes(bbs.dir / name, bytes);
    if (!c.note.empty()) WriteText(bbs.dir / "VLMREN.JNL", c.note);
    WriteText(bbs.dir / "summary.ix", "index");
    const Bytes config = ReadBytes(bbs.dir / "CONFIG.BB#");

    RunResult r = bbs.Run({"-i"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, kBanner + kReadings + c.line + (c.renumbered ? "keyfill ran\n" : ""));
    EXPECT_EQ(ReadBytes(bbs.dir / "summary.dat"), c.renumbered ? newSummary : oldSummary);
    EXPECT_EQ(ReadBytes(bbs.dir / "user.dat"), c.renumbered ? newUsers : oldUsers);
    EXPECT_EQ(ReadBytes(bbs.dir / "message.bb#"), (Bytes{1, 2, 3}));
    EXPECT_EQ(ReadBytes(bbs.dir / "CONFIG.BB#"), config);
    EXPECT_EQ(Exists(bbs.dir / "summary.ix"), !c.renumbered);
    EXPECT_EQ(bbs.Keyfill(), c.renumbered ? kKeyfillStarted : "");
    for (const char* left : {"VLMREN.JNL", "SUMMARY.REN", "USER.REN"}) {
      EXPECT_FALSE(Exists(bbs.dir / left)) << left;
    }
  }
}

// The renumbered files are whole copies: whatever lies in them besides the
// three numbers of each message and the last-read numbers comes over as it
// was, a piece after the last whole record included.
TEST(VlmimpRenumberTest, EveryOtherByteComesOverAsItWas) {
  Bbs bbs;
  const Bytes piece = {0xDE, 0xAD, 0xBE};
  WriteBytes(bbs.dir / "summary.dat",
             Cat({SummaryHeaderBytes(0x1234), SummaryBytes(Message(3, 2, "A", 0, 9)),
                  SummaryBytes(Message(9, 4, "B", 3, 0)), piece}));
  WriteBytes(bbs.dir / "user.dat",
             Cat({UserHeaderBytes(), UserBytes("JOHN PUBLIC", {{0, 9}}), piece}));
  ASSERT_EQ(bbs.Run({"-r"}).exitCode, 0);
  EXPECT_EQ(ReadBytes(bbs.dir / "summary.dat"),
            Cat({SummaryHeaderBytes(0x1234), SummaryBytes(Message(1, 2, "A", 0, 2)),
                 SummaryBytes(Message(2, 4, "B", 1, 0)), piece}));
  EXPECT_EQ(ReadBytes(bbs.dir / "user.dat"),
            Cat({UserHeaderBytes(), UserBytes("JOHN PUBLIC", {{0, 2}}), piece}));
  for (const char* left : {"VLMREN.JNL", "SUMMARY.REN", "USER.REN"}) {
    EXPECT_FALSE(Exists(bbs.dir / left)) << left;
  }
}

// A user file VLMIMP may not change stops the renumber before anything
// changed, as a missing one does.
TEST(VlmimpRenumberTest, ReadOnlyUserFileChangesNothing) {
  Bbs bbs;
  bbs.SetBase({Message(3, 2, "A"), Message(7, 2, "B")}, Bytes{0});
  WriteText(bbs.dir / "summary.ix", "index");
  const Bytes summary = ReadBytes(bbs.dir / "summary.dat");
  chmod((bbs.dir / "user.dat").c_str(), 0444);
  RunResult r = bbs.Run({"-r"});
  EXPECT_EQ(r.output, kBanner + kReadings + "\nError opening user.dat - aborting!\n\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(ReadBytes(bbs.dir / "summary.dat"), summary);
  EXPECT_TRUE(Exists(bbs.dir / "summary.ix"));
  EXPECT_EQ(testsupport::ListDir(bbs.dir.path()),
            (std::vector<std::string>{"CONFIG.BB#", "MAIL", "SECTION.BB#", "keyfill",
                                      "message.bb#", "summary.dat", "summary.ix", "user.dat"}));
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

// ---------------------------------------------------------------------------
// Import

std::string DosPath(const std::string& hostPath) {
  std::string p = "C:" + hostPath;
  for (char& c : p) {
    if (c == '/') c = '\\';
  }
  return p;
}


// A stored message's file after an import without -k: the local bit set.
Bytes MarkedLocal(const StoredMessage& m) {
  StoredMessage marked = m;
  marked.attribute |= 0x0100;
  return StoredMessageBytes(marked);
}

StoredMessage Echo(const std::string& subject, const std::string& text = "Hi\r\n") {
  StoredMessage m;
  m.subject = subject;
  m.text = text;
  return m;
}

// A BBS of point 4 whose base holds message 5 of area 4 with the text
// "abc": imported messages follow it as 6, 7, ... at offset 3.
SummaryFields PointFourWithOneMessage(Bbs& bbs) {
  ConfigFields config;
  config.point = 4;
  bbs.SetConfig(config);
  SummaryFields old = Message(5, 4, "Old");
  old.textLength = 3;
  bbs.SetBase({old}, Text("abc"));
  return old;
}

TEST(VlmimpImportTest, StoresNetmailAndEchomailByteForByte) {
  Bbs bbs;
  const SummaryFields old = PointFourWithOneMessage(bbs);

  StoredMessage net;
  net.from = "Jane Doe";
  net.to = "Sysop";
  net.subject = "Re: re: Meeting";
  net.date = "Wed 13 Jan 90 14:07";
  net.destNode = 56, net.origNode = 9, net.destNet = 234, net.origNet = 123, net.cost = 7;
  net.attribute = 0x1211;  // private, file attached, hold, and a bit of the BBS's own
  net.text = std::string("\x01INTL 1:234/56 2:345/0\r\n\x01" "FMPT 3\r\nHi Sysop\r\n") + '\0';
  WriteMessage(bbs.dir / "MAIL/2.msg", net);

  StoredMessage echo;
  echo.from = "joe bloggs";
  echo.to = "all";
  echo.subject = "Lunch";
  echo.date = "12 Dec 26  10:00";
  echo.destNode = 0, echo.origNode = 0, echo.destNet = 0, echo.origNet = 0;
  echo.attribute = 0x0201;  // private and hold
  echo.text =
      "Where?\r\n--- X\r\n * Origin: The Shack (Home of Echoes) (1:234/56.7)\r\nSEEN-BY: 234/56\r\n";
  WriteMessage(bbs.dir / "MAIL/ECHO1/7.msg", echo);

  RunResult r = bbs.Run({"-i"});
  EXPECT_EQ(r.output, kBanner + kReadings + "Netmail 2.MSG -> msgfile 6\n" +
                          "Echo1 7.MSG -> msgfile 7\n" + "keyfill ran\n");
  EXPECT_EQ(bbs.Keyfill(), kKeyfillStarted);

  SummaryFields n;
  n.number = 6;
  n.area = 1;
  n.fromName = "JANE DOE";
  n.toName = "SYSOP";
  const uint8_t netStamp[6] = {0, 7, 14, 13, 1, 90};
  std::copy(netStamp, netStamp + 6, n.stamp);
  n.subject = "Meeting";
  n.flags = 0x0019;  // private and file attached kept, sent set
  n.visibility = 2;
  n.origZone = 2, n.origNet = 345, n.origNode = 9, n.origPoint = 3;  // node from the header
  n.destZone = 1, n.destNode = 56, n.destNet = 234, n.destPoint = 4;
  n.cost = 7;
  n.textOffset = 3;
  n.textLength = 44;

  SummaryFields e;
  e.number = 7;
  e.area = 2;
  e.fromName = "JOE BLOGGS";
  e.toName = "ALL";
  const uint8_t echoStamp[6] = {0, 0, 10, 12, 12, 126};  // 2026
  std::copy(echoStamp, echoStamp + 6, e.stamp);
  e.subject = "Lunch";
  e.flags = 0x0008;  // private cleared on echomail
  e.visibility = 3;
  e.origZone = 1, e.origNet = 234, e.origNode = 56, e.origPoint = 7;
  e.destZone = 1, e.destPoint = 4;
  e.textOffset = 47;
  e.textLength = static_cast<uint16_t>(echo.text.size());

  EXPECT_EQ(ReadBytes(bbs.dir / "summary.dat"),
            Cat({SummaryHeaderBytes(), SummaryBytes(old), SummaryBytes(n), SummaryBytes(e)}));
  EXPECT_EQ(ReadBytes(bbs.dir / "message.bb#"), Text("abc" + net.text + echo.text));
  EXPECT_EQ(ReadBytes(bbs.dir / "MAIL/2.msg"), MarkedLocal(net));
  EXPECT_EQ(ReadBytes(bbs.dir / "MAIL/ECHO1/7.msg"), MarkedLocal(echo));
}

TEST(VlmimpImportTest, FilesThatAreNotTakenAndASecondRun) {
  Bbs bbs;  // a base of the header record only: the first number is 1
  StoredMessage plain = Echo("Plain");
  StoredMessage shortOne = Echo("Short", "");
  StoredMessage highWater = Echo("High water");
  highWater.replyTo = 5;
  StoredMessage inTransit = Echo("In transit");
  inTransit.attribute = 0x0020;
  StoredMessage local = Echo("Local");
  local.attribute = 0x0100;
  StoredMessage exported = Echo("Ours");
  exported.timesRead = 1000;
  StoredMessage badDate = Echo("Bad date");
  badDate.date = "32 Jan 90  10:00";

  WriteMessage(bbs.dir / "MAIL/NOTES.MSG", plain);
  WriteMessage(bbs.dir / "MAIL/3.msg", shortOne);
  WriteMessage(bbs.dir / "MAIL/8.msg", exported);
  WriteMessage(bbs.dir / "MAIL/ECHO1/1.msg", highWater);
  WriteMessage(bbs.dir / "MAIL/ECHO1/4.msg", shortOne);
  WriteMessage(bbs.dir / "MAIL/ECHO1/5.msg", inTransit);
  WriteMessage(bbs.dir / "MAIL/ECHO1/6.msg", local);
  WriteMessage(bbs.dir / "MAIL/ECHO1/9.msg", badDate);
  WriteMessage(bbs.dir / "MAIL/ECHO2/1.msg", plain);   // 1.msg without reply words
  WriteMessage(bbs.dir / "MAIL/ECHO2/12.msg", Echo("Second", "Two\r\n"));

  RunResult r = bbs.Run({"-i"});
  // The rejected date uses up no number.
  EXPECT_EQ(r.output, kBanner + kReadings + "Echo1 9.MSG -> msgfile 1\n" +
                          "Echo2 1.MSG -> msgfile 1\n" +
                          "Echo2 12.MSG -> msgfile 2\n" + "keyfill ran\n");
  Bytes summary = ReadBytes(bbs.dir / "summary.dat");
  ASSERT_EQ(summary.size(), 3u * 188);
  EXPECT_EQ(summary[188 + 4], 1);
  EXPECT_EQ(summary[376 + 4], 2);
  EXPECT_EQ(ReadBytes(bbs.dir / "message.bb#"), Text(std::string(1, '\0') + "Hi\r\nTwo\r\n"));

  EXPECT_EQ(ReadBytes(bbs.dir / "MAIL/NOTES.MSG"), StoredMessageBytes(plain));
  EXPECT_EQ(ReadBytes(bbs.dir / "MAIL/3.msg"), StoredMessageBytes(shortOne));  // netmail stays
  EXPECT_EQ(ReadBytes(bbs.dir / "MAIL/8.msg"), StoredMessageBytes(exported));
  EXPECT_EQ(ReadBytes(bbs.dir / "MAIL/ECHO1/1.msg"), StoredMessageBytes(highWater));
  EXPECT_FALSE(Exists(bbs.dir / "MAIL/ECHO1/4.msg"));  // echomail is deleted
  EXPECT_EQ(ReadBytes(bbs.dir / "MAIL/ECHO1/5.msg"), StoredMessageBytes(inTransit));
  EXPECT_EQ(ReadBytes(bbs.dir / "MAIL/ECHO1/6.msg"), StoredMessageBytes(local));
  EXPECT_FALSE(Exists(bbs.dir / "MAIL/ECHO1/9.msg"));
  // A file is marked only once its message is in the base: one rejected
  // for its date is renamed as it came.
  EXPECT_EQ(ReadBytes(bbs.dir / "MAIL/ECHO1/9.msb"), StoredMessageBytes(badDate));
  EXPECT_EQ(ReadBytes(bbs.dir / "MAIL/ECHO2/1.msg"), MarkedLocal(plain));

  // The second run finds every imported file marked and stores nothing.
  fs::remove(bbs.dir / "KEYFILL.LOG");
  Bytes texts = ReadBytes(bbs.dir / "message.bb#");
  r = bbs.Run({"-i"});
  EXPECT_EQ(r.output, kBanner + kReadings);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadBytes(bbs.dir / "summary.dat"), summary);
  EXPECT_EQ(ReadBytes(bbs.dir / "message.bb#"), texts);
  EXPECT_EQ(bbs.Keyfill(), "");
}

TEST(VlmimpImportTest, KillSwitchDeletesImportedFilesOnAnAbsoluteMailDirectory) {
  Bbs bbs;
  ConfigFields config;
  config.mailDirectory = "D:\\MAIL";
  bbs.SetConfig(config);
  StoredMessage badDate = Echo("Bad date");
  badDate.date = "12 Foo 90  10:00";
  StoredMessage inTransit = Echo("In transit");
  inTransit.attribute = 0x0020;
  WriteMessage(bbs.dir / "MAIL/3.msg", Echo("Net"));
  WriteMessage(bbs.dir / "MAIL/ECHO1/2.msg", Echo("Echo"));
  WriteMessage(bbs.dir / "MAIL/ECHO1/5.msg", inTransit);
  WriteMessage(bbs.dir / "MAIL/ECHO1/9.msg", badDate);

  RunResult r = bbs.Run({"-k", "-i"}, {{"VLM_DRIVE_D", bbs.dir.path()}});
  EXPECT_EQ(r.output, kBanner + kReadings + "Netmail 3.MSG -> msgfile 1\n" +
                          "Echo1 2.MSG -> msgfile 2\n" +
                          "Echo1 9.MSG -> msgfile 3\n" + "keyfill ran\n");
  EXPECT_FALSE(Exists(bbs.dir / "MAIL/3.msg"));
  EXPECT_FALSE(Exists(bbs.dir / "MAIL/ECHO1/2.msg"));
  EXPECT_EQ(ReadBytes(bbs.dir / "MAIL/ECHO1/5.msg"), StoredMessageBytes(inTransit));
  EXPECT_EQ(ReadBytes(bbs.dir / "MAIL/ECHO1/9.msb"), StoredMessageBytes(badDate));
  EXPECT_EQ(ReadBytes(bbs.dir / "summary.dat").size(), 3u * 188);
}

TEST(VlmimpImportTest, MessageNumbersNeverPass65535) {
  {
    // At 65530 the import refuses to start.
    Bbs bbs;
    bbs.SetBase({Message(65530, 2, "Last")}, Bytes{0});
    WriteMessage(bbs.dir / "MAIL/ECHO1/2.msg", Echo("A"));
    Bytes summary = ReadBytes(bbs.dir / "summary.dat");
    RunResult r = bbs.Run({"-i"});
    EXPECT_EQ(r.output,
              kBanner + kReadings + "Must perform a renumber before messages may be imported\n\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(ReadBytes(bbs.dir / "summary.dat"), summary);
    EXPECT_EQ(ReadBytes(bbs.dir / "MAIL/ECHO1/2.msg"), StoredMessageBytes(Echo("A")));
    EXPECT_EQ(bbs.Keyfill(), "");
  }
  {
    // Below it, the run stops taking files when 65535 is used up; the rest
    // wait for a renumber.
    Bbs bbs;
    bbs.SetBase({Message(65529, 2, "Last")}, Bytes{0});
    for (int i = 2; i <= 8; ++i) {
      WriteMessage(bbs.dir / ("MAIL/ECHO1/" + std::to_string(i) + ".msg"), Echo("A"));
    }
    WriteMessage(bbs.dir / "MAIL/ECHO2/2.msg", Echo("B"));
    RunResult r = bbs.Run({"-i"});
    std::string progress;
    for (int i = 2; i <= 7; ++i) {
      progress += "Echo1 " + std::to_string(i) + ".MSG -> msgfile " + std::to_string(65528 + i) +
                  "\n";
    }
    // The line end before the message completes the last import's line.
    // keyfill still completes the store, as a child: the run then says
    // that it left messages waiting.
    EXPECT_EQ(r.output, kBanner + kReadings + progress +
                            "Must perform a renumber before messages may be imported\n\n" +
                            "\nBringing the message index in line with the changes already "
                            "made.\nkeyfill ran\n");
    EXPECT_EQ(r.exitCode, 1);
    Bytes summary = ReadBytes(bbs.dir / "summary.dat");
    ASSERT_EQ(summary.size(), 8u * 188);
    EXPECT_EQ(summary[7 * 188 + 4], 0xFF);
    EXPECT_EQ(summary[7 * 188 + 5], 0xFF);
    EXPECT_EQ(ReadBytes(bbs.dir / "MAIL/ECHO1/8.msg"), StoredMessageBytes(Echo("A")));
    EXPECT_EQ(ReadBytes(bbs.dir / "MAIL/ECHO2/2.msg"), StoredMessageBytes(Echo("B")));
    EXPECT_EQ(bbs.Keyfill(), kKeyfillStarted);
  }
  {
    // A base of the header record alone numbers on from its bytes 4-5.
    Bbs bbs;
    bbs.SetBase({}, Bytes{}, 41);
    WriteMessage(bbs.dir / "MAIL/ECHO1/2.msg", Echo("A"));
    RunResult r = bbs.Run({"-i"});
    EXPECT_EQ(r.output, kBanner + kReadings + "Echo1 2.MSG -> msgfile 42\nkeyfill ran\n");
  }
}

TEST(VlmimpImportTest, TextsUpTo65535BytesAndNoLonger) {
  Bbs bbs;
  std::string big(30000, 'x');  // more than the old 24000-byte buffer
  std::string largest(65535, 'y');
  WriteMessage(bbs.dir / "MAIL/ECHO1/2.msg", Echo("Big", big));
  WriteMessage(bbs.dir / "MAIL/ECHO1/3.msg", Echo("Too big", std::string(65536, 'z')));
  WriteMessage(bbs.dir / "MAIL/ECHO1/4.msg", Echo("Largest", largest));
  RunResult r = bbs.Run({"-i"});
  EXPECT_EQ(r.output,
            kBanner + kReadings + "Echo1 2.MSG -> msgfile 1\n" +
                "Echo1 3.MSG: text of 65536 bytes is too long for the message base, file left alone\n" +
                "Echo1 4.MSG -> msgfile 2\nkeyfill ran\n");
  EXPECT_EQ(ReadBytes(bbs.dir / "message.bb#"), Text(std::string(1, '\0') + big + largest));
  Bytes summary = ReadBytes(bbs.dir / "summary.dat");
  ASSERT_EQ(summary.size(), 3u * 188);
  EXPECT_EQ(summary[376 + 186], 0xFF);  // textLength 65535
  EXPECT_EQ(summary[376 + 187], 0xFF);
  EXPECT_EQ(ReadBytes(bbs.dir / "MAIL/ECHO1/3.msg"),
            StoredMessageBytes(Echo("Too big", std::string(65536, 'z'))));
}

// Texts longer than the importer moves at a time: the kludge lines at the
// top and an origin line and its address far down come out as in a short
// text, and every byte of the texts goes into the base as it was.
TEST(VlmimpImportTest, LongTextsKeepTheirControlLinesAndEveryByte) {
  Bbs bbs;
  const SummaryFields old = PointFourWithOneMessage(bbs);

  StoredMessage net;
  net.date = "13 Jan 90 14:07";
  net.origNode = 9, net.origNet = 123;
  net.text = std::string("\x01INTL 1:234/56 2:345/8\r\n\x01" "FMPT 3\r\n") +
             std::string(20000, 'a') + "\r\n";
  WriteMessage(bbs.dir / "MAIL/3.msg", net);

  StoredMessage echo;
  echo.date = "12 Dec 26  10:00";
  // An earlier origin line, and the last one with its address 9,000
  // blanks after the parenthesis.
  echo.text = "Start\r\n * Origin: Early (1:1/1)\r\n" + std::string(17000, 'b') +
              "\r\n * Origin: Far (" + std::string(9000, ' ') + "3:4/5.6)\r\nSEEN-BY: 4/5\r\n";
  WriteMessage(bbs.dir / "MAIL/ECHO1/8.msg", echo);

  RunResult r = bbs.Run({"-i"});
  ASSERT_EQ(r.output, kBanner + kReadings + "Netmail 3.MSG -> msgfile 6\n" +
                          "Echo1 8.MSG -> msgfile 7\n" + "keyfill ran\n");

  SummaryFields n;
  n.number = 6;
  n.area = 1;
  const uint8_t netStamp[6] = {0, 7, 14, 13, 1, 90};
  std::copy(netStamp, netStamp + 6, n.stamp);
  n.flags = 0x0008;  // sent
  n.visibility = 3;
  n.origZone = 2, n.origNet = 345, n.origNode = 8, n.origPoint = 3;
  n.destZone = 1, n.destPoint = 4;
  n.textOffset = 3;
  n.textLength = static_cast<uint16_t>(net.text.size());

  SummaryFields e;
  e.number = 7;
  e.area = 2;
  const uint8_t echoStamp[6] = {0, 0, 10, 12, 12, 126};
  std::copy(echoStamp, echoStamp + 6, e.stamp);
  e.flags = 0x0008;
  e.visibility = 3;
  e.origZone = 3, e.origNet = 4, e.origNode = 5, e.origPoint = 6;
  e.destZone = 1, e.destPoint = 4;
  e.textOffset = static_cast<uint32_t>(3 + net.text.size());
  e.textLength = static_cast<uint16_t>(echo.text.size());

  for (SummaryFields* f : {&n, &e}) {  // the fixture's header fields
    f->fromName = "JOHN PUBLIC";
    f->toName = "ALL";
    f->subject = "Hello";
    f->destNet = 234, f->destNode = 56;
  }
  EXPECT_EQ(ReadBytes(bbs.dir / "summary.dat"),
            Cat({SummaryHeaderBytes(), SummaryBytes(old), SummaryBytes(n), SummaryBytes(e)}));
  EXPECT_EQ(ReadBytes(bbs.dir / "message.bb#"), Text("abc" + net.text + echo.text));
}

TEST(VlmimpImportTest, NothingBelowTheMinimumFreeSpace) {
  Bbs bbs;
  ConfigFields config;
  config.minFreeSpace = -1;  // read as 4294967295 free bytes
  bbs.SetConfig(config);
  WriteMessage(bbs.dir / "MAIL/ECHO1/2.msg", Echo("A"));
  RunResult r = bbs.Run({"-i"});
  // The mail stays, and the run says why and that it did not do its job.
  const std::string line =
      "Free space on the drive is at or below the minimum in CONFIG.BB# (4294967295 bytes): the "
      "messages left wait for a later run.\n";
  EXPECT_EQ(r.output, kBanner + kReadings + line);
  EXPECT_EQ(r.errors, line);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(ReadBytes(bbs.dir / "MAIL/ECHO1/2.msg"), StoredMessageBytes(Echo("A")));
  EXPECT_EQ(bbs.Keyfill(), "");
}

TEST(VlmimpImportTest, FilesThatCannotBeOpened) {
  {
    // A missing area directory is skipped; the other areas are imported.
    Bbs bbs;
    fs::remove_all(bbs.dir / "MAIL/ECHO1");
    WriteMessage(bbs.dir / "MAIL/ECHO2/2.msg", Echo("A"));
    RunResult r = bbs.Run({"-i"});
    EXPECT_EQ(r.output, kBanner + kReadings + "Directory MAIL\\ECHO1 not found - area skipped\n" +
                            "Echo2 2.MSG -> msgfile 1\nkeyfill ran\n");
  }
  {
    // A stored message that cannot be opened stops the run by name; what
    // was stored before stays, and keyfill still takes it into the index.
    Bbs bbs;
    WriteMessage(bbs.dir / "MAIL/ECHO1/2.msg", Echo("A"));
    WriteMessage(bbs.dir / "MAIL/ECHO2/3.msg", Echo("B"));
    chmod((bbs.dir / "MAIL/ECHO2/3.msg").c_str(), 0444);
    RunResult r = bbs.Run({"-i"});
    EXPECT_EQ(r.output, kBanner + kReadings + "Echo1 2.MSG -> msgfile 1\n" +
                            "\nError opening " + DosPath(bbs.dir / "MAIL/ECHO2/3.MSG") +
                            " - aborting!\n\n" +
                            "Bringing the message index in line with the changes already made.\n" +
                            "keyfill ran\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(bbs.Keyfill(), kKeyfillStarted);
    EXPECT_EQ(ReadBytes(bbs.dir / "summary.dat").size(), 2u * 188);
  }
  {
    Bbs bbs;
    fs::remove(bbs.dir / "message.bb#");
    WriteMessage(bbs.dir / "MAIL/ECHO1/2.msg", Echo("A"));
    RunResult r = bbs.Run({"-i"});
    EXPECT_EQ(r.output, kBanner + kReadings + "\nError opening " +
                            DosPath(bbs.dir / "message.bb#") + " - aborting!\n\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(ReadBytes(bbs.dir / "MAIL/ECHO1/2.msg"), StoredMessageBytes(Echo("A")));
  }
}

// ---------------------------------------------------------------------------
// Export

// The header the exporter writes for a summary record, built from the
// stored-message layout.
Bytes ExportHeader(const std::string& from, const std::string& to, const std::string& subject,
                   const std::string& date, uint16_t attribute, int16_t destNode,
                   int16_t origNode, uint16_t cost, int16_t origNet, int16_t destNet) {
  StoredMessage m;
  m.from = from;
  m.to = to;
  m.subject = subject;
  m.date = date;
  m.timesRead = 1000;
  m.destNode = destNode, m.origNode = origNode, m.cost = cost;
  m.origNet = origNet, m.destNet = destNet;
  m.replyTo = 0, m.nextReply = 0;
  m.attribute = attribute;
  return testsupport::StoredMessageHeaderBytes(m);
}

SummaryFields Unsent(uint16_t number, uint8_t area, uint32_t offset, const std::string& text,
                     uint16_t flags = 0) {
  SummaryFields f;
  f.number = number;
  f.area = area;
  f.fromName = "JOHN PUBLIC";
  f.toName = "ALL";
  f.subject = "Lunch at 12";
  f.flags = flags;
  f.origNode = 56, f.origNet = 234, f.cost = 3;
  f.destZone = 1;
  f.textOffset = offset;
  f.textLength = static_cast<uint16_t>(text.size());
  return f;
}

std::vector<SummaryFields> Sent(std::vector<SummaryFields> records) {
  for (SummaryFields& f : records) f.flags |= 0x0008;
  return records;
}

Bytes BaseBytes(const std::vector<SummaryFields>& records) {
  Bytes b = SummaryHeaderBytes();
  for (const SummaryFields& f : records) b = Cat({b, SummaryBytes(f)});
  return b;
}

TEST(VlmimpExportTest, WritesFilesByteForByteAndMarksThemSent) {
  Bbs bbs;
  ConfigFields config;
  config.seenBy = 1;
  bbs.SetConfig(config);
  WriteText(bbs.dir / "origin", "The BBS   \r\nsecond line\r\n");
  WriteText(bbs.dir / "MAIL/ECHO1/ORIGIN", "Echo One\n");
  WriteText(bbs.dir / "MAIL/ECHO1/1.msg", "old");
  WriteText(bbs.dir / "MAIL/ECHO1/7.msg", "old");
  WriteText(bbs.dir / "MAIL/ECHO1/NOTES.MSG", "old");

  const std::string t1 = "Echo text\r\n", t2 = "Second echo\r\n", t3 = "Netmail\r\n",
                    t4 = "No slot\r\n", t7 = "Local area\r\n";
  SummaryFields m1 = Unsent(1, 2, 0, t1, 0x0100);
  SummaryFields m2 = Unsent(2, 3, 11, t2);
  const uint8_t stamp2026[6] = {0, 5, 9, 1, 2, 126};
  std::copy(stamp2026, stamp2026 + 6, m2.stamp);
  SummaryFields m3 = Unsent(3, 1, 24, t3, 0x0081);
  m3.destZone = 2, m3.destNet = 345, m3.destNode = 6, m3.destPoint = 3;
  SummaryFields m4 = Unsent(4, 77, 33, t4);
  SummaryFields m5 = Unsent(5, 2, 0, t1, 0x0008);
  SummaryFields m6 = Unsent(6, 2, 0, t1, 0x1000);
  SummaryFields m7 = Unsent(7, 4, 42, t7);
  bbs.SetBase({m1, m2, m3, m4, m5, m6, m7}, Text(t1 + t2 + t3 + t4 + t7));

  RunResult r = bbs.Run({"-e"});
  EXPECT_EQ(r.output, kBanner + kReadings + "Msgfile 1 -> Echo1 8      \n" +
                          "Msgfile 2 -> Echo2 2      \n" + "Msgfile 3 -> Netmail 2      \n" +
                          "Msgfile 4 ->  3      \n" + "Msgfile 7 ->  4      \n" + "\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(bbs.Keyfill(), "");

  const std::string tear = "\r\n\r\n--- Velmora 6.1\r\n";
  EXPECT_EQ(ReadBytes(bbs.dir / "MAIL/ECHO1/8.msg"),
            Cat({ExportHeader("John Public", "All", "Lunch at 12", "5 Jan 90  14:07", 0x0100, 0,
                              56, 3, 234, 0),
                 Text(t1 + tear + " * Origin: Echo One (1:234/56)\r\n\r\nSEEN-BY:")}));
  EXPECT_EQ(ReadBytes(bbs.dir / "MAIL/ECHO2/2.msg"),
            Cat({ExportHeader("John Public", "All", "Lunch at 12", "1 Feb 26  09:05", 0, 0, 56,
                              3, 234, 0),
                 Text(t2 + tear + " * Origin: The BBS (1:234/56)\r\n\r\nSEEN-BY:")}));
  EXPECT_EQ(ReadBytes(bbs.dir / "MAIL/2.msg"),
            Cat({ExportHeader("John Public", "All", "Lunch at 12", "5 Jan 90  14:07", 0x0081, 6,
                              56, 3, 234, 345),
                 Text("\x01INTL 2:345/6 1:234/56\r\n\x01TOPT 3\r\n" + t3)}));
  // The area number without a slot and the local area write into the
  // mail directory as netmail does, numbered on from the same counter.
  EXPECT_EQ(ReadBytes(bbs.dir / "MAIL/3.msg"),
            Cat({ExportHeader("John Public", "All", "Lunch at 12", "5 Jan 90  14:07", 0, 0, 56, 3,
                              234, 0),
                 Text(t4)}));
  EXPECT_EQ(ReadBytes(bbs.dir / "MAIL/4.msg"),
            Cat({ExportHeader("John Public", "All", "Lunch at 12", "5 Jan 90  14:07", 0, 0, 56, 3,
                              234, 0),
                 Text(t7)}));
  EXPECT_EQ(ReadBytes(bbs.dir / "summary.dat"),
            BaseBytes({Sent({m1})[0], Sent({m2})[0], Sent({m3})[0], Sent({m4})[0], m5, m6,
                       Sent({m7})[0]}));

  // A second export has nothing left to write.
  auto listing = [&]() {
    std::vector<std::string> all;
    for (const char* d : {"MAIL", "MAIL/ECHO1", "MAIL/ECHO2"}) {
      for (const std::string& name : testsupport::ListDir(bbs.dir / d)) all.push_back(name);
    }
    return all;
  };
  std::vector<std::string> files = listing();
  Bytes summary = ReadBytes(bbs.dir / "summary.dat");
  r = bbs.Run({"-e"});
  EXPECT_EQ(r.output, kBanner + kReadings + "\n");
  EXPECT_EQ(listing(), files);
  EXPECT_EQ(ReadBytes(bbs.dir / "summary.dat"), summary);
}

// A base of many messages: runs of unsent records longer than the export
// marks in one go, broken by messages sent before, and a list of files
// longer than the export writes to its note at once.
TEST(VlmimpExportTest, ManyMessagesEachOutOnceAndMarked) {
  Bbs bbs;
  WriteText(bbs.dir / "MAIL/ECHO1/ORIGIN", "Echo One\n");
  const std::string text = "Text\r\n";
  std::vector<SummaryFields> before, after;
  size_t unsent = 0;
  for (uint16_t n = 1; n <= 700; ++n) {
    const bool sentBefore = n % 150 == 0 || (n >= 400 && n < 405);
    SummaryFields f = Unsent(n, 2, 0, text, sentBefore ? 0x0008 : 0);
    before.push_back(f);
    after.push_back(Sent({f})[0]);
    unsent += sentBefore ? 0 : 1;
  }
  bbs.SetBase(before, Text(text));

  RunResult r = bbs.Run({"-e"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(ReadBytes(bbs.dir / "summary.dat"), BaseBytes(after));
  EXPECT_FALSE(Exists(bbs.dir / "VLMEXP.JNL"));
  // The files 2.msg on, one a message, in the order of the base.
  const Bytes file = Cat({ExportHeader("John Public", "All", "Lunch at 12", "5 Jan 90  14:07", 0,
                                       0, 56, 3, 234, 0),
                          Text(text + "\r\n\r\n--- Velmora 6.1\r\n * Origin: Echo One (1:234/56)"
                                      "\r\n\r\n")});
  std::vector<std::string> names = testsupport::ListDir(bbs.dir / "MAIL/ECHO1");
  EXPECT_EQ(names.size(), unsent + 1);
  for (size_t k = 2; k < unsent + 2; ++k) {
    const std::string name = std::to_string(k) + ".msg";
    ASSERT_EQ(ReadBytes(bbs.dir / ("MAIL/ECHO1/" + name)), file) << name;
  }
}

TEST(VlmimpExportTest, BareEchomailWithOAndAPointAddress) {
  Bbs bbs;
  ConfigFields config;
  config.seenBy = 1;
  config.point = 5;
  bbs.SetConfig(config);
  const std::string t1 = "Echo\r\n", t2 = "Net\r\n";
  SummaryFields echo = Unsent(1, 2, 0, t1);
  SummaryFields net = Unsent(2, 1, 6, t2);
  bbs.SetBase({echo, net}, Text(t1 + t2));
  RunResult r = bbs.Run({"-export", "-o"});
  EXPECT_EQ(r.output, kBanner + kReadings + "Msgfile 1 -> Echo1 2      \n" +
                          "Msgfile 2 -> Netmail 2      \n\n");
  EXPECT_EQ(ReadBytes(bbs.dir / "MAIL/ECHO1/2.msg"),
            Cat({ExportHeader("John Public", "All", "Lunch at 12", "5 Jan 90  14:07", 0, 0, 56, 3,
                              234, 0),
                 Text(t1)}));
  EXPECT_EQ(ReadBytes(bbs.dir / "MAIL/2.msg"),
            Cat({ExportHeader("John Public", "All", "Lunch at 12", "5 Jan 90  14:07", 0, 0, 56, 3,
                              234, 0),
                 Text("\x01" "FMPT 5\r\n" + t2)}));

  // Without -o the origin line carries the point; without an origin file
  // its text is empty.
  bbs.SetBase({echo}, Text(t1));
  r = bbs.Run({"-e"});
  EXPECT_EQ(ReadBytes(bbs.dir / "MAIL/ECHO1/3.msg"),
            Cat({ExportHeader("John Public", "All", "Lunch at 12", "5 Jan 90  14:07", 0, 0, 56, 3,
                              234, 0),
                 Text(t1 + "\r\n\r\n--- Velmora 6.1\r\n * Origin:  (1:234/56.5)\r\n\r\nSEEN-BY:")}));
}

TEST(VlmimpExportTest, OriginFileWithABlankFirstLineAndOneTooLong) {
  // An area's origin file counts as found even when its first line is
  // blank: its messages get the empty text, not the default line.  The
  // default line takes at most 99 characters of the first line.
  Bbs bbs;
  const std::string long120(120, 'L');
  WriteText(bbs.dir / "origin", long120 + "\r\n");
  WriteText(bbs.dir / "MAIL/ECHO1/origin", " \t\r\nsecond line\r\n");
  const std::string t = "Hi\r\n";
  bbs.SetBase({Unsent(1, 2, 0, t), Unsent(2, 3, 0, t)}, Text(t));
  RunResult r = bbs.Run({"-e"});
  EXPECT_EQ(r.exitCode, 0);
  const std::string tear = "\r\n\r\n--- Velmora 6.1\r\n";
  const Bytes header = ExportHeader("John Public", "All", "Lunch at 12", "5 Jan 90  14:07", 0, 0,
                                    56, 3, 234, 0);
  EXPECT_EQ(ReadBytes(bbs.dir / "MAIL/ECHO1/2.msg"),
            Cat({header, Text(t + tear + " * Origin:  (1:234/56)\r\n\r\n")}));
  EXPECT_EQ(ReadBytes(bbs.dir / "MAIL/ECHO2/2.msg"),
            Cat({header, Text(t + tear + " * Origin: " + std::string(99, 'L') +
                                  " (1:234/56)\r\n\r\n")}));
}

TEST(VlmimpExportTest, ExportComesBeforeRenumberWhateverTheOrder) {
  std::vector<RunResult> results;
  std::vector<Bytes> summaries, files;
  for (const auto& options : {std::vector<std::string>{"-e", "-r"}, {"-r", "-e"}}) {
    Bbs bbs;
    const std::string t = "Hi\r\n";
    bbs.SetBase({Unsent(4, 2, 0, t), Unsent(9, 2, 0, t)}, Text(t));
    results.push_back(bbs.Run(options));
    summaries.push_back(ReadBytes(bbs.dir / "summary.dat"));
    files.push_back(ReadBytes(bbs.dir / "MAIL/ECHO1/3.msg"));
  }
  EXPECT_EQ(results[0].output, kBanner + kReadings + "Msgfile 4 -> Echo1 2      \n" +
                                   "Msgfile 9 -> Echo1 3      \n\nkeyfill ran\n");
  EXPECT_EQ(results[1].output, results[0].output);
  EXPECT_EQ(summaries[1], summaries[0]);
  EXPECT_EQ(files[1], files[0]);
}

TEST(VlmimpExportTest, FilesThatCannotBeWritten) {
  {
    // The area's directory is gone: the run stops naming the file; the
    // message before it is marked, this one waits for the next export.
    Bbs bbs;
    fs::remove_all(bbs.dir / "MAIL/ECHO2");
    const std::string t = "Hi\r\n";
    SummaryFields a = Unsent(1, 2, 0, t), b = Unsent(2, 3, 0, t);
    bbs.SetBase({a, b}, Text(t));
    RunResult r = bbs.Run({"-e"});
    EXPECT_EQ(r.output, kBanner + kReadings + "Msgfile 1 -> Echo1 2      \n" +
                            "Msgfile 2 -> Echo2 2      \n" +
                            "\nError creating MAIL\\ECHO2\\2.msg - aborting!\n\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(ReadBytes(bbs.dir / "summary.dat"), BaseBytes({Sent({a})[0], b}));
  }
  {
    Bbs bbs;
    bbs.SetBase({Unsent(1, 2, 0, "x")}, Text("x"));
    fs::remove(bbs.dir / "message.bb#");
    RunResult r = bbs.Run({"-e"});
    EXPECT_EQ(r.output, kBanner + kReadings + "\nError opening " +
                            DosPath(bbs.dir / "message.bb#") + " - aborting!\n\n");
    EXPECT_EQ(r.exitCode, 1);
  }
}

}  // namespace

namespace {

// A mailer numbers its files 1, 2, ... 10: the later message gets the
// higher message number, 10.MSG after 9.MSG.
TEST(VlmimpImportTest, ImportsInTheOrderOfTheFileNumbers) {
  Bbs bbs;
  for (const char* name : {"10.msg", "9.msg", "8.msg"}) {
    WriteMessage(bbs.dir / (std::string("MAIL/ECHO1/") + name), Echo(name));
  }
  RunResult r = bbs.Run({"-i"});
  EXPECT_EQ(r.output, kBanner + kReadings + "Echo1 8.MSG -> msgfile 1\n" +
                          "Echo1 9.MSG -> msgfile 2\n" + "Echo1 10.MSG -> msgfile 3\n" +
                          "keyfill ran\n");
}

// A run stopped part-way leaves VLMIMP.JNL: the base's lengths before its
// batch, K or L, the files whose messages it appended, and END once all of
// them were on disk.  The next run marks the files of a batch that ended,
// and takes back one that did not, whatever it was started for.
TEST(VlmimpImportTest, TheNextRunFinishesOrTakesBackAStoppedBatch) {
  struct NoteCase {
    const char* name;
    std::string tail;   // of the note, after the base's lengths
    bool inBase;        // the batch's message stays in the base
    bool deleted;       // its file is deleted rather than marked
    std::string said;
  };
  const SummaryFields old = Message(5, 4, "Old");
  const Bytes before = Cat({SummaryHeaderBytes(), SummaryBytes(old)});
  const StoredMessage waiting = Echo("Waiting", "Batch\r\n");
  const std::string file = "MAIL/ECHO1/7.msg";
  const std::vector<NoteCase> cases = {
      {"ended: marked", "L\r\n" + std::string("FILE\r\nEND\r\n"), true, false,
       "The import cut short last time was finished: its messages are marked as imported.\n"},
      {"ended with -k: deleted", "K\r\nFILE\r\nEND\r\n", true, true,
       "The import cut short last time was finished: its messages are marked as imported.\n"},
      {"no END: taken back", "L\r\nFILE\r\n", false, false,
       "The import cut short last time was taken back: its messages wait to be imported.\n"},
      {"END cut short: taken back", "L\r\nFILE\r\nEN", false, false,
       "The import cut short last time was taken back: its messages wait to be imported.\n"},
      {"head cut short: nothing had begun", "", false, false,
       "The import cut short last time had not begun to store its messages.\n"},
  };
  for (const NoteCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bbs bbs;
    // The base as the stopped run left it: the batch's message appended.
    SummaryFields stored = Message(6, 2, "Waiting");
    stored.textOffset = 3;
    stored.textLength = 7;
    const Bytes grown = Cat({before, SummaryBytes(stored)});
    bbs.SetBase({old, stored}, Text("abcBatch\r\n"));
    WriteMessage(bbs.dir / file, waiting);
    std::string tail = c.tail;
    const size_t at = tail.find("FILE");
    if (at != std::string::npos) tail.replace(at, 4, DosPath(bbs.dir / file));
    std::string note = std::to_string(before.size()) + "\r\n3\r\n" + tail;
    if (c.tail.empty()) note = std::to_string(before.size()) + "\r\n";
    WriteBytes(bbs.dir / "VLMIMP.JNL", Bytes(note.begin(), note.end()));

    RunResult r = bbs.Run({"-l"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find(c.said), std::string::npos) << r.output;
    EXPECT_FALSE(Exists(bbs.dir / "VLMIMP.JNL"));
    if (c.inBase) {
      EXPECT_EQ(ReadBytes(bbs.dir / "summary.dat"), grown);
      EXPECT_EQ(ReadBytes(bbs.dir / "message.bb#"), Text("abcBatch\r\n"));
      EXPECT_EQ(Exists(bbs.dir / file), !c.deleted);
      if (!c.deleted) {
        EXPECT_EQ(ReadBytes(bbs.dir / file), MarkedLocal(waiting));
      }
      EXPECT_EQ(bbs.Keyfill(), kKeyfillStarted);
    } else if (!c.tail.empty()) {
      EXPECT_EQ(ReadBytes(bbs.dir / "summary.dat"), before);
      EXPECT_EQ(ReadBytes(bbs.dir / "message.bb#"), Text("abc"));
      EXPECT_EQ(ReadBytes(bbs.dir / file), StoredMessageBytes(waiting));
    } else {
      // Without a head the base was never touched by that run.
      EXPECT_EQ(ReadBytes(bbs.dir / "summary.dat"), grown);
      EXPECT_EQ(ReadBytes(bbs.dir / file), StoredMessageBytes(waiting));
    }
  }
}

}  // namespace
