// A program killed, or meeting a full disk, at any file operation leaves an
// installation that VLMCHECK either finds sound or names repairs for, and
// doing what it names (running the programs, deleting or renaming the work
// files it names) makes the installation sound again, without a backup.
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/faults/sweep.h"
#include "tests/support/e2e.h"
#include "tests/support/legacy_fixtures.h"

namespace fs = std::filesystem;

namespace {

using testsupport::Bytes;
using testsupport::RunProgram;
using testsupport::RunResult;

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

// A sound installation made by the suite's programs: the 5.x sample
// converted by VLMCONV, its mail directory MAIL inside the BBS directory
// (CONFIG.BB# offset 214, counted string of capacity 80), its file areas'
// files there and described by VLMFILE, a nodelist compiled.
const std::string& Template() {
  static testsupport::TempDir dir;
  static bool made = false;
  if (!made) {
    made = true;
    const std::string bbs = dir.path();
    testsupport::WriteSample5x(bbs);
    const std::string yes = "YES\n";
    EXPECT_EQ(RunProgram("VLMCONV", {}, bbs, {}, &yes).exitCode, 0);
    Bytes config = testsupport::ReadBytes(bbs + "/CONFIG.BB#");
    testsupport::PutCountedString(config, 214, 80, "MAIL");
    testsupport::WriteBytes(bbs + "/CONFIG.BB#", config);
    for (const char* d : {"MAIL", "GAMES", "UTILS"}) fs::create_directories(bbs + "/" + d);
    testsupport::WriteText(bbs + "/GAMES/GAME.ZIP", "a game");
    testsupport::WriteText(bbs + "/UTILS/EDITOR.ARC", "an editor");
    testsupport::WriteText(bbs + "/UTILS/NEWTOOL.ZIP", "new");
    EXPECT_EQ(RunProgram("VLMFILE", {}, bbs).exitCode, 0);
    testsupport::WriteText(bbs + "/NODELIST.BBS",
                           "Zone 2 0 Europe Coordinator Sysop 300 XA\r\n"
                           "Host 5030 0 Network Host_Town Sysop 9600 XA\r\n"
                           "120 0 BBS Velmora_Board Jim_Smith 2400 XA\r\n");
    EXPECT_EQ(RunProgram("VLMNCOMP", {}, bbs).exitCode, 0);
    RunResult check = RunProgram("VLMCHECK", {}, bbs);
    EXPECT_EQ(check.exitCode, 0) << check.output;
  }
  return dir.path();
}

void CopyTemplate(const std::string& to) {
  fs::copy(Template(), to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// Does what one repair line says.  A line that asks for a backup fails the
// test: a stopped program must never need one.
void Follow(const std::string& dir, const std::string& line) {
  const std::string marker = ": to mend: ";
  std::string todo = line.substr(line.find(marker) + marker.size());
  ASSERT_EQ(todo.find("restore"), std::string::npos) << line;
  // Steps are separated by ", " and "; then "; each starts with its verb.
  std::vector<std::string> steps;
  size_t start = 0;
  while (start < todo.size()) {
    size_t comma = todo.find(", ", start);
    size_t then = todo.find("; then ", start);
    size_t end = std::min(comma, then);
    steps.push_back(todo.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + (end == comma ? 2 : 7);
  }
  for (std::string step : steps) {
    if (step.rfind("then ", 0) == 0) step = step.substr(5);
    if (!step.empty() && step.back() == '.') step.pop_back();
    std::vector<std::string> words;
    for (size_t i = 0; i < step.size();) {
      size_t j = step.find(' ', i);
      if (j == std::string::npos) j = step.size();
      words.push_back(step.substr(i, j - i));
      i = j + 1;
    }
    if (words.empty()) continue;
    if (words[0] == "delete" && words.size() >= 2) {
      fs::remove(dir + "/" + words[1]);
    } else if (words[0] == "rename" && words.size() >= 4) {
      const std::string& to = words[words.size() - 1];
      ASSERT_TRUE(fs::exists(dir + "/" + words[1])) << step;
      fs::remove(dir + "/" + to);
      fs::rename(dir + "/" + words[1], dir + "/" + to);
    } else if (words[0] == "run" && words.size() >= 2) {
      std::vector<std::string> args;
      if (words.size() >= 3 && words[2] == "-r") args.push_back("-r");
      RunResult r = RunProgram(words[1], args, dir);
      EXPECT_EQ(r.exitCode, 0) << "repair " << step << ":\n" << r.output;
    }
    // Explanations after the verb's object ("which rebuilds ...") are
    // skipped with the words they hold.
  }
}

void CheckAndMend(const faults::FaultRun& run) {
  RunResult check = RunProgram("VLMCHECK", {}, run.dir);
  if (check.exitCode == 0) return;
  ASSERT_EQ(check.exitCode, 1) << check.output;
  for (const std::string& line : Lines(check.output)) {
    if (line.find(": to mend: ") != std::string::npos) Follow(run.dir, line);
  }
  RunResult again = RunProgram("VLMCHECK", {}, run.dir);
  EXPECT_EQ(again.exitCode, 0) << "first check:\n" << check.output << "after the repairs:\n"
                               << again.output;
}

struct Stopped {
  const char* program;
  std::vector<std::string> arguments;
};

// The command line, as the test's listing shows the case.
void PrintTo(const Stopped& stopped, std::ostream* os) {
  *os << stopped.program;
  for (const std::string& a : stopped.arguments) *os << ' ' << a;
}

class CheckAfterStop : public ::testing::TestWithParam<Stopped> {};

TEST_P(CheckAfterStop, RepairsNamedMendWhatAStopLeaves) {
  faults::SweepJob job;
  job.program = GetParam().program;
  job.arguments = GetParam().arguments;
  // A crash and a full disk; a failing disk (eio) passes as well but adds
  // minutes, so it is left to the programs' own sweeps.
  job.modes = {"kill", "enospc"};
  job.build = CopyTemplate;
  job.reference = [](const faults::FaultRun& clean) {
    RunResult check = RunProgram("VLMCHECK", {}, clean.dir);
    EXPECT_EQ(check.exitCode, 0) << check.output;
  };
  job.check = CheckAndMend;
  faults::SweepSize size = faults::Sweep(job);
  std::printf("%s: %ld operations, %ld stopped runs checked\n", job.program.c_str(),
              size.operations, size.runs);
}

INSTANTIATE_TEST_SUITE_P(Programs, CheckAfterStop,
                         ::testing::Values(Stopped{"keyfill", {}}, Stopped{"VLMFILE", {}},
                                           Stopped{"VLMIMP", {"-r"}}, Stopped{"VLMNCOMP", {}}),
                         [](const ::testing::TestParamInfo<Stopped>& info) {
                           std::string name = info.param.program;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
