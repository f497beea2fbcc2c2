/*
 * Checks the memory budget, the clock and the starting of programs. The budget tests take, fail to
 * take, return and lower memory and watch the free amount. Now() is compared with the local time
 * of the same second. ExecReplace runs a script in a forked child whose output goes to a pipe, and
 * RunFirstAndWait passes over programs that cannot start.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "dos/dos.h"
#include "dos/test_helpers.h"

namespace dos {
namespace {

TEST(MemoryTest, BudgetIsTakenAndReturned) {
  SetMemoryBudget(kInitialMemory);
  EXPECT_EQ(FreeMemory(), 600000u);
  EXPECT_EQ(LargestFreeBlock(), 600000u);
  EXPECT_TRUE(TakeMemory(100000));
  EXPECT_EQ(FreeMemory(), 500000u);
  EXPECT_FALSE(TakeMemory(500001));  // nothing is taken on failure
  EXPECT_EQ(FreeMemory(), 500000u);
  EXPECT_TRUE(TakeMemory(500000));
  EXPECT_EQ(FreeMemory(), 0u);
  // Returning the full 600000 after taking 100000 and then 500000 brings free memory back to the
  // whole budget.
  ReturnMemory(600000);
  EXPECT_EQ(FreeMemory(), 600000u);

  // A lowered budget: what is taken stays taken.
  EXPECT_TRUE(TakeMemory(30000));
  // 30000 is already taken under a budget of 20000, so free memory stays at 0 and never goes
  // negative; returning the 30000 leaves exactly 20000 free.
  SetMemoryBudget(20000);
  EXPECT_EQ(FreeMemory(), 0u);
  EXPECT_FALSE(TakeMemory(1));
  ReturnMemory(30000);
  EXPECT_EQ(FreeMemory(), 20000u);
  SetMemoryBudget(kInitialMemory);
}

TEST(ClockTest, NowIsTheLocalCalendar) {
  time_t before = time(nullptr);
  DateTime d = Now();
  time_t after = time(nullptr);
  struct tm t;
  localtime_r(&before, &t);
  // The fields match only when both time() calls fell in the same second, so a change of second
  // skips the test instead of failing it.
  if (before != after) GTEST_SKIP() << "the second changed during the test";
  EXPECT_EQ(d.year, t.tm_year + 1900);
  EXPECT_EQ(d.month, t.tm_mon + 1);
  EXPECT_EQ(d.day, t.tm_mday);
  EXPECT_EQ(d.hour, t.tm_hour);
  EXPECT_EQ(d.minute, t.tm_min);
  EXPECT_EQ(d.second, t.tm_sec);
  EXPECT_EQ(d.dayOfWeek, t.tm_wday);
}

using ProgramTest = testing::DosTest;

TEST_F(ProgramTest, ExecReplaceRunsTheProgramWithItsArgumentsAfterOurOutput) {
  EXPECT_EQ(ProgramPath().substr(ProgramPath().rfind('/') + 1), "dos_tests");

  Put("args.sh", "#!/bin/sh\necho \"$0|$1|$2|$VLM_EXEC_MARK\"\n");
  chmod(At("args.sh").c_str(), 0755);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  // Flushing first keeps bytes buffered here from being copied into the child and reaching the
  // pipe before "before ".
  fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    dup2(out[1], 1);
    setenv("VLM_EXEC_MARK", "same-env", 1);
    SetConsoleTerminal(false);
    Write("before ");  // must come out first
    // "a b" stays one argument and "" stays an empty one.
    int rc = ExecReplace(At("args.sh"), {"keyfill", "a b", ""});
    _exit(100 + rc);
  }
  // The parent closes its own write end so that read sees end of file once the script exits.
  close(out[1]);
  std::string got;
  char buffer[256];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // A shell script sees its own path as $0; the rest is as given.
  EXPECT_EQ(got, "before " + At("args.sh") + "|a b||same-env\n");

  EXPECT_EQ(ExecReplace(At("missing"), {"keyfill"}), kFileNotFound);
  Put("plain", "");
  chmod(At("plain").c_str(), 0644);
  EXPECT_EQ(ExecReplace(At("plain"), {"keyfill"}), kAccessDenied);
}

TEST(RunFirstAndWaitTest, RunsTheFirstProgramThatStartsAndGivesItsStatus) {
  // A missing program is passed over; the next one's exit status comes back.
  EXPECT_EQ(RunFirstAndWait({"/nonexistent/keyfill", "/bin/sh"}, {"sh", "-c", "exit 3"}), 3);
  // When no program starts, the child's _exit(255) is the status returned, and an empty list gives
  // the same.
  EXPECT_EQ(RunFirstAndWait({"/nonexistent/a", "/nonexistent/b"}, {"a"}), 255);
  EXPECT_EQ(RunFirstAndWait({}, {"a"}), 255);
}

}  // namespace
}  // namespace dos
