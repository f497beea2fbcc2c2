// Fault sweeps: a program's job run once to count its file operations,
// then once for every N with the Nth operation failing with EIO, the disk
// filling up there, or the process killed there (tests/faults/shim).  After
// each run the job's own check looks at what the program left.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/e2e.h"

namespace faults {

// One run of the job's program in a fresh BBS directory.
struct FaultRun {
  std::string mode;   // "eio", "enospc", "kill"; "count" for the clean run
  long at = 0;        // the operation hit (0: none)
  std::string dir;    // the BBS directory, canonical
  testsupport::RunResult result;
  bool killed() const { return result.exitCode == 128 + 9; }
};

struct SweepJob {
  std::string program;
  std::vector<std::string> arguments;
  std::string input;          // fed to standard input when not empty
  std::map<std::string, std::string> environment;
  // Builds the fixture in the (empty) BBS directory.
  std::function<void(const std::string& dir)> build;
  // Looks at the clean run's result (exit status, files): what "complete
  // in its new state" means for this job.
  std::function<void(const FaultRun& clean)> reference;
  // Looks at what a run hit by a fault left.
  std::function<void(const FaultRun& run)> check;
  // Modes to sweep; all three by default.
  std::vector<std::string> modes = {"eio", "enospc", "kill"};
};

struct SweepSize {
  long operations = 0;  // of the clean run
  long runs = 0;        // faulty runs made
};

// The clean run, then every faulty one.  A mode stops at its first run
// whose check failed, so that one fault is reported, not hundreds.  The
// clean run must exit 0 and break no flush rule.
//
// In a sanitizer build, where each run of a program costs several times
// as much, only every 8th operation is hit, from a different first one in
// each mode (eio from 1, enospc from 3 or so, kill from 6), so that the
// sanitizers watch every kind of stop at a small cost.  The variable
// VLM_FAULT_STRIDE sets the step for any build (1: every operation).
SweepSize Sweep(const SweepJob& job);

// The step between operations hit (VLM_FAULT_STRIDE, else the build's).
long SweepStride();
// The first operation hit in `mode` with that step: 1 for eio, then a
// third and two thirds of the step on for enospc and kill.
long SweepStart(const std::string& mode, long stride);

// Runs `program` in `dir` without faults, counting and auditing the flush
// rule; the lines of the audit come back in *audit when it is given.
testsupport::RunResult RunClean(const std::string& program,
                                const std::vector<std::string>& arguments,
                                const std::string& dir, const std::string& input = "",
                                const std::map<std::string, std::string>& environment = {},
                                std::vector<std::string>* audit = nullptr);

// A new temporary directory under its canonical name, kept by the caller.
std::string CanonicalTempDir(const testsupport::TempDir& dir);

// "eio at 17: exit 5" for traces.
std::string Describe(const FaultRun& run);

}  // namespace faults
