// A FIFO under the name of a BBS file: every program stops with its error
// line for a file it cannot open, instead of waiting for ever for a writer,
// and leaves the directory as it was.  Should a program wait all the same,
// a helper opens the FIFO's other end after a few seconds and the test
// fails on the output instead of hanging.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/e2e.h"

namespace testsupport {
namespace {

TEST(Fifo, ProgramsStopWithTheirErrorLineInsteadOfWaiting) {
  struct Case {
    const char* program;
    std::vector<std::string> arguments;
    const char* fifo;
    const char* line;  // the start of a line of the output (or of lines)
  };
  const Case cases[] = {
      {"VLMIMP", {"-i"}, "CONFIG.BB#", "Error reading CONFIG.BB# - aborting!"},
      {"VLMFILE", {}, "SECTION.BB#",
       "Runtime error 5 at open SECTION.BB#.\nSECTION.BB# is not a regular file but a FIFO"},
      {"AREA-TAG", {"UTILS", "TOOLS"}, "NEWIN.DAT", "NEWIN.DAT is there but cannot be opened"},
      {"EXT-SWAP", {"ZIP", "ARC", "ALL"}, "NEWIN.DAT", "NEWIN.DAT is there but cannot be opened"},
      {"VLMCONV", {}, "CONFIG.BB#", "CONFIG.BB# is there but cannot be opened"},
      {"VLMNCOMP", {}, "NODELIST.BBS", "Couldn't find file 'NODELIST.BBS'"},
      {"keyfill", {}, "summary.dat", "summary.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    TempDir dir;
    const std::string fifo = dir / c.fifo;
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::vector<std::string> before = ListDir(dir.path());

    std::atomic<bool> done{false};
    std::thread helper([&] {
      for (int i = 0; i < 100 && !done; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      while (!done) {
        int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (reader >= 0) close(reader);
        if (writer >= 0) close(writer);
      }
    });
    const auto start = std::chrono::steady_clock::now();
    RunResult r = RunProgram(c.program, c.arguments, dir.path());
    const auto took = std::chrono::steady_clock::now() - start;
    done = true;
    helper.join();

    EXPECT_LT(took, std::chrono::seconds(5)) << "waited for the FIFO's other end";
    EXPECT_NE(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.output.find(std::string("\n") + c.line) != std::string::npos ||
                r.output.rfind(c.line, 0) == 0)
        << r.output;
    EXPECT_EQ(ListDir(dir.path()), before);
    struct stat st;
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }
}

}  // namespace
}  // namespace testsupport
