// VLMCHECK run as the sysop runs it: in the BBS directory of an installation
// made by the suite's own programs (a 5.x sample converted by VLMCONV, its
// file areas described by VLMFILE, a nodelist compiled by VLMNCOMP), sound
// and then damaged one way at a time.  Each damage must be found, named with
// its file and repair, and the repair named must leave a sound installation.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bbsdata/version.h"
#include "tests/support/e2e.h"
#include "tests/support/legacy_fixtures.h"

namespace fs = std::filesystem;

namespace testsupport {
namespace {

// Every file below a directory with its bytes, by path relative to it.
std::map<std::string, Bytes> Snapshot(const std::string& dir) {
  std::map<std::string, Bytes> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string rel = fs::relative(e.path(), dir).string();
    files[rel] = e.is_regular_file() ? ReadBytes(e.path().string()) : Bytes{0xD1, 0x12};
  }
  return files;
}

uint32_t GetLE(const Bytes& b, size_t offset, int width) {
  uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | b[offset + i];
  return v;
}

// A file changed in place by `change`.
void Edit(const std::string& path, const std::function<void(Bytes&)>& change) {
  Bytes bytes = ReadBytes(path);
  change(bytes);
  WriteBytes(path, bytes);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool HasLineStarting(const std::string& text, const std::string& prefix,
                     const std::string& containing = "") {
  for (const std::string& line : Lines(text)) {
    if (line.rfind(prefix, 0) == 0 && line.find(containing) != std::string::npos) return true;
  }
  return false;
}

// Index pages: 6-byte head (itemCount 16-bit, leftChild 32-bit), then items
// of key length + 9 bytes.  A page of key length L takes 6 + 62 * (L + 9)
// bytes; the pages of all keys of a store lie side by side in each row.
constexpr size_t PageBytes(size_t keyLength) { return 6 + 62 * (keyLength + 9); }

class CheckTest : public ::testing::Test {
 protected:
  // Drive C is the temporary directory, so the BBS directory is C:\BBS and
  // the mail directory of the sample configuration, C:\MAIL, lies beside it.
  void SetUp() override {
    env_ = {{"VLM_DRIVE_C", root_.path()}};
    fs::create_directories(bbs_);
    fs::create_directories(root_ / "MAIL");
    WriteSample5x(bbs_);
    const std::string yes = "YES\n";
    ASSERT_EQ(RunProgram("VLMCONV", {}, bbs_, env_, &yes).exitCode, 0);
    // The files the converted descriptions name, and one that has none yet.
    fs::create_directories(bbs_ + "/GAMES");
    fs::create_directories(bbs_ + "/UTILS");
    WriteText(bbs_ + "/GAMES/GAME.ZIP", "a game");
    WriteText(bbs_ + "/UTILS/EDITOR.ARC", "an editor");
    WriteText(bbs_ + "/UTILS/OLD.TXT", "old");
    WriteText(bbs_ + "/UTILS/NEWTOOL.ZIP", "new");
    ASSERT_EQ(Run("VLMFILE").exitCode, 0);
    WriteText(bbs_ + "/NODELIST.BBS",
              ";A comment line\r\n"
              "Zone 2 0 Europe Coordinator_Two Sysop_Two 300 XA\r\n"
              "Host 5030 0 Network Host_Town Sysop_Host 9600 XA\r\n"
              "120 0 BBS Velmora_Board Jim_Smith 2400 XA\r\n"
              "Hub 200 0 Hub Hub_Town Sysop_Hub 2400\r\n"
              "201 0 BBS Another_Board Ann_Lee 1200\r\n");
    ASSERT_EQ(Run("VLMNCOMP").exitCode, 0);
    fs::copy(bbs_, backup_, fs::copy_options::recursive);
  }

  RunResult Run(const std::string& program, const std::vector<std::string>& args = {}) {
    return RunProgram(program, args, bbs_, env_);
  }

  std::string Path(const std::string& name) const { return bbs_ + "/" + name; }

  // Puts files of the backup taken after SetUp back in place.
  void Restore(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      fs::copy_file(backup_ + "/" + name, Path(name), fs::copy_options::overwrite_existing);
    }
  }

  TempDir root_;
  std::string bbs_ = root_ / "BBS";
  std::string backup_ = root_ / "BACKUP";
  std::map<std::string, std::string> env_;
};

TEST_F(CheckTest, SoundInstallationChecksCleanAndIsLeftByteIdentical) {
  const std::map<std::string, Bytes> before = Snapshot(root_.path());
  RunResult run = Run("VLMCHECK", {"-v"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(HasLineStarting(run.output, "VLMCHECK: the installation is sound")) << run.output;
  // -v names each check made, every store among them.
  for (const char* file : {"NEWIN.DAT and NEWIN.IX", "SUMMARY.DAT and SUMMARY.IX",
                           "USER.DAT and USER.IX", "CONFIG.BB#", "SECTION.BB#",
                           "NODELIST.VLM and NETLIST.VLM"}) {
    EXPECT_TRUE(HasLineStarting(run.output, std::string("checked ") + file + ":")) << run.output;
  }
  EXPECT_FALSE(HasLineStarting(run.output, "note:")) << run.output;
  EXPECT_EQ(Snapshot(root_.path()), before);

  // Without -v: the verdict alone.
  run = Run("VLMCHECK");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Lines(run.output).size(), 1u) << run.output;
}

struct Damage {
  const char* what;
  std::function<void(CheckTest&)> damage;
  const char* file;      // the file the problem and its repair are named for
  const char* problem;   // part of the problem line
  const char* repair;    // part of the file's repair line
  std::function<void(CheckTest&)> mend;  // doing what the repair line says
};

// The damage's description, as the test's listing shows the case.
void PrintTo(const Damage& damage, std::ostream* os) { *os << damage.what; }

class DamageTest : public CheckTest, public ::testing::WithParamInterface<Damage> {
 public:
  using CheckTest::Path;
  using CheckTest::Restore;
  using CheckTest::Run;
};

TEST_P(DamageTest, IsFoundNamedAndMendedByTheRepairNamed) {
  const Damage& d = GetParam();
  d.damage(*this);
  RunResult run = Run("VLMCHECK");
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_TRUE(HasLineStarting(run.output, std::string(d.file) + ": ", d.problem)) << run.output;
  EXPECT_TRUE(HasLineStarting(run.output, std::string(d.file) + ": to mend: ", d.repair))
      << run.output;
  EXPECT_TRUE(HasLineStarting(run.output, "VLMCHECK: ", "Nothing was changed")) << run.output;

  d.mend(*this);
  run = Run("VLMCHECK");
  EXPECT_EQ(run.exitCode, 0) << run.output;
}

void Succeeds(DamageTest& t, const std::string& program, const std::vector<std::string>& args = {}) {
  RunResult r = t.Run(program, args);
  ASSERT_EQ(r.exitCode, 0) << program << ":\n" << r.output;
}

const Damage kDamages[] = {
    {"an index entry dropped",
     [](CheckTest& t) {
       // NEWIN.IX: one key of length 12; its root page loses its first item.
       Edit(static_cast<DamageTest&>(t).Path("NEWIN.IX"), [](Bytes& ix) {
         size_t page = GetLE(ix, 16, 4) * PageBytes(12);
         uint32_t count = GetLE(ix, page, 2);
         ix.erase(ix.begin() + page + 6, ix.begin() + page + 6 + 21);
         ix.insert(ix.begin() + page + 6 + (count - 1) * 21, 21, 0);
         PutLE(ix, page, count - 1, 2);
       });
     },
     "NEWIN.IX", "is not found under", "run VLMFILE",
     [](CheckTest& t) { Succeeds(static_cast<DamageTest&>(t), "VLMFILE"); }},
    {"a page's item count off",
     [](CheckTest& t) {
       // summary.ix: keys of length 2, 2, 36 and 36 side by side; key 1's
       // root page claims one item more than it holds.
       Edit(static_cast<DamageTest&>(t).Path("SUMMARY.IX"), [](Bytes& ix) {
         size_t row = 2 * PageBytes(2) + 2 * PageBytes(36);
         size_t page = GetLE(ix, 16, 4) * row;
         PutLE(ix, page, GetLE(ix, page, 2) + 1, 2);
       });
     },
     "SUMMARY.IX", "key 1", "run keyfill",
     [](CheckTest& t) { Succeeds(static_cast<DamageTest&>(t), "keyfill"); }},
    {"a free chain looped",
     [](CheckTest& t) {
       // summary.dat: record 3 put on the free chain, linking to itself.
       Edit(static_cast<DamageTest&>(t).Path("SUMMARY.DAT"), [](Bytes& dat) {
         PutLE(dat, 0, 3, 4);
         PutLE(dat, 4, 1, 4);
         PutLE(dat, 3 * 188, 3, 4);
       });
     },
     "SUMMARY.DAT", "comes round again", "run keyfill",
     [](CheckTest& t) { Succeeds(static_cast<DamageTest&>(t), "keyfill"); }},
    {"a summary text past the end of message.bb#",
     [](CheckTest& t) {
       auto& d = static_cast<DamageTest&>(t);
       fs::resize_file(d.Path("MESSAGE.BB#"), fs::file_size(d.Path("MESSAGE.BB#")) - 10);
     },
     "SUMMARY.DAT", "runs past the end of MESSAGE.BB#",
     "restore summary.dat, summary.ix and message.bb#",
     [](CheckTest& t) {
       static_cast<DamageTest&>(t).Restore({"SUMMARY.DAT", "SUMMARY.IX", "MESSAGE.BB#"});
     }},
    {"two texts overlapping",
     [](CheckTest& t) {
       // summary.dat: record 2 given record 1's textOffset (32-bit at 182).
       Edit(static_cast<DamageTest&>(t).Path("SUMMARY.DAT"), [](Bytes& dat) {
         PutLE(dat, 2 * 188 + 182, GetLE(dat, 188 + 182, 4), 4);
       });
     },
     "SUMMARY.DAT", "their texts overlap", "restore summary.dat, summary.ix and message.bb#",
     [](CheckTest& t) {
       static_cast<DamageTest&>(t).Restore({"SUMMARY.DAT", "SUMMARY.IX", "MESSAGE.BB#"});
     }},
    {"a reply link to a message that is gone",
     [](CheckTest& t) {
       // summary.dat record 2: replyTo (16-bit at 178) names message 77.
       Edit(static_cast<DamageTest&>(t).Path("SUMMARY.DAT"),
            [](Bytes& dat) { PutLE(dat, 2 * 188 + 178, 77, 2); });
     },
     "SUMMARY.DAT", "replyTo 77 names no message of the base", "run VLMIMP -r",
     [](CheckTest& t) { Succeeds(static_cast<DamageTest&>(t), "VLMIMP", {"-r"}); }},
    {"two messages with one number",
     [](CheckTest& t) {
       Edit(static_cast<DamageTest&>(t).Path("SUMMARY.DAT"),
            [](Bytes& dat) { PutLE(dat, 3 * 188 + 4, 2, 2); });
     },
     "SUMMARY.DAT", "an earlier record holds the same message number", "run VLMIMP -r",
     [](CheckTest& t) { Succeeds(static_cast<DamageTest&>(t), "VLMIMP", {"-r"}); }},
    {"a last-read number past the end",
     [](CheckTest& t) {
       // user.dat record 1, lastRead entry of area 1 (offset 172 + 2).
       Edit(static_cast<DamageTest&>(t).Path("USER.DAT"),
            [](Bytes& dat) { PutLE(dat, 392 + 174, 9, 2); });
     },
     "USER.DAT", "last-read number 9 in area 1 is past the last message (3)", "run VLMIMP -r",
     [](CheckTest& t) { Succeeds(static_cast<DamageTest&>(t), "VLMIMP", {"-r"}); }},
    {"a truncated CONFIG.BB#",
     [](CheckTest& t) { fs::resize_file(static_cast<DamageTest&>(t).Path("CONFIG.BB#"), 1000); },
     "CONFIG.BB#", "holds 1000 bytes, not one record of 1226", "restore CONFIG.BB#",
     [](CheckTest& t) { static_cast<DamageTest&>(t).Restore({"CONFIG.BB#"}); }},
    {"a left-over OLD.BB#",
     [](CheckTest& t) {
       auto& d = static_cast<DamageTest&>(t);
       WriteBytes(d.Path("OLD.BB#"), ReadBytes(d.Path("NEWIN.DAT")));
     },
     "OLD.BB#", "VLMFILE run that was cut short", "delete OLD.BB#, then run VLMFILE",
     [](CheckTest& t) {
       auto& d = static_cast<DamageTest&>(t);
       fs::remove(d.Path("OLD.BB#"));
       Succeeds(d, "VLMFILE");
     }},
    {"a pending journal in the coordination file",
     [](CheckTest& t) {
       // NEWIN.DIA: the lock byte, then a mark other than 2000 where a
       // journal begins.
       WriteBytes(static_cast<DamageTest&>(t).Path("NEWIN.DIA"), {0, 0xE8, 0x03, 1, 0});
     },
     "NEWIN.DIA", "pending journal", "run VLMFILE",
     [](CheckTest& t) { Succeeds(static_cast<DamageTest&>(t), "VLMFILE"); }},
    {"a store not closed properly",
     [](CheckTest& t) {
       Edit(static_cast<DamageTest&>(t).Path("NEWIN.DAT"), [](Bytes& dat) { dat[20] = 1; });
     },
     "NEWIN.DAT", "openFlag 1", "run VLMFILE",
     [](CheckTest& t) { Succeeds(static_cast<DamageTest&>(t), "VLMFILE"); }},
    {"a store made and never closed",
     [](CheckTest& t) {
       // summary.dat's header as the engine leaves it from the creation to
       // the first close: zeros, openFlag 1.
       Edit(static_cast<DamageTest&>(t).Path("SUMMARY.DAT"), [](Bytes& dat) {
         std::fill(dat.begin(), dat.begin() + 26, 0);
         dat[20] = 1;
       });
     },
     "SUMMARY.DAT", "unitSize 0 is below 21", "run keyfill",
     [](CheckTest& t) { Succeeds(static_cast<DamageTest&>(t), "keyfill"); }},
    {"summary.ix gone",
     [](CheckTest& t) { fs::remove(static_cast<DamageTest&>(t).Path("SUMMARY.IX")); },
     "summary.ix", "is missing", "run keyfill",
     [](CheckTest& t) { Succeeds(static_cast<DamageTest&>(t), "keyfill"); }},
    {"a keyfill run cut short",
     [](CheckTest& t) {
       // The messages moved aside to SUMMARY.SAV, the new data file holding
       // only its header record so far.
       auto& d = static_cast<DamageTest&>(t);
       Bytes dat = ReadBytes(d.Path("SUMMARY.DAT"));
       WriteBytes(d.Path("SUMMARY.SAV"), dat);
       dat.resize(188);
       WriteBytes(d.Path("SUMMARY.DAT"), dat);
     },
     "SUMMARY.SAV", "keyfill run that was cut short", "run keyfill",
     [](CheckTest& t) { Succeeds(static_cast<DamageTest&>(t), "keyfill"); }},
    {"a keyfill run cut short while it made the index beside the records",
     [](CheckTest& t) {
       auto& d = static_cast<DamageTest&>(t);
       WriteBytes(d.Path("SUMMARY.IX$"), Bytes(1376, 0));
     },
     "SUMMARY.IX$", "keyfill run that was cut short", "run keyfill",
     [](CheckTest& t) {
       auto& d = static_cast<DamageTest&>(t);
       Succeeds(d, "keyfill");
       EXPECT_FALSE(Exists(d.Path("SUMMARY.IX$")));
     }},
    {"an import cut short before its note was whole",
     [](CheckTest& t) { WriteText(static_cast<DamageTest&>(t).Path("VLMIMP.JNL"), "1"); },
     "VLMIMP.JNL", "VLMIMP import that was cut short", "run VLMIMP -i",
     [](CheckTest& t) {
       // The echo area's directory, without which the import skips it.
       auto& d = static_cast<DamageTest&>(t);
       fs::create_directories(d.Path("../MAIL/FIDO"));
       Succeeds(d, "VLMIMP", {"-i"});
     }},
    {"an export cut short before its list of files was whole",
     [](CheckTest& t) {
       // The note as VLMIMP -e makes it before its first work file; the
       // work file beside it in the mail directory (C:\MAIL).
       auto& d = static_cast<DamageTest&>(t);
       WriteText(d.Path("VLMEXP.JNL"), "VLMIMP export\r\n");
       WriteText(d.Path("../MAIL/2.$$$"), "half a message");
     },
     "VLMEXP.JNL", "VLMIMP export that was cut short", "run VLMIMP -e",
     [](CheckTest& t) {
       auto& d = static_cast<DamageTest&>(t);
       Succeeds(d, "VLMIMP", {"-e"});
       EXPECT_FALSE(Exists(d.Path("../MAIL/2.$$$")));
     }},
    {"a renumber cut short before its list of renames was whole",
     [](CheckTest& t) {
       // The note as VLMIMP -r makes it before its first work file, and
       // half a record of the renumbered base.
       auto& d = static_cast<DamageTest&>(t);
       WriteText(d.Path("VLMREN.JNL"), "VLMIMP renumber\r\n");
       WriteText(d.Path("SUMMARY.REN"), "half a record");
     },
     "VLMREN.JNL", "VLMIMP renumber that was cut short", "run VLMIMP -r",
     [](CheckTest& t) {
       auto& d = static_cast<DamageTest&>(t);
       Succeeds(d, "VLMIMP", {"-r"});
       EXPECT_FALSE(Exists(d.Path("SUMMARY.REN")));
       EXPECT_FALSE(Exists(d.Path("VLMREN.JNL")));
     }},
    {"a renumber decided and not yet in place",
     [](CheckTest& t) {
       // Both work files whole and listed; the base here is numbered 1, 2,
       // 3 already, so its renumbered form is the same bytes.
       auto& d = static_cast<DamageTest&>(t);
       WriteBytes(d.Path("SUMMARY.REN"), ReadBytes(d.Path("SUMMARY.DAT")));
       WriteBytes(d.Path("USER.REN"), ReadBytes(d.Path("USER.DAT")));
       WriteText(d.Path("VLMREN.JNL"), "VLMIMP renumber\r\nSUMMARY.REN\r\nsummary.dat\r\n"
                                       "USER.REN\r\nuser.dat\r\nend\r\n");
     },
     "VLMREN.JNL", "VLMIMP renumber that was cut short", "run VLMIMP -r",
     [](CheckTest& t) {
       auto& d = static_cast<DamageTest&>(t);
       Succeeds(d, "VLMIMP", {"-r"});
       EXPECT_FALSE(Exists(d.Path("USER.REN")));
     }},
    {"a renumber's work file without its note",
     [](CheckTest& t) {
       auto& d = static_cast<DamageTest&>(t);
       WriteBytes(d.Path("USER.REN"), ReadBytes(d.Path("USER.DAT")));
     },
     "USER.REN", "VLMIMP renumber that was taken back", "delete USER.REN",
     [](CheckTest& t) { fs::remove(static_cast<DamageTest&>(t).Path("USER.REN")); }},
    {"a linked base never put in place",
     [](CheckTest& t) {
       auto& d = static_cast<DamageTest&>(t);
       WriteBytes(d.Path("SUMMARY.$$$"), ReadBytes(d.Path("SUMMARY.DAT")));
     },
     "SUMMARY.$$$", "VLMIMP -l run that was cut short", "delete SUMMARY.$$$, then run VLMIMP -l",
     [](CheckTest& t) {
       auto& d = static_cast<DamageTest&>(t);
       fs::remove(d.Path("SUMMARY.$$$"));
       Succeeds(d, "VLMIMP", {"-l"});
     }},
    {"a description in an area that is gone",
     [](CheckTest& t) {
       // NEWIN.DAT record 1: area name (counted, 12) at 60.
       Edit(static_cast<DamageTest&>(t).Path("NEWIN.DAT"),
            [](Bytes& dat) { PutCountedString(dat, 162 + 60, 12, "GONE"); });
     },
     "NEWIN.DAT", "its area \"GONE\" is no file area of SECTION.BB#", "run VLMFILE",
     [](CheckTest& t) { Succeeds(static_cast<DamageTest&>(t), "VLMFILE"); }},
    {"an area directory missing",
     [](CheckTest& t) { fs::remove_all(static_cast<DamageTest&>(t).Path("GAMES")); },
     "SECTION.BB#", "GAMES does not exist", "run VLMFILE",
     [](CheckTest& t) { Succeeds(static_cast<DamageTest&>(t), "VLMFILE"); }},
    {"messages added without keyfill",
     [](CheckTest& t) {
       // summary.dat as VLMIMP leaves it before keyfill: a copy of the last
       // record appended with the next number and its text after the others.
       auto& d = static_cast<DamageTest&>(t);
       Bytes texts = ReadBytes(d.Path("MESSAGE.BB#"));
       Bytes dat = ReadBytes(d.Path("SUMMARY.DAT"));
       Bytes record(dat.end() - 188, dat.end());
       PutLE(record, 4, GetLE(record, 4, 2) + 1, 2);
       PutLE(record, 182, texts.size(), 4);
       PutLE(record, 186, 5, 2);
       dat.insert(dat.end(), record.begin(), record.end());
       texts.insert(texts.end(), {'H', 'e', 'l', 'l', 'o'});
       WriteBytes(d.Path("SUMMARY.DAT"), dat);
       WriteBytes(d.Path("MESSAGE.BB#"), texts);
     },
     "SUMMARY.DAT", "1 record after the 3 its header counts", "run keyfill",
     [](CheckTest& t) { Succeeds(static_cast<DamageTest&>(t), "keyfill"); }},
    {"one name in two letter cases",
     [](CheckTest& t) {
       auto& d = static_cast<DamageTest&>(t);
       WriteBytes(d.Path("section.bb#"), ReadBytes(d.Path("SECTION.BB#")));
     },
     "SECTION.BB#", "also holds section.bb#", "keep the right one",
     [](CheckTest& t) { fs::remove(static_cast<DamageTest&>(t).Path("section.bb#")); }},
    {"a NETLIST.VLM group count off",
     [](CheckTest& t) {
       // NETLIST.VLM record 1 (67 bytes each): count (16-bit) at 65.
       Edit(static_cast<DamageTest&>(t).Path("NETLIST.VLM"),
            [](Bytes& net) { PutLE(net, 67 + 65, GetLE(net, 67 + 65, 2) + 1, 2); });
     },
     "NETLIST.VLM", "record 1: first", "run VLMNCOMP",
     [](CheckTest& t) { Succeeds(static_cast<DamageTest&>(t), "VLMNCOMP"); }},
};

std::string DamageName(const ::testing::TestParamInfo<Damage>& info) {
  std::string name;
  for (const char* p = info.param.what; *p != '\0'; ++p) {
    if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Damages, DamageTest, ::testing::ValuesIn(kDamages), DamageName);

struct CommandLineCase {
  std::vector<std::string> args;
  int exitCode;
  std::string expected;  // a line starting with this
};

// Shown by GoogleTest in place of the case's raw bytes.
void PrintTo(const CommandLineCase& c, std::ostream* os) {
  *os << "VLMCHECK";
  for (const std::string& arg : c.args) *os << ' ' << arg;
}

class CommandLineTest : public CheckTest, public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(CommandLineTest, AnswersAndChangesNothing) {
  const CommandLineCase& c = GetParam();
  const std::map<std::string, Bytes> before = Snapshot(root_.path());
  RunResult run = Run("VLMCHECK", c.args);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
  EXPECT_TRUE(HasLineStarting(run.output, c.expected)) << run.output;
  EXPECT_EQ(Snapshot(root_.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Options, CommandLineTest,
    ::testing::Values(
        CommandLineCase{{"--help"}, 0, "Usage: VLMCHECK [-v]"},
        CommandLineCase{{"-h"}, 0, "Usage: VLMCHECK [-v]"},
        CommandLineCase{{"/?"}, 0, "Usage: VLMCHECK [-v]"},
        CommandLineCase{{"--version"}, 0, std::string("VLMCHECK (Velmora 6.x maintenance suite) ") +
                                                   bbsdata::kSuiteVersion},
        CommandLineCase{{"-x"}, 2, "VLMCHECK: unknown option -x"},
        CommandLineCase{{"-v", "extra"}, 2, "VLMCHECK: unknown option extra"}),
    // The arguments' letters and digits, so ctest lists readable names.
    [](const ::testing::TestParamInfo<CommandLineCase>& info) {
      std::string name = "Case" + std::to_string(info.index);
      for (const std::string& arg : info.param.args) {
        for (char ch : arg) {
          if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
        }
      }
      return name;
    });

// Damage of any kind, anywhere: VLMCHECK reports and ends with 0, 1 or 2,
// never with a crash, and still changes nothing.
TEST_F(CheckTest, SurvivesRandomDamageAndChangesNothing) {
  std::mt19937 random(20261213);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(backup_)) {
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  for (int round = 0; round < 16; ++round) {
    fs::remove_all(bbs_);
    fs::copy(backup_, bbs_, fs::copy_options::recursive);
    std::string damaged;
    for (int files = 1 + static_cast<int>(random() % 3); files > 0; --files) {
      const std::string name = names[random() % names.size()];
      damaged += " " + name;
      Edit(Path(name), [&](Bytes& bytes) {
        if (bytes.empty()) return;
        if (random() % 4 == 0) {
          bytes.resize(random() % bytes.size());
          return;
        }
        for (int n = 1 + static_cast<int>(random() % 8); n > 0; --n) {
          bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
        }
      });
    }
    const std::map<std::string, Bytes> before = Snapshot(root_.path());
    RunResult run = Run("VLMCHECK", {"-v"});
    EXPECT_TRUE(run.exitCode >= 0 && run.exitCode <= 2)
        << "damaged:" << damaged << "\n" << run.output << run.errors;
    EXPECT_EQ(Snapshot(root_.path()), before) << "damaged:" << damaged;
  }
}

// A nodelist longer than NETLIST.VLM can number: VLMNCOMP leaves out the
// groups that start after record 32767, and VLMCHECK expects just that.
TEST_F(CheckTest, ANodelistPastRecord32767ChecksClean) {
  std::string text = "Zone 2 0 Europe Coordinator Sysop 300 XA\r\n";
  for (int net = 0; net < 340; ++net) {
    text += "Host " + std::to_string(100 + net) + " 0 Net Host_Town Sysop 9600 XA\r\n";
    for (int node = 1; node < 100; ++node) {
      text += std::to_string(node) + " 0 BBS A_Board A_Sysop 2400 XA\r\n";
    }
  }
  WriteText(Path("NODELIST.BBS"), text);
  // VLMNCOMP says that nets were left out, and ends with 1.
  ASSERT_EQ(Run("VLMNCOMP").exitCode, 1);
  ASSERT_GT(fs::file_size(Path("NODELIST.VLM")), 32768u * 67);
  RunResult run = Run("VLMCHECK");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(HasLineStarting(run.output, "note: NETLIST.VLM: ", "left out")) << run.output;

  // One group's count off past that record is still caught.
  Edit(Path("NETLIST.VLM"), [](Bytes& net) { PutLE(net, 300 * 67 + 65, 7, 2); });
  run = Run("VLMCHECK");
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_TRUE(HasLineStarting(run.output, "NETLIST.VLM: record 300: first")) << run.output;
}

TEST(CheckProgram, RefusesADirectoryWithoutAnInstallation) {
  TempDir dir;
  RunResult run = RunProgram("VLMCHECK", {}, dir.path());
  EXPECT_EQ(run.exitCode, 2) << run.output;
  EXPECT_TRUE(HasLineStarting(run.output, "VLMCHECK: ", "holds no BBS installation")) << run.output;
  EXPECT_TRUE(ListDir(dir.path()).empty());
}

TEST_F(CheckTest, AFileThatCannotBeReadGivesExitTwo) {
  // A directory where the user store's data file belongs: there, but no
  // file to read.
  fs::remove(Path("USER.DAT"));
  fs::create_directory(Path("USER.DAT"));
  RunResult run = Run("VLMCHECK");
  EXPECT_EQ(run.exitCode, 2) << run.output;
  EXPECT_TRUE(HasLineStarting(run.output, "USER.DAT: ", "cannot be read")) << run.output;
  EXPECT_TRUE(HasLineStarting(run.output, "VLMCHECK: ", "check is incomplete")) << run.output;
}

TEST_F(CheckTest, ARunningNodeIsNotedWithoutChangingTheVerdict) {
  WriteText(Path("VLMUP001.BB#"), "");
  RunResult run = Run("VLMCHECK");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(HasLineStarting(run.output, "note: VLMUP001.BB#: ", "a node of the BBS is running"))
      << run.output;
}

// Texts out of record order are compared in offset order a window of them
// at a time, to keep memory the same for any size of base: an overlap must
// be found where it lies, at the edge between two windows too, and nowhere
// else.  20,000 messages, each text of 4 bytes, the last record's text
// first in message.bb#; three records moved 2 bytes back into the text
// before theirs.
TEST(CheckProgram, OverlapsAmongManyTextsOutOfOrderAreEachFoundOnce) {
  TempDir dir;
  constexpr uint32_t kMessages = 20000;
  auto offsetOf = [](uint32_t n) { return 1 + (kMessages - n) * 4; };
  // 11808 and 3616 lie at the edges of the first windows of 8192 texts.
  const std::vector<uint32_t> moved = {11808, 3616, 100};
  Bytes data(188, 0);
  PutLE(data, 0, static_cast<uint32_t>(-1), 4);  // no free record
  PutLE(data, 8, kMessages, 4);
  PutLE(data, 12, 188, 4);
  PutLE(data, 16, 4, 4);
  for (uint32_t n = 1; n <= kMessages; ++n) {
    Bytes m(188, 0);
    PutLE(m, 4, n, 2);
    m[6] = 2;
    uint32_t offset = offsetOf(n);
    if (std::find(moved.begin(), moved.end(), n) != moved.end()) offset -= 2;
    PutLE(m, 182, offset, 4);
    PutLE(m, 186, 4, 2);
    data.insert(data.end(), m.begin(), m.end());
  }
  WriteBytes(dir / "summary.dat", data);
  WriteText(dir / "message.bb#", "x" + std::string(kMessages * 4, 'T'));
  ASSERT_EQ(RunProgram("keyfill", {}, dir.path()).exitCode, 0);

  RunResult run = RunProgram("VLMCHECK", {}, dir.path());
  std::vector<std::string> found;
  for (const std::string& line : Lines(run.output)) {
    if (line.find("overlap") != std::string::npos) found.push_back(line);
  }
  std::vector<std::string> expected;
  for (uint32_t n : moved) {
    uint32_t at = offsetOf(n) - 2;
    expected.push_back("summary.dat: records " + std::to_string(n + 1) + " and " +
                       std::to_string(n) + ": their texts overlap in message.bb# (bytes " +
                       std::to_string(at) + " to " + std::to_string(at + 1) + ")");
  }
  EXPECT_EQ(found, expected) << run.output;
  EXPECT_EQ(run.exitCode, 1) << run.output;
}

}  // namespace
}  // namespace testsupport
