// Running a piece of the suite's own code in a child process, for the calls
// that end the program (run-time error reports, the active-node stop).
#pragma once

#include <functional>
#include <string>

#include "tests/support/e2e.h"

namespace testsupport {

// Forks; the child changes to `dir` (when not empty), runs `body` with its
// standard output captured and standard input closed, and exits 0 if body
// returns.  The result holds the exit code and what the child wrote.
RunResult RunInChild(const std::function<void()>& body, const std::string& dir = "");

}  // namespace testsupport
