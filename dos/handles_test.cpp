// Reads served from a handle's buffer give the bytes the file holds, across
// buffer ends, seeks, writes through other handles, duplicates and locks.
#include <fcntl.h>
#include <unistd.h>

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

}  // namespace
}  // namespace dos
