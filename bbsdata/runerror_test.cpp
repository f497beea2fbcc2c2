/*
 * Runs each Checked* failure in a child process and checks its exit code and its exact console
 * output, the report line and the plain-words line after it. Every case gets a fresh temporary
 * directory holding a four-byte file, a read-only file and a FIFO, so each body can fail on a
 * named file. A second test asks RuntimeErrorExplanation about every listed code and operation. A
 * third shows that calls that succeed let the program reach its own output and exit code 0.
 */
#include "bbsdata/runerror.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <functional>

#include <gtest/gtest.h>

#include "dos/dos.h"
#include "tests/support/child.h"
#include "tests/support/e2e.h"

namespace bbs {
namespace {

// BIG.DAT's first ten bytes wait behind the program when the disk fills
// up at six: they meet it only when they go.
int TenBytesGatheredOnASixByteDisk() {
  // With SIGXFSZ ignored, a write past the file-size limit comes back short instead of killing the
  // child by signal.
  signal(SIGXFSZ, SIG_IGN);
  // Started before the create, so the ten bytes below are held back and are still waiting when the
  // limit drops.
  dos::BeginWriteBehind();
  int h = CheckedCreate("BIG.DAT");
  CheckedWrite(h, "0123456789", 10);
  // The six-byte limit is set only after the write, so it is the held-back bytes, not the write
  // call, that meet it.
  struct rlimit limit = {6, 6};
  setrlimit(RLIMIT_FSIZE, &limit);
  return h;
}

// Each case runs in its own child because a failing Checked* call exits the whole process.
TEST(RuntimeErrorTest, ReportsTheFailingOperationAndExitsWithItsNumber) {
  struct Case {
    const char* what;
    std::function<void()> body;
    int code;
    const char* line;
  };
  const Case cases[] = {
      {"open missing", [] { CheckedOpen("SECTION.BB#", 2); }, 2,
       "Runtime error 2 at open SECTION.BB#.\n"
       "SECTION.BB# does not exist: run the program in the BBS directory, and restore the file "
       "from your backup if it was lost.\n"},
      {"open in missing directory", [] { CheckedOpen("NODIR\\X.DAT", 0); }, 3,
       "Runtime error 3 at open NODIR\\X.DAT.\n"
       "A directory on the way to NODIR\\X.DAT does not exist: run the program in the BBS "
       "directory and check the directory names in the BBS's configuration.\n"},
      {"open read-only for writing", [] { CheckedOpen("RDONLY.DAT", 2); }, 5,
       "Runtime error 5 at open RDONLY.DAT.\n"
       "Access denied to RDONLY.DAT: it is read-only, a directory, or not yours; check the "
       "file's permissions and owner.\n"},
      {"open a FIFO", [] { CheckedOpen("PIPE.DAT", 0); }, 5,
       "Runtime error 5 at open PIPE.DAT.\n"
       "PIPE.DAT is not a regular file but a FIFO (named pipe): the programs read and write "
       "only plain files; put the real file in its place.\n"},
      {"open a device", [] { CheckedOpen("\\dev\\null", 2); }, 5,
       "Runtime error 5 at open \\dev\\null.\n"
       "\\dev\\null is not a regular file but a device: the programs read and write only "
       "plain files; put the real file in its place.\n"},
      {"unmapped drive", [] { CheckedOpen("q:\\BBS\\X.DAT", 0); }, 15,
       "Runtime error 15 at open q:\\BBS\\X.DAT.\n"
       "Drive Q: is not mapped: set VLM_DRIVE_Q to the directory it stands for.\n"},
      {"short read",
       [] {
         // The first read takes all four bytes of "abcd"; the second gets 0 of 1 and so reports
         // error 100.
         int h = CheckedOpen("FOUR.DAT", 0);
         char buf[8];
         CheckedReadExact(h, buf, 4);
         CheckedReadExact(h, buf, 1);
       },
       100,
       "Runtime error 100 at read FOUR.DAT.\n"
       "FOUR.DAT ends before the data the program expected: it was cut short or is damaged; "
       "restore it from your backup or check it with VLMCHECK.\n"},
      {"short write",
       [] {
         // Here the limit comes before the create, so the ten-byte write stores only six and
         // reports 101 at once.
         signal(SIGXFSZ, SIG_IGN);
         struct rlimit limit = {6, 6};
         setrlimit(RLIMIT_FSIZE, &limit);
         int h = CheckedCreate("BIG.DAT");
         CheckedWrite(h, "0123456789", 10);
       },
       101,
       "Runtime error 101 at write BIG.DAT.\n"
       "The disk is full (or your disk quota is used up) while writing BIG.DAT: free some space "
       "and run the program again.\n"},
      // Bytes gathered behind the program's writes meet the full disk only
      // when they go: at a later write as a short write, at the close as a
      // close that could not write the file's end.
      {"full disk at a later write",
       [] {
         int h = TenBytesGatheredOnASixByteDisk();
         // The one-byte write is where the held-back bytes surface, reported as a short write on
         // BIG.DAT.
         CheckedSeek(h, 0, 0);
         CheckedWrite(h, "X", 1);
       },
       101,
       "Runtime error 101 at write BIG.DAT.\n"
       "The disk is full (or your disk quota is used up) while writing BIG.DAT: free some space "
       "and run the program again.\n"},
      {"full disk at the close",
       [] {
         // At the close the held-back end of the file cannot be written: DOS error 5 with the "end
         // of" wording, not 101.
         int h = TenBytesGatheredOnASixByteDisk();
         CheckedClose(h);
       },
       5,
       "Runtime error 5 at close BIG.DAT.\n"
       "The disk is full (or your disk quota is used up) while writing the end of BIG.DAT: free "
       "some space and run the program again.\n"},
      {"rename onto existing", [] { CheckedRename("FOUR.DAT", "RDONLY.DAT"); }, 5,
       "Runtime error 5 at rename FOUR.DAT to RDONLY.DAT.\n"
       "FOUR.DAT cannot be renamed: the new name is taken already, or the directory is "
       "read-only or not yours; check the directory's permissions and owner.\n"},
      {"delete missing", [] { CheckedDelete("NONE.DAT"); }, 2,
       "Runtime error 2 at erase NONE.DAT.\n"
       "NONE.DAT does not exist: run the program in the BBS directory, and restore the file "
       "from your backup if it was lost.\n"},
      {"earlier output comes first",
       [] {
         // Console output written before the failure must appear ahead of the report, since
         // RuntimeError flushes the console before it exits.
         dos::Write("working");
         CheckedDelete("NONE.DAT");
       },
       2,
       "workingRuntime error 2 at erase NONE.DAT.\n"
       "NONE.DAT does not exist: run the program in the BBS directory, and restore the file "
       "from your backup if it was lost.\n"},
  };
  for (const Case& c : cases) {
    testsupport::TempDir dir;
    testsupport::WriteText(dir / "FOUR.DAT", "abcd");
    testsupport::WriteText(dir / "RDONLY.DAT", "x");
    // Mode 0444 makes an open for writing (mode 2) fail with 5.
    chmod((dir / "RDONLY.DAT").c_str(), 0444);
    mkfifo((dir / "PIPE.DAT").c_str(), 0644);
    // The body runs with the temporary directory as its working directory, so the bare names above
    // resolve there.
    testsupport::RunResult r = testsupport::RunInChild(c.body, dir.path());
    EXPECT_EQ(r.exitCode, c.code) << c.what;
    EXPECT_EQ(r.output, c.line) << c.what;
  }
}

// Every error the programs can meet gets a sentence of its own that names
// the file, never the catch-all one; a report about a handle whose name is
// unknown still reads as a sentence.
TEST(RuntimeErrorTest, EveryKnownErrorIsExplainedInPlainWords) {
  // 9999 is not in the list below, so this is the catch-all text.
  const std::string fallback = RuntimeErrorExplanation(9999, "open", "X.DAT");
  const int codes[] = {1,   2,   3,   4,   5,   6,   12,  15,  17,  31,  33,  100, 101,
                       102, 103, 104, 105, 106, 150, 151, 152, 153, 154, 155, 156, 157,
                       158, 159, 160, 161, 162};
  for (int code : codes) {
    for (const char* operation : {"open", "create", "read", "write", "rename", "erase"}) {
      // The file text has the shape of a rename report: a rename's explanation must name X.DAT but
      // never Y.DAT.
      const std::string text = RuntimeErrorExplanation(code, operation, "X.DAT to Y.DAT");
      SCOPED_TRACE(std::to_string(code) + " " + operation + ": " + text);
      // Code 159 is the only listed code whose text may equal the catch-all.
      if (code != 159) {
        EXPECT_NE(text, RuntimeErrorExplanation(9999, operation, "X.DAT to Y.DAT"));
      }
      // Code 4 is the only listed code whose text need not name the file.
      if (code != 4) {
        EXPECT_NE(text.find("X.DAT"), std::string::npos);
      }
      if (std::string(operation) == "rename") {
        EXPECT_EQ(text.find("Y.DAT"), std::string::npos) << "a rename speaks of its source";
      }
      EXPECT_EQ(text.back(), '.');
    }
  }
  // With no file name the text still opens as a sentence, "The file does not exist".
  EXPECT_EQ(RuntimeErrorExplanation(2, "read", "").rfind("The file does not exist", 0), 0u);
  EXPECT_NE(fallback.find("X.DAT"), std::string::npos);
}

TEST(RuntimeErrorTest, CheckedCallsThatSucceedCarryOn) {
  testsupport::TempDir dir;
  testsupport::RunResult r = testsupport::RunInChild(
      [] {
        int h = CheckedCreate("NEW.DAT");
        CheckedWrite(h, "hello", 5);
        EXPECT_EQ(CheckedFileSize(h), 5);
        // The seek returns the new position, 1 from the start.
        EXPECT_EQ(CheckedSeek(h, 1, 0), 1);
        char buf[8] = {};
        // Reading up to 8 bytes from position 1 of "hello" returns the 4 that remain.
        EXPECT_EQ(CheckedRead(h, buf, 8), 4u);
        CheckedClose(h);
        CheckedRename("NEW.DAT", "OLD.DAT");
        dos::Write("done");
        // Flushed by hand here; the failure cases rely on RuntimeError to flush.
        dos::Flush();
      },
      dir.path());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, "done");
  EXPECT_EQ(testsupport::ReadText(dir / "OLD.DAT"), "hello");
}

}  // namespace
}  // namespace bbs
