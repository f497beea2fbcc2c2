#include "bbsdata/runerror.h"

#include <signal.h>
#include <sys/resource.h>

#include <functional>

#include <gtest/gtest.h>

#include "dos/dos.h"
#include "tests/support/child.h"
#include "tests/support/e2e.h"

namespace bbs {
namespace {

TEST(RuntimeErrorTest, ReportsTheFailingOperationAndExitsWithItsNumber) {
  struct Case {
    const char* what;
    std::function<void()> body;
    int code;
    const char* line;
  };
  const Case cases[] = {
      {"open missing", [] { CheckedOpen("SECTION.BB#", 2); }, 2,
       "Runtime error 2 at open SECTION.BB#.\n"},
      {"open in missing directory", [] { CheckedOpen("NODIR\\X.DAT", 0); }, 3,
       "Runtime error 3 at open NODIR\\X.DAT.\n"},
      {"open read-only for writing", [] { CheckedOpen("RDONLY.DAT", 2); }, 5,
       "Runtime error 5 at open RDONLY.DAT.\n"},
      {"short read",
       [] {
         int h = CheckedOpen("FOUR.DAT", 0);
         char buf[8];
         CheckedReadExact(h, buf, 4);
         CheckedReadExact(h, buf, 1);
       },
       100, "Runtime error 100 at read FOUR.DAT.\n"},
      {"short write",
       [] {
         signal(SIGXFSZ, SIG_IGN);
         struct rlimit limit = {6, 6};
         setrlimit(RLIMIT_FSIZE, &limit);
         int h = CheckedCreate("BIG.DAT");
         CheckedWrite(h, "0123456789", 10);
       },
       101, "Runtime error 101 at write BIG.DAT.\n"},
      {"rename onto existing", [] { CheckedRename("FOUR.DAT", "RDONLY.DAT"); }, 5,
       "Runtime error 5 at rename FOUR.DAT to RDONLY.DAT.\n"},
      {"delete missing", [] { CheckedDelete("NONE.DAT"); }, 2,
       "Runtime error 2 at erase NONE.DAT.\n"},
      {"earlier output comes first",
       [] {
         dos::Write("working");
         CheckedDelete("NONE.DAT");
       },
       2, "workingRuntime error 2 at erase NONE.DAT.\n"},
  };
  for (const Case& c : cases) {
    testsupport::TempDir dir;
    testsupport::WriteText(dir / "FOUR.DAT", "abcd");
    testsupport::WriteText(dir / "RDONLY.DAT", "x");
    chmod((dir / "RDONLY.DAT").c_str(), 0444);
    testsupport::RunResult r = testsupport::RunInChild(c.body, dir.path());
    EXPECT_EQ(r.exitCode, c.code) << c.what;
    EXPECT_EQ(r.output, c.line) << c.what;
  }
}

TEST(RuntimeErrorTest, CheckedCallsThatSucceedCarryOn) {
  testsupport::TempDir dir;
  testsupport::RunResult r = testsupport::RunInChild(
      [] {
        int h = CheckedCreate("NEW.DAT");
        CheckedWrite(h, "hello", 5);
        EXPECT_EQ(CheckedFileSize(h), 5);
        EXPECT_EQ(CheckedSeek(h, 1, 0), 1);
        char buf[8] = {};
        EXPECT_EQ(CheckedRead(h, buf, 8), 4u);
        CheckedClose(h);
        CheckedRename("NEW.DAT", "OLD.DAT");
        dos::Write("done");
        dos::Flush();
      },
      dir.path());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, "done");
  EXPECT_EQ(testsupport::ReadText(dir / "OLD.DAT"), "hello");
}

}  // namespace
}  // namespace bbs
