// Reads served from a handle's buffer give the bytes the file holds, across
// buffer ends, seeks, writes through other handles, duplicates and locks;
// writes gathered behind give the file the bytes written, and fail where
// they are sent.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "dos/dos.h"
#include "dos/test_helpers.h"

namespace dos {
namespace {

using HandleBufferTest = testing::DosTest;

// Record n of a file of 37-byte records: its number, then filler.
std::string Record(int n) {
  std::string r = std::to_string(n);
  r.resize(37, static_cast<char>('a' + n % 26));
  return r;
}

std::string Records(int count) {
  std::string all;
  for (int n = 0; n < count; ++n) all += Record(n);
  return all;
}

std::string ReadRecord(int h) {
  char b[37];
  size_t got = 0;
  if (Read(h, b, sizeof b, &got) != kOk) return "error";
  return std::string(b, got);
}

TEST_F(HandleBufferTest, RecordByRecordAcrossBufferEndsAndSeeks) {
  const int kCount = 2000;  // 74,000 bytes: several buffers, none ending on a record
  Put("DATA.DAT", Records(kCount));
  int h = -1;
  ASSERT_EQ(Open("DATA.DAT", 2, &h), kOk);
  for (int n = 0; n < kCount; ++n) {
    // As the record programs do: seek to the record, then read it.
    ASSERT_EQ(Seek(h, int64_t{n} * 37, 0, nullptr), kOk);
    ASSERT_EQ(ReadRecord(h), Record(n)) << n;
  }
  EXPECT_EQ(ReadRecord(h), "");  // the end
  struct Step {
    int64_t offset;
    int origin;
    int64_t position;
    int record;  // read there
  } steps[] = {{37 * 5, 0, 185, 5},   {37 * 3, 1, 37 * 9, 9},       {-37, 2, 37 * 1999, 1999},
               {-37 * 1000, 1, 37 * 1000, 1000}, {37 * 1500, 0, 37 * 1500, 1500}};
  for (const Step& s : steps) {
    int64_t position = -1;
    ASSERT_EQ(Seek(h, s.offset, s.origin, &position), kOk);
    EXPECT_EQ(position, s.position);
    EXPECT_EQ(ReadRecord(h), Record(s.record));
  }
  // Reading ahead never moves the position a write starts at.
  ASSERT_EQ(ReadRecord(h), Record(1501));
  size_t wrote = 0;
  ASSERT_EQ(Write(h, "NEW", 3, &wrote), kOk);
  int64_t position = -1;
  ASSERT_EQ(Seek(h, 0, 1, &position), kOk);
  EXPECT_EQ(position, 37 * 1502 + 3);
  int64_t size = 0;
  ASSERT_EQ(FileSize(h, &size), kOk);
  EXPECT_EQ(size, 37 * kCount);
  ASSERT_EQ(Close(h), kOk);
  std::string expected = Records(kCount);
  expected.replace(37 * 1502, 3, "NEW");
  EXPECT_EQ(Get("DATA.DAT"), expected);
}

TEST_F(HandleBufferTest, BytesReadAheadGiveWayToWritesAndLocks) {
  Put("SUMMARY.DAT", Records(100));
  int reader = -1, writer = -1;
  ASSERT_EQ(Open("SUMMARY.DAT", 0, &reader), kOk);
  ASSERT_EQ(Open("summary.dat", 2, &writer), kOk);
  ASSERT_EQ(ReadRecord(reader), Record(0));
  ASSERT_EQ(ReadRecord(reader), Record(1));  // the rest is read ahead now

  // A write through another handle of the program.
  size_t wrote = 0;
  ASSERT_EQ(Seek(writer, 37 * 2, 0, nullptr), kOk);
  ASSERT_EQ(Write(writer, Record(77).data(), 37, &wrote), kOk);
  EXPECT_EQ(ReadRecord(reader), Record(77));
  EXPECT_EQ(ReadRecord(reader), Record(3));

  // A change by another node, seen after taking a lock.
  int other = open(At("SUMMARY.DAT").c_str(), O_WRONLY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(pwrite(other, Record(88).data(), 37, 37 * 4), 37);
  close(other);
  ASSERT_EQ(Lock(writer, 0, 1), kOk);
  EXPECT_EQ(ReadRecord(reader), Record(88));
  ASSERT_EQ(Unlock(writer, 0, 1), kOk);

  // A duplicate starts where the program is, not where reading ahead got.
  ASSERT_EQ(ReadRecord(reader), Record(5));
  int dup = -1;
  ASSERT_EQ(Duplicate(reader, &dup), kOk);
  EXPECT_EQ(ReadRecord(dup), Record(6));
  EXPECT_EQ(ReadRecord(reader), Record(7));
  EXPECT_EQ(Close(dup), kOk);
  EXPECT_EQ(Close(reader), kOk);
  EXPECT_EQ(Close(writer), kOk);

  // The access mode is the one given at open.
  int h = -1;
  ASSERT_EQ(Open("SUMMARY.DAT", 1, &h), kOk);
  char c;
  size_t got = 0;
  EXPECT_EQ(Read(h, &c, 1, &got), kAccessDenied);
  ASSERT_EQ(Close(h), kOk);
  ASSERT_EQ(Open("SUMMARY.DAT", 0, &h), kOk);
  EXPECT_EQ(Write(h, "x", 1, &wrote), kAccessDenied);
  ASSERT_EQ(Close(h), kOk);
}


// Write-behind: records written one by one go to the host in large
// pieces, and whoever looks through this layer sees them all the same.
class WriteBehindTest : public testing::DosTest {
 protected:
  void TearDown() override {
    EndWriteBehind();
    testing::DosTest::TearDown();
  }
};

TEST_F(WriteBehindTest, GatheredRecordsAreSeenByEveryLaterLookAndEndInTheFile) {
  const int kCount = 2000;  // 74,000 bytes: more than one piece, none ending on a record
  BeginWriteBehind();
  int h = -1;
  ASSERT_EQ(Create("DATA.DAT", &h), kOk);
  int reader = -1;
  ASSERT_EQ(Open("data.dat", 0, &reader), kOk);
  std::string expected;
  for (int n = 0; n < kCount; ++n) {
    size_t wrote = 0;
    ASSERT_EQ(Seek(h, int64_t{n} * 37, 0, nullptr), kOk);
    ASSERT_EQ(Write(h, Record(n).data(), 37, &wrote), kOk);
    ASSERT_EQ(wrote, 37u);
    expected += Record(n);
    if (n % 397 != 5) continue;
    // Every way of looking, now and then, while bytes wait.
    ASSERT_EQ(Seek(reader, int64_t{n} * 37, 0, nullptr), kOk);
    EXPECT_EQ(ReadRecord(reader), Record(n)) << "another handle, " << n;
    int64_t size = 0;
    ASSERT_EQ(FileSize(reader, &size), kOk);
    EXPECT_EQ(size, int64_t{n + 1} * 37);
    int64_t end = 0;
    ASSERT_EQ(Seek(h, 0, 2, &end), kOk);
    EXPECT_EQ(end, int64_t{n + 1} * 37);
    ASSERT_EQ(Seek(h, int64_t{n - 5} * 37, 0, nullptr), kOk);
    EXPECT_EQ(ReadRecord(h), Record(n - 5)) << "its own handle, " << n;
    // A record rewritten further back, then the run goes on.
    ASSERT_EQ(Seek(h, 37, 0, nullptr), kOk);
    ASSERT_EQ(Write(h, Record(900 + n).data(), 37, &wrote), kOk);
    expected.replace(37, 37, Record(900 + n));
    ASSERT_EQ(Seek(reader, 37, 0, nullptr), kOk);
    EXPECT_EQ(ReadRecord(reader), Record(900 + n));
  }
  // A write of nothing still cuts the file where the program is.
  ASSERT_EQ(Seek(h, int64_t{kCount - 1} * 37, 0, nullptr), kOk);
  size_t wrote = 0;
  ASSERT_EQ(Write(h, "", 0, &wrote), kOk);
  expected.resize(size_t{kCount - 1} * 37);
  EXPECT_EQ(Close(reader), kOk);
  EXPECT_EQ(Close(h), kOk);
  EXPECT_EQ(EndWriteBehind(), kOk);
  EXPECT_EQ(Get("DATA.DAT"), expected);
}

TEST_F(WriteBehindTest, AFailureWhenTheBytesGoIsTheErrorOfTheCallThatSendsThem) {
  // The file may not grow past 40 bytes: the host refuses the rest, as a
  // full disk would.  A write that sends them reports it as DOS reports a
  // full disk, a short write (kShortWrite here); any other call fails with 5.
  constexpr int kShortWrite = -1;
  struct Case {
    const char* sender;
    std::function<int(int h)> send;
  } cases[] = {
      {"close", [](int h) { return Close(h); }},
      {"size query", [](int h) { int64_t s; return FileSize(h, &s); }},
      {"read", [](int h) { char b[4]; size_t got; return Read(h, b, sizeof b, &got); }},
      {"write elsewhere",
       [](int h) {
         size_t w = 1;
         Seek(h, 0, 0, nullptr);
         int rc = Write(h, "x", 1, &w);
         return rc == kOk && w == 0 ? kShortWrite : rc;
       }},
      {"lock", [](int h) { return Lock(h, 0, 1); }},
      {"flush", [](int h) { return FlushFile(h); }},
      {"end of write-behind", [](int) { return EndWriteBehind(); }},
  };
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  void (*savedSignal)(int) = signal(SIGXFSZ, SIG_IGN);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sender);
    BeginWriteBehind();
    int h = -1;
    ASSERT_EQ(Create("FULL.DAT", &h), kOk);
    struct rlimit small = saved;
    small.rlim_cur = 40;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    size_t wrote = 0;
    int written = Write(h, Records(3).data(), 111, &wrote);
    int sent = c.send(h);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_EQ(written, kOk);
    EXPECT_EQ(wrote, 111u);
    EXPECT_EQ(sent, std::string(c.sender) == "write elsewhere" ? kShortWrite : kAccessDenied);
    // Nothing is sent twice: what was refused does not turn up later.
    Close(h);
    EXPECT_EQ(EndWriteBehind(), kOk);
    EXPECT_LE(Get("FULL.DAT").size(), 40u);
    ASSERT_EQ(Delete("FULL.DAT"), kOk);
  }
  signal(SIGXFSZ, savedSignal);
}

// Handles on one file under different spellings, one mapped, while another
// file holds written bytes and bytes read ahead of its own: whatever one
// handle wrote (gathered or through the mapping) is what the next read
// through another gives, also after a handle that had read ahead was
// closed and the file opened again.
TEST_F(WriteBehindTest, HandlesOnOneFileSeeEachOthersWritesWhateverOtherFilesHold) {
  const int kCount = 600;  // 22,200 bytes: more than one read-ahead
  Put("F.DAT", Records(kCount));
  Put("OTHER.DAT", Records(kCount));
  std::string expected = Records(kCount);
  BeginWriteBehind();
  int mapped = -1, plain = -1, reader = -1, other = -1, otherReader = -1;
  ASSERT_EQ(Open("F.DAT", 2, &mapped), kOk);
  ASSERT_EQ(MapFile(mapped, "F.DAT"), kOk);
  ASSERT_EQ(Open("f.dat", 2, &plain), kOk);
  ASSERT_EQ(Open("F.dat", 0, &reader), kOk);
  ASSERT_EQ(Open("OTHER.DAT", 2, &other), kOk);
  ASSERT_EQ(Open("other.dat", 0, &otherReader), kOk);
  struct Case {
    const char* what;
    int* writer;
    int* reading;
  } cases[] = {
      {"gathered, read through the mapping", &plain, &mapped},
      {"through the mapping, read from bytes read ahead", &mapped, &reader},
      {"gathered, read from bytes read ahead", &plain, &reader},
      {"through the mapping, read through a plain handle", &mapped, &plain},
  };
  int n = 10;
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (round == 0 ? "" : ", opened again"));
      n += 20;
      size_t wrote = 0;
      // The other file keeps bytes waiting and bytes read ahead.
      ASSERT_EQ(Seek(other, int64_t{n} * 37, 0, nullptr), kOk);
      ASSERT_EQ(Write(other, Record(n + 5000).data(), 37, &wrote), kOk);
      ASSERT_EQ(Seek(otherReader, int64_t{n + 300} * 37, 0, nullptr), kOk);
      ASSERT_EQ(ReadRecord(otherReader), Record(n + 300));
      ASSERT_EQ(ReadRecord(otherReader), Record(n + 301));
      // The reading handle reads records n-2 and n-1 (and, unmapped, what
      // follows them ahead); record n changes through the writer.
      ASSERT_EQ(Seek(*c.reading, int64_t{n - 2} * 37, 0, nullptr), kOk);
      ASSERT_EQ(ReadRecord(*c.reading), expected.substr(size_t(n - 2) * 37, 37));
      ASSERT_EQ(ReadRecord(*c.reading), expected.substr(size_t(n - 1) * 37, 37));
      ASSERT_EQ(Seek(*c.writer, int64_t{n} * 37, 0, nullptr), kOk);
      ASSERT_EQ(Write(*c.writer, Record(n + 1000).data(), 37, &wrote), kOk);
      ASSERT_EQ(wrote, 37u);
      expected.replace(size_t(n) * 37, 37, Record(n + 1000));
      EXPECT_EQ(ReadRecord(*c.reading), Record(n + 1000));
      EXPECT_EQ(ReadRecord(*c.reading), expected.substr(size_t(n + 1) * 37, 37));
    }
    // The reader holds bytes read ahead as it goes.
    ASSERT_EQ(Seek(reader, 37 * 400, 0, nullptr), kOk);
    ASSERT_EQ(ReadRecord(reader), expected.substr(37 * 400, 37));
    ASSERT_EQ(ReadRecord(reader), expected.substr(37 * 401, 37));
    ASSERT_EQ(Close(reader), kOk);
    ASSERT_EQ(Open("f.DAT", 0, &reader), kOk);
  }
  for (int h : {mapped, plain, reader, other, otherReader}) EXPECT_EQ(Close(h), kOk);
  EXPECT_EQ(EndWriteBehind(), kOk);
  EXPECT_EQ(Get("F.DAT"), expected);
}

TEST_F(WriteBehindTest, AProgramThatEndsWithBytesWaitingStillWritesThem) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    BeginWriteBehind();
    int h = -1;
    if (Create("LEFT.DAT", &h) != kOk) _exit(2);
    size_t wrote = 0;
    for (int n = 0; n < 10; ++n) {
      if (Write(h, Record(n).data(), 37, &wrote) != kOk) _exit(3);
    }
    std::exit(0);  // no close, no end of the write-behind
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Get("LEFT.DAT"), Records(10));
}

}  // namespace
}  // namespace dos
