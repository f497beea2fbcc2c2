// VLMCONV hit by a fault at every file operation: no 5.x file is changed
// or erased until every 6.0 file is complete and on disk, and running
// VLMCONV again once the cause is gone ends with the same installation as
// a run that was never disturbed.  Also how a re-run tells a 6.0
// installation and a 5.x one that lacks a file.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/faults/sweep.h"
#include "tests/support/e2e.h"
#include "tests/support/legacy_fixtures.h"
#include "tests/support/store_sound.h"

namespace {

using testsupport::Bytes;
using Files = std::map<std::string, Bytes>;

const std::string kYes = "YES\n";

void Build5x(const std::string& dir) {
  using namespace testsupport;
  std::vector<std::string> numbers;
  for (int i = 1; i <= 37; ++i) numbers.push_back(std::to_string(i));
  std::vector<std::string> lines;
  for (int i = 1; i <= 21; ++i) lines.push_back("text " + std::to_string(i));
  lines[0] = "jim smith";
  WriteText(dir + "/CONFIG.BB#", OldConfigText(numbers, "TFTFTFTFTFTFT", lines));
  WriteBytes(dir + "/LOG.BB#", OldLogFile(77, 2));
  WriteBytes(dir + "/USERDAT.BB#", OldUserFile({{"SYSOP", "X", 0, 1}, {"JOHN", "SMITH", 0, 2}}));
  WriteBytes(dir + "/USERIDX.BB#", OldUserIndexFile());
  WriteBytes(dir + "/NEWIN.BB#",
             OldNewinFile({{{0, 1, 2, 3, 4, 90}, 3, "GAME.ZIP", 2, "GAMES", "A game", {}},
                           {{0, 1, 2, 3, 4, 90}, 2, "TOOL.ARC", 1, "UTILS", "A tool", {}}}));
  WriteBytes(dir + "/SECTION.BB#", OldSectionFile({{'M', 0, "SYSTEM", "Everything"},
                                                   {'M', 4, "GENERAL", "General"},
                                                   {'M', 9, "-FIDO", "Echomail"},
                                                   {'F', 3, "GAMES", "Games"}}));
  WriteBytes(dir + "/SUMMARY.BB#",
             OldSummaryFile({{{0, 0, 12, 1, 4, 90}, 1, 4, 0, 2, 0, "Hello", 0, 2},
                             {{0, 0, 13, 1, 4, 90}, 0, 9, 0, 1, 2, "Echo", 2, 1},
                             {{0, 0, 14, 1, 4, 90}, 2, 0, 0, 2, 1, "All", 3, 1}}));
  WriteBytes(dir + "/MESSAGE.BB#", OldMessageFile({"first", "second", "echo", "to all"}));
  WriteText(dir + "/STATS.BB#", "statistics");
  WriteText(dir + "/VLMEDIT.EXE", "an old program");
}

Files Snapshot(const std::string& dir) {
  Files files;
  for (const std::string& name : testsupport::ListDir(dir)) {
    files[name] = testsupport::ReadBytes(dir + "/" + name);
  }
  return files;
}

// Names whose bytes differ between the two, or that only one holds.
std::vector<std::string> Differ(const Files& a, const Files& b) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : a) {
    if (b.count(name) == 0 || b.at(name) != bytes) names.push_back(name);
  }
  for (const auto& [name, bytes] : b) {
    if (a.count(name) == 0) names.push_back(name);
  }
  return names;
}

std::vector<std::string> Names(const Files& files) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files) names.push_back(name);
  return names;
}

// LEGACY.ERR, the report of a run the legacy layer stopped, stays for the
// sysop to read.
Files WithoutReport(Files files) {
  files.erase("LEGACY.ERR");
  return files;
}

class VlmconvFaults : public ::testing::TestWithParam<const char*> {};

TEST_P(VlmconvFaults, FiveXFilesStayUntilTheConversionIsWholeAndARerunFinishes) {
  testsupport::TempDir original;
  Build5x(original.path());
  const Files before = Snapshot(original.path());
  Files after;  // the installation a clean run leaves

  faults::SweepJob job;
  job.modes = {GetParam()};
  job.program = "VLMCONV";
  job.input = kYes;
  job.build = Build5x;
  job.reference = [&](const faults::FaultRun& clean) {
    after = Snapshot(clean.dir);
    EXPECT_EQ(Names(after), (std::vector<std::string>{"CONFIG.BB#", "LCALR#", "MESSAGE.BB#",
                                                       "NEWIN.DAT", "NEWIN.IX", "SECTION.BB#",
                                                       "STATS1.BB#", "SUMMARY.DAT", "SUMMARY.IX",
                                                       "USER.DAT", "USER.IX"}));
    for (const char* store : {"NEWIN", "SUMMARY", "USER"}) {
      EXPECT_TRUE(testsupport::StoreIsSound(clean.dir + "/" + store)) << store;
    }
  };
  job.check = [&](const faults::FaultRun& run) {
    const Files left = Snapshot(run.dir);
    if (run.result.exitCode == 0) {
      EXPECT_EQ(Differ(left, after), std::vector<std::string>{});
      return;
    }
    // Every 5.x file is as it was, or the conversion is whole: its mark
    // says so, or nothing of the 5.x base is left.
    const bool whole = left.count("VLMCONV.END") != 0 || left.count("SUMMARY.BB#") == 0;
    for (const auto& [name, bytes] : before) {
      SCOPED_TRACE(name);
      auto it = left.find(name);
      if (it != left.end() && it->second == bytes) continue;
      EXPECT_TRUE(whole) << "a 5.x file changed or gone before the conversion was whole";
      if (it != left.end() && after.count(name) != 0) {
        EXPECT_TRUE(it->second == after.at(name)) << "neither the 5.x nor the 6.0 " << name;
      }
    }
    // Once the cause is gone, running it again ends where a clean run does
    // (or finds the run was killed when it had just finished).
    testsupport::RunResult again = faults::RunClean("VLMCONV", {}, run.dir, kYes);
    const bool finished = again.output.find("holds a 6.0 installation") != std::string::npos;
    EXPECT_EQ(again.exitCode, finished ? 1 : 0) << again.output;
    EXPECT_EQ(Differ(WithoutReport(Snapshot(run.dir)), after), std::vector<std::string>{});
  };
  faults::SweepSize size = faults::Sweep(job);
  std::printf("VLMCONV, %s: %ld operations, %ld faulty runs\n", GetParam(), size.operations,
              size.runs);
}

INSTANTIATE_TEST_SUITE_P(EachFault, VlmconvFaults, ::testing::Values("eio", "enospc", "kill"));

TEST(VlmconvRerun, FindsNothingToConvert) {
  struct Case {
    const char* what;
    std::vector<std::string> remove;  // from a 5.x installation before the run
    bool convertFirst;                // a clean conversion first
    std::string line;
  };
  const Case cases[] = {
      {"a 6.0 installation", {}, true,
       "This directory holds a 6.0 installation (summary.dat and no SUMMARY.BB#): nothing to "
       "convert, nothing changed.\n"},
      {"a 5.x installation without its summaries", {"SUMMARY.BB#"}, false,
       "SUMMARY.BB# is missing: restore it from your backup of the 5.x files and run VLMCONV "
       "again.  Nothing was changed.\n"},
      {"a 5.x installation without its texts", {"MESSAGE.BB#"}, false,
       "MESSAGE.BB# is missing: restore it from your backup of the 5.x files and run VLMCONV "
       "again.  Nothing was changed.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir;
    Build5x(dir.path());
    for (const std::string& name : c.remove) std::remove((dir / name).c_str());
    if (c.convertFirst) {
      ASSERT_EQ(testsupport::RunProgram("VLMCONV", {}, dir.path(), {}, &kYes).exitCode, 0);
    }
    const Files files = Snapshot(dir.path());
    testsupport::RunResult r = testsupport::RunProgram("VLMCONV", {}, dir.path(), {}, &kYes);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.output, c.line);
    EXPECT_EQ(Differ(Snapshot(dir.path()), files), std::vector<std::string>{});
  }
}

}  // namespace
