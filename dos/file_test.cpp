#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "dos/dos.h"
#include "dos/test_helpers.h"

namespace dos {
namespace {

using FileTest = testing::DosTest;

std::string ReadAll(int handle) {
  std::string out;
  char buffer[7];  // small on purpose: several reads
  size_t got = 0;
  do {
    EXPECT_EQ(Read(handle, buffer, sizeof buffer, &got), kOk);
    out.append(buffer, got);
  } while (got > 0);
  return out;
}

TEST_F(FileTest, CreateWriteSeekReadTruncate) {
  int h = -1;
  ASSERT_EQ(Create("NEWIN.DAT", &h), kOk);
  EXPECT_GE(h, 0);
  size_t wrote = 0;
  ASSERT_EQ(Write(h, "0123456789", 10, &wrote), kOk);
  EXPECT_EQ(wrote, 10u);
  int64_t pos = -1, size = -1;
  ASSERT_EQ(Seek(h, 4, 0, &pos), kOk);
  EXPECT_EQ(pos, 4);
  ASSERT_EQ(Seek(h, 2, 1, &pos), kOk);
  EXPECT_EQ(pos, 6);
  ASSERT_EQ(Seek(h, -1, 2, &pos), kOk);
  EXPECT_EQ(pos, 9);
  EXPECT_EQ(Seek(h, 0, 3, &pos), kInvalidFunction);
  EXPECT_EQ(Seek(h, -20, 1, &pos), kInvalidFunction);
  ASSERT_EQ(Seek(h, 3, 0, &pos), kOk);
  char four[4];
  size_t got = 0;
  ASSERT_EQ(Read(h, four, 4, &got), kOk);
  EXPECT_EQ(std::string(four, got), "3456");
  // A write of nothing cuts the file at the current position.
  ASSERT_EQ(Write(h, "", 0, &wrote), kOk);
  ASSERT_EQ(FileSize(h, &size), kOk);
  EXPECT_EQ(size, 7);
  ASSERT_EQ(Close(h), kOk);
  EXPECT_EQ(Get("NEWIN.DAT"), "0123456");
  EXPECT_EQ(Close(h), kInvalidHandle);

  // Create over an existing file truncates it.
  ASSERT_EQ(Create("newin.dat", &h), kOk);
  ASSERT_EQ(FileSize(h, &size), kOk);
  EXPECT_EQ(size, 0);
  ASSERT_EQ(Close(h), kOk);
  EXPECT_EQ(List(), std::vector<std::string>{"NEWIN.DAT"});
}

TEST_F(FileTest, OpenModesAndTheirErrors) {
  Put("data.bin", "abcdef");
  MakeDir("Dir");
  int h = -1;

  // Read-only handle: reads, refuses writes; write-only refuses reads.
  ASSERT_EQ(Open("DATA.BIN", 0x40, &h), kOk);  // sharing bits are ignored
  size_t n = 0;
  EXPECT_EQ(Write(h, "x", 1, &n), kAccessDenied);
  EXPECT_EQ(ReadAll(h), "abcdef");
  ASSERT_EQ(Close(h), kOk);
  ASSERT_EQ(Open("Data.Bin", 1, &h), kOk);
  char c;
  EXPECT_EQ(Read(h, &c, 1, &n), kAccessDenied);
  ASSERT_EQ(Write(h, "XY", 2, &n), kOk);
  ASSERT_EQ(Close(h), kOk);
  ASSERT_EQ(Open("data.bin", 2, &h), kOk);
  EXPECT_EQ(ReadAll(h), "XYcdef");
  ASSERT_EQ(Close(h), kOk);

  struct Case {
    const char* path;
    uint8_t mode;
    int rc;
  } cases[] = {
      {"DATA.BIN", 3, kInvalidAccess},     {"DATA.BIN", 7, kInvalidAccess},
      {"MISSING.DAT", 0, kFileNotFound},   {"NODIR\\DATA.BIN", 0, kPathNotFound},
      {"DIR", 0, kAccessDenied},           {"dir", 2, kAccessDenied},
      {"", 0, kFileNotFound},              {"DATA.BIN\\X", 0, kPathNotFound},
  };
  for (const Case& k : cases) {
    int handle = -1;
    EXPECT_EQ(Open(k.path, k.mode, &handle), k.rc) << k.path << " mode " << int(k.mode);
  }
  EXPECT_EQ(Create("NODIR\\NEW.DAT", &h), kPathNotFound);
  EXPECT_EQ(Create("DIR", &h), kAccessDenied);
  size_t got;
  EXPECT_EQ(Read(-1, &c, 1, &got), kInvalidHandle);
  EXPECT_EQ(Write(9999, &c, 1, &got), kInvalidHandle);
}

// A FIFO under a file's name is no file: every mode is refused at once,
// as for a directory, instead of waiting for the other end.  Should an
// open wait all the same, a helper opens the other end after a while and
// the test fails instead of hanging.
TEST_F(FileTest, AFifoIsRefusedWithoutWaiting) {
  const std::string fifo = At("PIPE.DAT");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  pid_t helper = fork();
  ASSERT_GE(helper, 0);
  if (helper == 0) {
    sleep(3);
    for (int round = 0; round < 600; ++round) {
      int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
      int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      usleep(100000);
      if (reader >= 0) close(reader);
      if (writer >= 0) close(writer);
    }
    _exit(0);
  }
  for (uint8_t mode : {0, 1, 2}) {
    int h = -1;
    EXPECT_EQ(Open("pipe.dat", mode, &h), kAccessDenied) << "mode " << int(mode);
    if (h >= 0) Close(h);
  }
  kill(helper, SIGKILL);
  waitpid(helper, nullptr, 0);
  // Create puts a file of its own in its place.
  int h = -1;
  ASSERT_EQ(Create("PIPE.DAT", &h), kOk);
  ASSERT_EQ(Close(h), kOk);
  struct stat st;
  ASSERT_EQ(stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

// Root could write the file on the host; DOS refuses a read-only file to
// everyone, so this holds whoever runs the test.
TEST_F(FileTest, ReadOnlyMeansNoWriteBit) {
  Put("RO.DAT", "keep");
  ASSERT_EQ(chmod(At("RO.DAT").c_str(), 0444), 0);
  uint8_t attributes = 0;
  ASSERT_EQ(GetAttributes("ro.dat", &attributes), kOk);
  EXPECT_EQ(attributes, kAttrReadOnly | kAttrArchive);
  int h = -1;
  EXPECT_EQ(Open("RO.DAT", 1, &h), kAccessDenied);
  EXPECT_EQ(Open("RO.DAT", 2, &h), kAccessDenied);
  EXPECT_EQ(Create("ro.dat", &h), kAccessDenied);
  EXPECT_EQ(Delete("RO.DAT"), kAccessDenied);
  ASSERT_EQ(Open("RO.DAT", 0, &h), kOk);
  EXPECT_EQ(ReadAll(h), "keep");
  Close(h);
  EXPECT_EQ(Get("RO.DAT"), "keep");

  // One write bit, even the group's, makes the file writable for DOS.
  ASSERT_EQ(chmod(At("RO.DAT").c_str(), 0464), 0);
  ASSERT_EQ(GetAttributes("RO.DAT", &attributes), kOk);
  EXPECT_EQ(attributes, kAttrArchive);

  MakeDir("Sub");
  ASSERT_EQ(GetAttributes("SUB", &attributes), kOk);
  EXPECT_EQ(attributes, kAttrDirectory);
  EXPECT_EQ(GetAttributes("NONE", &attributes), kFileNotFound);
  EXPECT_EQ(GetAttributes("NONE\\X", &attributes), kPathNotFound);
}

TEST_F(FileTest, CreatingOverAnotherCaseKeepsTheName) {
  Put("summary.dat", "old contents");
  int h = -1;
  ASSERT_EQ(Create("SUMMARY.DAT", &h), kOk);
  size_t n;
  ASSERT_EQ(Write(h, "new", 3, &n), kOk);
  Close(h);
  EXPECT_EQ(List(), std::vector<std::string>{"summary.dat"});
  EXPECT_EQ(Get("summary.dat"), "new");
  // A new name keeps the letters the program gives.
  ASSERT_EQ(Create("NewIn.Bak", &h), kOk);
  Close(h);
  EXPECT_EQ(List(), (std::vector<std::string>{"NewIn.Bak", "summary.dat"}));
}

TEST_F(FileTest, RenameNeverReplaces) {
  Put("newin.dat", "data");
  Put("NEWIN.BAK", "backup");
  MakeDir("Sub");
  EXPECT_EQ(Rename("NEWIN.DAT", "NEWIN.BAK"), kAccessDenied);
  EXPECT_EQ(Rename("NEWIN.DAT", "newin.bak"), kAccessDenied);  // case-blind target
  EXPECT_EQ(Rename("NEWIN.DAT", "Newin.Dat"), kAccessDenied);  // itself
  EXPECT_EQ(Rename("NEWIN.DAT", "SUB"), kAccessDenied);
  EXPECT_EQ(Get("NEWIN.BAK"), "backup");
  EXPECT_EQ(Rename("GONE.DAT", "X.DAT"), kFileNotFound);
  EXPECT_EQ(Rename("NEWIN.DAT", "NODIR\\X.DAT"), kPathNotFound);

  EXPECT_EQ(Rename("NEWIN.DAT", "SUB\\OLD.BB#"), kOk);
  EXPECT_EQ(Get("Sub/OLD.BB#"), "data");
  EXPECT_EQ(Rename("sub", "Other"), kOk);  // directories rename too
  EXPECT_EQ(List(), (std::vector<std::string>{"NEWIN.BAK", "Other"}));
}

TEST_F(FileTest, RenameStaysOnItsDrive) {
  MakeDir("d");
  MakeDir("e");
  Put("d/A.DAT", "x");
  setenv("VLM_DRIVE_D", At("d").c_str(), 1);
  setenv("VLM_DRIVE_E", At("e").c_str(), 1);
  ASSERT_EQ(chdir(At("d").c_str()), 0);
  EXPECT_EQ(Rename("A.DAT", "E:\\A.DAT"), kNotSameDevice);
  EXPECT_EQ(Rename("D:\\A.DAT", "E:\\A.DAT"), kNotSameDevice);
  EXPECT_EQ(Rename("A.DAT", "d:\\B.DAT"), kOk);  // the current drive named or not
  EXPECT_EQ(Get("d/B.DAT"), "x");
  ASSERT_EQ(rename(At("d/B.DAT").c_str(), At("e/B.DAT").c_str()), 0);
  EXPECT_EQ(Rename("E:\\B.DAT", "e:C.DAT"), kOk);
  EXPECT_EQ(Get("e/C.DAT"), "x");
}

TEST_F(FileTest, RenameAcrossFileSystemsIsNotSameDevice) {
  struct stat a, b;
  if (stat("/dev/shm", &b) != 0 || stat(dir_.c_str(), &a) != 0 || a.st_dev == b.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  Put("MOVE.ME", "x");
  std::string target = "/dev/shm/vlmdos-" + std::to_string(getpid());
  EXPECT_EQ(Rename("MOVE.ME", target), kNotSameDevice);
  unlink(target.c_str());
  EXPECT_EQ(Get("MOVE.ME"), "x");
}

TEST_F(FileTest, DeleteAndDuplicate) {
  Put("Work.$$$", "abc");
  MakeDir("DIR");
  EXPECT_EQ(Delete("WORK.$$$"), kOk);
  EXPECT_EQ(Delete("WORK.$$$"), kFileNotFound);
  EXPECT_EQ(Delete("NODIR\\WORK.$$$"), kPathNotFound);
  EXPECT_EQ(Delete("DIR"), kAccessDenied);

  Put("A.DAT", "abcdef");
  int h = -1, d = -1;
  ASSERT_EQ(Open("A.DAT", 0, &h), kOk);
  ASSERT_EQ(Duplicate(h, &d), kOk);
  EXPECT_NE(d, h);
  // A duplicate shares the position; closing one leaves the other open.
  char c;
  size_t got;
  ASSERT_EQ(Read(h, &c, 1, &got), kOk);
  ASSERT_EQ(Close(h), kOk);
  ASSERT_EQ(Read(d, &c, 1, &got), kOk);
  EXPECT_EQ(c, 'b');
  ASSERT_EQ(Close(d), kOk);
  EXPECT_EQ(Duplicate(d, &h), kInvalidHandle);
}

// A scratch file has no name anywhere: the temporary directory stays
// empty while it is written and read back, and closing it leaves nothing.
TEST_F(FileTest, ScratchFileLeavesNoName) {
  MakeDir("TMP");
  const char* old = getenv("TMPDIR");
  const std::string kept = old != nullptr ? old : "";
  setenv("TMPDIR", At("TMP").c_str(), 1);
  int h = -1;
  ASSERT_EQ(CreateScratch(&h), kOk);
  EXPECT_GE(h, 5);
  size_t wrote = 0;
  ASSERT_EQ(Write(h, "0123456789", 10, &wrote), kOk);
  EXPECT_EQ(wrote, 10u);
  EXPECT_EQ(List("TMP"), std::vector<std::string>{});
  ASSERT_EQ(Seek(h, 2, 0, nullptr), kOk);
  EXPECT_EQ(ReadAll(h), "23456789");
  ASSERT_EQ(Close(h), kOk);
  EXPECT_EQ(List("TMP"), std::vector<std::string>{});
  // A directory that is not there: the DOS error of the host's.
  setenv("TMPDIR", At("NONE").c_str(), 1);
  EXPECT_NE(CreateScratch(&h), kOk);
  if (old != nullptr) {
    setenv("TMPDIR", kept.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

TEST_F(FileTest, FileHandlesAreNeverStandardHandles) {
  Put("A.DAT", "x");
  // Started with standard input closed: the host would hand out 0 next.
  pid_t pid = fork();
  if (pid == 0) {
    close(0);
    int a = -1, b = -1, c = -1;
    bool ok = Open("A.DAT", 0, &a) == kOk && Create("B.DAT", &b) == kOk &&
              Duplicate(a, &c) == kOk && a >= 5 && b >= 5 && c >= 5 &&
              fcntl(0, F_GETFD) < 0 &&  // standard input is still closed
              (fcntl(a, F_GETFD) & FD_CLOEXEC) != 0 && (fcntl(b, F_GETFD) & FD_CLOEXEC) != 0 &&
              (fcntl(c, F_GETFD) & FD_CLOEXEC) != 0;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(FileTest, LocksExcludeOtherHandlesOfTheSameProcess) {
  Put("NEWIN.DIA", std::string(64, '\0'));
  int a = -1, b = -1;
  ASSERT_EQ(Open("NEWIN.DIA", 2, &a), kOk);
  ASSERT_EQ(Open("NEWIN.DIA", 2, &b), kOk);
  ASSERT_EQ(Lock(a, 10, 5), kOk);
  EXPECT_EQ(Lock(b, 10, 5), kLockViolation);
  EXPECT_EQ(Lock(b, 14, 1), kLockViolation);  // overlapping
  EXPECT_EQ(Lock(b, 15, 1), kOk);             // next to it
  EXPECT_EQ(Lock(a, 15, 1), kLockViolation);
  ASSERT_EQ(Unlock(a, 10, 5), kOk);
  EXPECT_EQ(Lock(b, 10, 5), kOk);
  ASSERT_EQ(Unlock(b, 10, 6), kOk);
  EXPECT_EQ(Lock(a, 10, 6), kOk);

  // Another process sees the locks too.
  pid_t pid = fork();
  if (pid == 0) {
    int c = -1;
    int rc = Open("NEWIN.DIA", 2, &c);
    if (rc == kOk) rc = Lock(c, 12, 1) == kLockViolation && Lock(c, 20, 1) == kOk ? 0 : 1;
    _exit(rc);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // Closing a handle releases its locks.
  Close(a);
  EXPECT_EQ(Lock(b, 10, 6), kOk);

  // A handle opened for reading takes part too.
  int r = -1;
  ASSERT_EQ(Open("NEWIN.DIA", 0, &r), kOk);
  EXPECT_EQ(Lock(r, 12, 1), kLockViolation);
  EXPECT_EQ(Lock(r, 40, 2), kOk);
  EXPECT_EQ(Lock(b, 41, 1), kLockViolation);
  ASSERT_EQ(Unlock(r, 40, 2), kOk);
  EXPECT_EQ(Lock(b, 41, 1), kOk);
  Close(r);
  Close(b);
  EXPECT_EQ(Lock(b, 0, 1), kInvalidHandle);
}

// A file closed inside a flush batch is flushed at the batch's end, but
// its handle's locks go at its close as always: another handle may lock
// the bytes at once.  Also for more files than a batch keeps one by one.
TEST_F(FileTest, ClosingInsideAFlushBatchReleasesTheLocksAtOnce) {
  const int kFiles = 40;
  BeginFlushBatch();
  for (int n = 0; n < kFiles; ++n) {
    SCOPED_TRACE(n);
    const std::string name = "LOCK" + std::to_string(n) + ".DAT";
    int a = -1, b = -1;
    ASSERT_EQ(Create(name, &a), kOk);
    size_t wrote = 0;
    ASSERT_EQ(Write(a, name.data(), name.size(), &wrote), kOk);
    ASSERT_EQ(Open(name, 2, &b), kOk);
    ASSERT_EQ(Lock(a, 0, 4), kOk);
    EXPECT_EQ(Lock(b, 0, 4), kLockViolation);
    ASSERT_EQ(Close(a), kOk);
    EXPECT_EQ(Lock(b, 0, 4), kOk);
    ASSERT_EQ(Close(b), kOk);
  }
  EXPECT_EQ(EndFlushBatch(), kOk);
  for (int n = 0; n < kFiles; ++n) {
    const std::string name = "LOCK" + std::to_string(n) + ".DAT";
    EXPECT_EQ(Get(name), name);
  }
}

TEST_F(FileTest, IoFailureFlag) {
  ClearIoFailure();
  EXPECT_FALSE(IoFailure());
  // A device error: the kernel's /proc/self/mem fails reads of unmapped
  // addresses with EIO.
  int h = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(h, 0);
  ASSERT_EQ(Seek(h, 0, 0, nullptr), kOk);
  char c;
  size_t got;
  EXPECT_EQ(Read(h, &c, 1, &got), kGeneralFailure);
  EXPECT_TRUE(IoFailure());
  ClearIoFailure();
  EXPECT_FALSE(IoFailure());
  close(h);
}

TEST_F(FileTest, ShortWriteOnAFullDevice) {
  // /dev/full fails every write with ENOSPC: a short write of nothing.
  int h = open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (h < 0) GTEST_SKIP() << "no /dev/full";
  size_t wrote = 99;
  EXPECT_EQ(Write(h, "abc", 3, &wrote), kOk);
  EXPECT_EQ(wrote, 0u);
  close(h);
}

// TestOpen answers as Open does, case by case.
TEST_F(FileTest, TestOpenAnswersAsOpenWould) {
  Put("RW.DAT", "x");
  Put("ro.dat", "x");
  ASSERT_EQ(chmod(At("ro.dat").c_str(), 0444), 0);
  MakeDir("SUB");
  ASSERT_EQ(mkfifo(At("PIPE").c_str(), 0666), 0);
  ASSERT_EQ(symlink("RW.DAT", At("LINK").c_str()), 0);
  ASSERT_EQ(symlink("NOWHERE", At("DANGLING").c_str()), 0);
  struct Case {
    const char* path;
    uint8_t mode;
    int error;
  } cases[] = {
      {"RW.DAT", 2, kOk},           {"rw.dat", 0, kOk},
      {"RW.DAT", 0x42, kOk},        // sharing bits ignored
      {"RO.DAT", 0, kOk},           {"RO.DAT", 1, kAccessDenied},
      {"RO.DAT", 2, kAccessDenied}, {"SUB", 0, kAccessDenied},
      {"PIPE", 2, kAccessDenied},   {"LINK", 2, kOk},
      {"DANGLING", 0, kFileNotFound}, {"GONE.DAT", 2, kFileNotFound},
      {"NODIR\\X.DAT", 2, kPathNotFound}, {"RW.DAT", 3, kInvalidAccess},
      {"", 0, kFileNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " mode " + std::to_string(c.mode));
    EXPECT_EQ(TestOpen(c.path, c.mode), c.error);
    int handle = -1;
    EXPECT_EQ(Open(c.path, c.mode, &handle), c.error);
    if (handle >= 0) Close(handle);
  }
}

}  // namespace
}  // namespace dos
