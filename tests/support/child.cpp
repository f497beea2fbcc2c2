/*
 * Runs a callback in a forked child whose stdout goes into a pipe; the parent reads the pipe to
 * end of file, then reaps the child for its exit code.
 */
#include "tests/support/child.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <gtest/gtest.h>

namespace testsupport {

RunResult RunInChild(const std::function<void()>& body, const std::string& dir) {
  RunResult result;
  int out[2];
  if (pipe(out) != 0) {
    ADD_FAILURE() << "pipe failed";
    return result;
  }
  // Flushing first keeps buffered output from being written by both processes after the fork.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    close(0);
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
    body();
    std::fflush(nullptr);
    _exit(0);
  }
  close(out[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) result.output.append(buf, static_cast<size_t>(n));
  close(out[0]);
  result.exitCode = WaitForExit(pid);
  return result;
}

}  // namespace testsupport
