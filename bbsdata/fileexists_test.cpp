/*
 * Runs FileExists in a child process whose working directory is a temporary one, and prints one
 * digit per name checked.
 */
#include "bbsdata/text.h"

#include <sys/stat.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "tests/support/child.h"
#include "tests/support/e2e.h"

namespace bbs {
namespace {

TEST(FileExistsTest, OnlyFilesOpenableForReadAndWrite) {
  testsupport::TempDir dir;
  testsupport::WriteText(dir / "PLAIN.TXT", "x");
  testsupport::WriteText(dir / "lower.txt", "x");
  testsupport::WriteText(dir / "RDONLY.TXT", "x");
  // A read-only file exists but cannot be opened for writing, so it must report 0.
  ASSERT_EQ(chmod((dir / "RDONLY.TXT").c_str(), 0444), 0);
  ASSERT_EQ(mkdir((dir / "SUBDIR").c_str(), 0755), 0);
  testsupport::RunResult r = testsupport::RunInChild(
      [] {
        std::string got;
        // Expected "1100000": the plain file, then the lower-case file asked for in upper case,
        // both found; then the read-only file, the directory, the missing file, the path through a
        // missing directory and the empty name, all not found.
        for (const char* name : {"PLAIN.TXT", "LOWER.TXT", "RDONLY.TXT", "SUBDIR", "MISSING.TXT",
                                 "NODIR\\PLAIN.TXT", ""}) {
          got += FileExists(name) ? '1' : '0';
        }
        std::fputs(got.c_str(), stdout);
      },
      dir.path());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, "1100000");
}

}  // namespace
}  // namespace bbs
