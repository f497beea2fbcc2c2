/*
 * Runs a program under a preloaded fault shim, first cleanly to count its file operations and then
 * once per chosen operation in each mode with that operation faulted. Each run gets a freshly
 * built directory and a zeroed state file, and the shim's counter is read back from that file
 * after the clean run. The environment built by FaultEnvironment tells the shim the directory,
 * state file, operation, mode and audit file. The job's reference sees the clean run and its check
 * sees each faulty one, and failures are counted so a sweep stops early.
 */
#include "tests/faults/sweep.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

namespace faults {
namespace {

namespace fs = std::filesystem;

// Mirrors the head of the shim's state file; only counter is read here.
struct Counter {
  long counter;
  int diskFull;
};

// A zeroed state file for the shim's shared counter.
void ResetState(const std::string& path) {
  std::string zeros(4096, '\0');
  testsupport::WriteText(path, zeros);
}

long ReadCounter(const std::string& path) {
  testsupport::Bytes b = testsupport::ReadBytes(path);
  // A file shorter than the struct gives -1, which fails Sweep's EXPECT_GT and ends the sweep
  // before any faulty run.
  if (b.size() < sizeof(Counter)) return -1;
  Counter c;
  std::copy(b.begin(), b.begin() + sizeof c, reinterpret_cast<uint8_t*>(&c));
  return c.counter;
}

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  // A missing audit file reads as no lines, the same as an empty audit.
  if (!testsupport::Exists(path)) return lines;
  std::istringstream in(testsupport::ReadText(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::map<std::string, std::string> FaultEnvironment(const std::string& dir,
                                                    const std::string& state, long at,
                                                    const std::string& mode,
                                                    const std::string& audit) {
  std::map<std::string, std::string> env;
  env["LD_PRELOAD"] = VLM_FAULT_SHIM;
  env["VLM_FAULT_DIR"] = dir;
  env["VLM_FAULT_STATE"] = state;
  env["VLM_FAULT_AT"] = std::to_string(at);
  env["VLM_FAULT_MODE"] = mode;
  env["VLM_FAULT_AUDIT"] = audit;
  // A sanitizer runtime wants to be loaded first; the shim carries none.
  const char* asan = getenv("ASAN_OPTIONS");
  // Appends with a colon only when ASAN_OPTIONS is already non-empty: "detect_leaks=1" becomes
  // "detect_leaks=1:verify_asan_link_order=0", while an unset or empty value gives just
  // "verify_asan_link_order=0".
  env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") +
                        (asan != nullptr && *asan ? ":" : "") + "verify_asan_link_order=0";
  return env;
}

testsupport::RunResult RunWith(const std::string& program, const std::vector<std::string>& arguments,
                               const std::string& dir, const std::string& input,
                               std::map<std::string, std::string> environment,
                               const std::map<std::string, std::string>& fault) {
  // Fault variables win over any job variable of the same name.
  for (const auto& [k, v] : fault) environment[k] = v;
  return testsupport::RunProgram(program, arguments, dir, environment,
                                 input.empty() ? nullptr : &input);
}

// A sanitizer's report ends a program with a status of its own, which a
// job's check could take for an orderly stop; it is a failure wherever it
// appears.
void ExpectNoSanitizerReport(const testsupport::RunResult& result) {
  for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"}) {
    EXPECT_EQ(result.errors.find(mark), std::string::npos) << "sanitizer report:\n"
                                                           << result.errors;
  }
}

int FailureCount() {
  // Counts the part results recorded so far in the current test; callers compare it before and
  // after a step to see whether that step added a failure.
  return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
}

}  // namespace

std::string CanonicalTempDir(const testsupport::TempDir& dir) {
  // Resolves symlinks and relative parts, so the program and the check both see the same absolute
  // path.
  return fs::canonical(dir.path()).string();
}

std::string Describe(const FaultRun& run) {
  std::ostringstream s;
  s << run.mode << " at operation " << run.at << ": exit " << run.result.exitCode
    << "\n--- output:\n" << run.result.output;
  return s.str();
}

testsupport::RunResult RunClean(const std::string& program,
                                const std::vector<std::string>& arguments,
                                const std::string& dir, const std::string& input,
                                const std::map<std::string, std::string>& environment,
                                std::vector<std::string>* audit) {
  testsupport::TempDir scratch;
  const std::string state = scratch / "state";
  const std::string auditFile = scratch / "audit";
  ResetState(state);
  testsupport::RunResult r = RunWith(program, arguments, dir, input, environment,
                                     FaultEnvironment(dir, state, 0, "count", auditFile));
  if (audit != nullptr) *audit = Lines(auditFile);
  ExpectNoSanitizerReport(r);
  return r;
}

long SweepStride() {
  const char* set = getenv("VLM_FAULT_STRIDE");
  if (set != nullptr && *set != 0) {
    char* end = nullptr;
    long stride = strtol(set, &end, 10);
    // Rejects trailing characters and values below 1, so "8x" or "0" fall back to the build's
    // default.
    if (*end == 0 && stride >= 1) return stride;
  }
  return VLM_FAULT_DEFAULT_STRIDE;
}

long SweepStart(const std::string& mode, long stride) {
  const long phase = mode == "enospc" ? 1 : mode == "kill" ? 2 : 0;
  // Multiplies before dividing. With stride 8, eio starts at 1, enospc at 1 + 8/3 = 3 and kill at
  // 1 + 16/3 = 6. With stride 1, every mode starts at 1.
  return 1 + phase * stride / 3;
}

SweepSize Sweep(const SweepJob& job) {
  SweepSize size;
  testsupport::TempDir scratch;
  const std::string state = scratch / "state";
  const std::string audit = scratch / "audit";

  {
    const int before = FailureCount();
    testsupport::TempDir bbs;
    FaultRun clean;
    clean.mode = "count";
    clean.dir = CanonicalTempDir(bbs);
    job.build(clean.dir);
    ResetState(state);
    clean.result = RunWith(job.program, job.arguments, clean.dir, job.input, job.environment,
                           FaultEnvironment(clean.dir, state, 0, "count", audit));
    size.operations = ReadCounter(state);
    ExpectNoSanitizerReport(clean.result);
    EXPECT_EQ(clean.result.exitCode, 0) << clean.result.output;
    EXPECT_EQ(Lines(audit), std::vector<std::string>{}) << "flush rule broken by the clean run";
    EXPECT_GT(size.operations, 0);
    if (job.reference) job.reference(clean);
    // A failed clean run leaves no reference to check against, so no faulty runs are made.
    if (FailureCount() > before) return size;
  }

  const long stride = SweepStride();
  for (const std::string& mode : job.modes) {
    for (long at = SweepStart(mode, stride); at <= size.operations; at += stride) {
      testsupport::TempDir bbs;
      FaultRun run;
      run.mode = mode;
      run.at = at;
      run.dir = CanonicalTempDir(bbs);
      job.build(run.dir);
      // Zeroing the state for each run restarts the shim's count, so at always counts from this
      // run's first operation.
      ResetState(state);
      run.result = RunWith(job.program, job.arguments, run.dir, job.input, job.environment,
                           FaultEnvironment(run.dir, state, at, mode, scratch / "ignored"));
      ++size.runs;
      SCOPED_TRACE(Describe(run));
      const int before = FailureCount();
      ExpectNoSanitizerReport(run.result);
      job.check(run);
      // Only the first failing run of a mode is reported; the loop then moves on to the next mode.
      if (FailureCount() > before) break;
    }
  }
  return size;
}

}  // namespace faults
