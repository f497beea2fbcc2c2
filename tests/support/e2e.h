// Running the suite's programs as a sysop does: the real binary from
// build/bin, in a temporary BBS directory of its own, stdin closed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/fixture_files.h"

namespace testsupport {

// A fresh temporary directory, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct RunResult {
  int exitCode = -1;     // exit status, or 128 + signal number
  std::string output;    // standard output
  std::string errors;    // standard error (the programs keep it silent)
};

// Host path of a built program, e.g. ProgramPath("VLMFILE").
std::string ProgramPath(const std::string& name);

// Runs a program in directory `dir` with the given arguments (argv[0] is the
// program's name).  `environment` adds or replaces variables (VLM_DRIVE_D
// and the like).  Standard input is closed unless `input` is given, in which
// case it is fed to the program and then closed.
RunResult RunProgram(const std::string& name, const std::vector<std::string>& arguments,
                     const std::string& dir,
                     const std::map<std::string, std::string>& environment = {},
                     const std::string* input = nullptr);

// One program of RunTogether.
struct Launch {
  std::string name;
  std::vector<std::string> arguments;
  std::string dir;
  std::map<std::string, std::string> environment = {};
  std::optional<std::string> input = std::nullopt;  // standard input, else closed
};

// Starts the programs at the same moment (each waits at a common barrier
// until all are forked) and waits for all of them.
// Results in the order given.
std::vector<RunResult> RunTogether(const std::vector<Launch>& launches);

// Waits for the child `pid`: its exit status, 128 + the signal that ended
// it, or -1.
int WaitForExit(pid_t pid);

// The process holding the run lock of the BBS directory `dir`, read from the
// kernel's table of locks (so looking never takes the lock), or 0.
pid_t RunLockHolder(const std::string& dir);

// Starts `first`, stops it as soon as it holds the run lock, runs `second`
// to its end, then lets `first` go on: the second run meets the first at
// work.  Should the first end before it is seen holding the lock (a loaded
// machine may run it whole in one go), `*caught` is false and the second
// runs after it.  Results: first's, then second's.
std::pair<RunResult, RunResult> RunDuringFirst(const Launch& first, const Launch& second,
                                               bool* caught);

Bytes ReadBytes(const std::string& path);          // fails the test if missing
std::string ReadText(const std::string& path);
// Names in a directory, sorted (host names, as they are on disk).
std::vector<std::string> ListDir(const std::string& dir);

}  // namespace testsupport
