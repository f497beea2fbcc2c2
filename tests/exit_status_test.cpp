// The exit status and standard error of every program, as a cron job sees
// them: 0 only when the program did its whole job; each refusal or failure
// exits non-zero, and with the output going to a pipe its lines reach
// standard error as well (word for word as on the console), while a run that
// did its job leaves standard error empty.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/e2e.h"
#include "tests/support/echomail_fixture.h"
#include "tests/support/legacy_fixtures.h"
#include "tests/support/newin_fixture.h"
#include "tests/support/newin_store.h"
#include "tests/support/section_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

// A BBS directory that DOS sees as C:\BBS.
struct Bbs {
  // Members are initialized in declaration order, so c is built from tmp and dir from c. That
  // order must stay as it is.
  TempDir tmp;
  std::string c = tmp / "c";
  std::string dir = c + "/BBS";
  // VLM_DRIVE_C maps drive C to the c directory, so C:\BBS in the programs' messages names dir.
  std::map<std::string, std::string> drives = {{"VLM_DRIVE_C", c}};

  // Only dir and its parent c are created here, since TempDir already provides tmp's directory.
  Bbs() { fs::create_directories(dir); }
  // bbs / "NAME" gives a host path inside C:\BBS; names with a slash, such as "UTILS/A.ZIP", reach
  // into subdirectories.
  std::string operator/(const std::string& name) const { return dir + "/" + name; }
};

// Every file under the directory with its bytes (a huge sparse one by its
// size alone).
std::map<std::string, Bytes> Snapshot(const std::string& dir) {
  std::map<std::string, Bytes> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    // Directories and other non-regular entries are recorded with no bytes, so only their paths
    // are compared.
    if (!e.is_regular_file()) {
      files[e.path().string()] = {};
    } else if (e.file_size() > (1u << 20)) {
      const std::string size = std::to_string(e.file_size());
      files[e.path().string()] = Bytes(size.begin(), size.end());
    } else {
      files[e.path().string()] = ReadBytes(e.path().string());
    }
  }
  return files;
}

NewinFields Description(const std::string& file, const std::string& area) {
  NewinFields f;
  f.fileName = file;
  f.areaName = area;
  return f;
}

// The installations the situations start from.
void FileAreas(const Bbs& bbs) {
  // UTILS is listed in SECTION.BB#, has its directory and one file, and A.ZIP is described in the
  // NEWIN store.
  WriteBytes(bbs / "SECTION.BB#", SectionFile({FileArea("UTILS")}));
  fs::create_directories(bbs / "UTILS");
  WriteText(bbs / "UTILS/A.ZIP", "a");
  MakeNewinStore(bbs.dir, {NewinRecordBytes(Description("A.ZIP", "UTILS"))});
}
void FileAreasAndABlockedOne(const Bbs& bbs) {
  FileAreas(bbs);
  // SECTION.BB# is rewritten after FileAreas with BLOCKED listed first. A plain file named BLOCKED
  // occupies the path of that area's directory, so VLMFILE skips the area and exits 1.
  WriteBytes(bbs / "SECTION.BB#", SectionFile({FileArea("BLOCKED"), FileArea("UTILS")}));
  WriteText(bbs / "BLOCKED", "a file where the area's directory should be");
}
void NewinOnly(const Bbs& bbs) {
  WriteBytes(bbs / "NEWIN.DAT", NewinFile({Description("FILE.ARC", "FILES")}));
}
// More whole records than the largest free space DOS reports, sparse on
// the host.
void HugeNewin(const Bbs& bbs) {
  WriteBytes(bbs / "NEWIN.DAT", {});
  // 13256072 records of 162 bytes come to 2147483664 bytes, which is just over the most DOS can
  // report as free.
  ASSERT_EQ(truncate((bbs / "NEWIN.DAT").c_str(), 13256072LL * 162), 0);
}
// Only the mail directory named in CONFIG.BB# varies between callers. MAIL/ECHO1 exists under the
// BBS directory whichever name is given.
void Mail(const Bbs& bbs, const std::string& mailDirectory) {
  ConfigFields config;
  config.mailDirectory = mailDirectory;
  WriteBytes(bbs / "CONFIG.BB#", ConfigBytes(config));
  Bytes sections = SectionBytes("NETMAIL", 1, 0);
  Bytes echo = SectionBytes("ECHO1", 2, 100);
  sections.insert(sections.end(), echo.begin(), echo.end());
  WriteBytes(bbs / "SECTION.BB#", sections);
  WriteBytes(bbs / "summary.dat", SummaryHeaderBytes());
  WriteBytes(bbs / "message.bb#", Bytes{0});
  WriteBytes(bbs / "user.dat", UserHeaderBytes());
  fs::create_directories(bbs / "MAIL/ECHO1");
}
void MailWaiting(const Bbs& bbs) { Mail(bbs, "MAIL"); }
// NOWHERE is never created, so VLMIMP finds neither the mail directory nor NOWHERE\ECHO1 and skips
// both areas.
void MailNowhere(const Bbs& bbs) { Mail(bbs, "NOWHERE"); }
void Sample5x(const Bbs& bbs) { WriteSample5x(bbs.dir); }
void MessageBase(const Bbs& bbs) { WriteBytes(bbs / "summary.dat", SummaryHeaderBytes()); }
void Nothing(const Bbs&) {}

const std::string kActive = "A Velmora node is currently active. Can't run this program.\n";
// The marker is named exactly as it was planted, lower case included.
std::string MarkerLine(const std::string& marker) {
  return "Found the node marker " + marker +
         "; if no node is running, it is stale and may be deleted.\n";
}

struct Situation {
  const char* program;
  const char* what;
  std::vector<std::string> arguments;
  // prepare builds the installation. It runs before the marker is planted and before the first
  // snapshot.
  void (*prepare)(const Bbs&);
  const char* marker;  // a node marker to plant, or nullptr
  // This text is fed to standard input; nullopt gives the program no input at all, as in VLMCONV's
  // "no answer at all".
  std::optional<std::string> input;
  int exitCode;
  std::string errors;   // standard error, whole
  // Where this is false the run may write, and the files are not compared at all.
  bool changesNothing;  // every file under the directory stays as it was
};

TEST(ExitStatus, RefusalsExitNonZeroAndReachStandardErrorSuccessStaysQuiet) {
  // Each program has at least one refusal. All except VLMNCOMP, VLMCHECK and VLMDUMP also have a
  // successful run whose standard error must be empty.
  const Situation situations[] = {
      // VLMFILE
      {"VLMFILE", "a node running", {}, FileAreas, "VLMUP1.BB#", std::nullopt, 1,
       kActive + MarkerLine("VLMUP1.BB#"), true},
      {"VLMFILE", "a stale marker in lower case", {}, FileAreas, "vlmup7.bb#", std::nullopt, 1,
       kActive + MarkerLine("vlmup7.bb#"), true},
      {"VLMFILE", "no SECTION.BB#", {}, NewinOnly, nullptr, std::nullopt, 1,
       "Section file not found. Run SETUP.EXE to create.\nUnable to continue.\n", true},
      {"VLMFILE", "an area skipped", {}, FileAreasAndABlockedOne, nullptr, std::nullopt, 1,
       "Cannot enter or make C:\\BBS\\BLOCKED, area BLOCKED skipped.\n", false},
      {"VLMFILE", "done", {}, FileAreas, nullptr, std::nullopt, 0, "", false},
      // VLMIMP
      {"VLMIMP", "a node running", {"-i"}, MailWaiting, "vlmup1.bb#", std::nullopt, 1,
       "Velmora appears to be running, can't process files....\n" + MarkerLine("vlmup1.bb#"),
       true},
      {"VLMIMP", "no CONFIG.BB#", {"-i"}, Nothing, nullptr, std::nullopt, 1,
       "Error reading CONFIG.BB# - aborting!\n", true},
      {"VLMIMP", "every area skipped", {"-i"}, MailNowhere, nullptr, std::nullopt, 1,
       "Directory NOWHERE not found - area skipped\n"
       "Directory NOWHERE\\ECHO1 not found - area skipped\n",
       true},
      {"VLMIMP", "done, nothing waiting", {"-i"}, MailWaiting, nullptr, std::nullopt, 0, "",
       true},
      // VLMCONV
      {"VLMCONV", "the sysop says no", {}, Sample5x, nullptr, std::string("no\n"), 1,
       "Nothing was converted.\n", true},
      {"VLMCONV", "no answer at all", {}, Sample5x, nullptr, std::nullopt, 1,
       "Nothing was converted.\n", true},
      {"VLMCONV", "done", {}, Sample5x, nullptr, std::string("YES\n"), 0, "", false},
      // AREA-TAG
      {"AREA-TAG", "a node running", {"files", "utils"}, NewinOnly, "VLMUP2.BB#", std::nullopt,
       1, kActive + MarkerLine("VLMUP2.BB#"), true},
      {"AREA-TAG", "one argument", {"files"}, NewinOnly, nullptr, std::nullopt, 2,
       "AREA-TAG: missing argument Newname\n", true},
      {"AREA-TAG", "no NEWIN.DAT", {"files", "utils"}, Nothing, nullptr, std::nullopt, 1,
       "Newin file not found.  Aborting...\n", true},
      {"AREA-TAG", "done", {"files", "utils"}, NewinOnly, nullptr, std::nullopt, 0, "", false},
      // EXT-SWAP
      {"EXT-SWAP", "a node running", {"arc", "zip", "all"}, NewinOnly, "VLMUP3.BB#",
       std::nullopt, 1, kActive + MarkerLine("VLMUP3.BB#"), true},
      {"EXT-SWAP", "no arguments", {}, NewinOnly, nullptr, std::nullopt, 2,
       "EXT-SWAP: missing arguments Old, New and Section\n", true},
      {"EXT-SWAP", "not enough disk space", {"arc", "zip", "all"}, HugeNewin, nullptr,
       std::nullopt, 1, "Insufficient disk space.\n", true},
      {"EXT-SWAP", "done", {"arc", "zip", "all"}, NewinOnly, nullptr, std::nullopt, 0, "",
       false},
      // keyfill
      {"keyfill", "a node running", {}, MessageBase, "VLMUP4.BB#", std::nullopt, 1,
       kActive + MarkerLine("VLMUP4.BB#") + "Nothing was changed.\n", true},
      {"keyfill", "no message base", {}, Nothing, nullptr, std::nullopt, 1,
       "summary.dat not found: run keyfill in the BBS directory.\nNothing was changed.\n", true},
      {"keyfill", "done", {}, MessageBase, nullptr, std::nullopt, 0, "", false},
      // the programs that already said so
      {"VLMNCOMP", "no NODELIST.BBS", {}, Nothing, nullptr, std::nullopt, 1,
       "Couldn't find file 'NODELIST.BBS'\nProgram aborted.\n", true},
      {"VLMCHECK", "no installation", {}, Nothing, nullptr, std::nullopt, 2,
       "VLMCHECK: C:\\BBS holds no BBS installation (no CONFIG.BB#, SECTION.BB#, NEWIN.DAT, "
       "summary.dat or user.dat): run VLMCHECK in the BBS directory.\n",
       true},
      {"VLMDUMP", "a file that is not there", {"NEWIN.DAT"}, Nothing, nullptr, std::nullopt, 1,
       "NEWIN.DAT: cannot be read\n", true},
  };
  for (const Situation& s : situations) {
    SCOPED_TRACE(std::string(s.program) + ", " + s.what);
    Bbs bbs;
    s.prepare(bbs);
    // The marker is planted before the snapshot, so it counts among the files that must stay as
    // they were.
    if (s.marker != nullptr) WriteText(bbs / s.marker, "");
    const auto before = Snapshot(bbs.tmp.path());
    // RunProgram takes a pointer, and null means no input text.
    const std::string* input = s.input ? &*s.input : nullptr;
    const RunResult r = RunProgram(s.program, s.arguments, bbs.dir, bbs.drives, input);
    EXPECT_EQ(r.exitCode, s.exitCode) << r.output;
    EXPECT_EQ(r.errors, s.errors) << r.output;
    // Standard error repeats what the console says; it says nothing else.
    size_t start = 0;
    // Each newline-terminated line of standard error must appear in the console output. A console
    // line that lacks its newline, such as "Newin file not found.  Aborting...", still contains
    // the line. An empty standard error skips the loop.
    while (start < r.errors.size()) {
      const size_t end = r.errors.find('\n', start);
      const std::string line = r.errors.substr(start, end - start);
      EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
      start = end + 1;
    }
    if (s.changesNothing) {
      // Comparing the whole maps catches added and removed files as well as changed bytes.
      EXPECT_TRUE(Snapshot(bbs.tmp.path()) == before) << "a file changed";
    }
  }
}

}  // namespace
