// Reading a file of the host as the checks do: whole records front to back
// through a buffer that seldom holds a whole number of them, and files that
// are no regular file turned away without blocking.
#include "check/host_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/e2e.h"

namespace check {
namespace {

struct StreamCase {
  size_t recordSize;
  size_t fileSize;
  int64_t first;
};

// Every whole record from `first` on comes out once, in order, with its
// own bytes; a trailing piece does not.
TEST(RecordStream, GivesEveryWholeRecordOnce) {
  const StreamCase cases[] = {
      {188, 0, 1},           {188, 187, 0},        {188, 188, 0},        {188, 188, 1},
      {188, 188 * 3 + 5, 1}, {67, 200000, 0},      {392, 392 * 400, 1},  {188, 65536 * 3, 2},
      {70000, 70000 * 3 + 1, 0},  // a record larger than the stream's buffer
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE("record " + std::to_string(c.recordSize) + ", file " +
                 std::to_string(c.fileSize) + ", from " + std::to_string(c.first));
    testsupport::TempDir dir;
    testsupport::Bytes bytes(c.fileSize);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i % 251);
    testsupport::WriteBytes(dir / "F", bytes);

    HostFile file;
    ASSERT_EQ(OpenHostFile(dir / "F", &file), 0);
    EXPECT_EQ(file.size, static_cast<int64_t>(c.fileSize));
    RecordStream stream;
    StartRecordStream(file, c.recordSize, c.first, &stream);
    int64_t expected = c.first;
    int64_t n = -1;
    while (const uint8_t* record = NextRecord(stream, &n)) {
      ASSERT_EQ(n, expected);
      size_t at = static_cast<size_t>(n) * c.recordSize;
      ASSERT_LE(at + c.recordSize, c.fileSize);
      EXPECT_TRUE(std::equal(record, record + c.recordSize, bytes.begin() + at)) << "record " << n;
      ++expected;
    }
    int64_t whole = static_cast<int64_t>(c.fileSize / c.recordSize);
    EXPECT_EQ(expected, std::max(whole, c.first));
    EXPECT_EQ(file.readError, 0);
    CloseHostFile(&file);
  }
}

TEST(HostFile, TurnsAwayWhatIsNoRegularFile) {
  testsupport::TempDir dir;
  HostFile file;
  EXPECT_EQ(OpenHostFile(dir / "MISSING", &file), ENOENT);
  EXPECT_EQ(OpenHostFile(dir.path(), &file), EISDIR);
  // A FIFO with no writer would block an ordinary open for reading.
  ASSERT_EQ(mkfifo((dir / "PIPE").c_str(), 0600), 0);
  EXPECT_EQ(OpenHostFile(dir / "PIPE", &file), ENODEV);
  EXPECT_EQ(file.fd, -1);
}

TEST(HostFile, ReadAtStopsAtTheEnd) {
  testsupport::TempDir dir;
  testsupport::WriteBytes(dir / "F", {1, 2, 3, 4, 5});
  HostFile file;
  ASSERT_EQ(OpenHostFile(dir / "F", &file), 0);
  uint8_t buffer[4] = {};
  EXPECT_TRUE(ReadAt(file, 1, buffer, 4));
  EXPECT_EQ(buffer[3], 5);
  EXPECT_FALSE(ReadAt(file, 2, buffer, 4));
  EXPECT_EQ(ReadSome(file, 2, buffer, 4), 3u);
  EXPECT_EQ(ReadSome(file, 9, buffer, 4), 0u);
  EXPECT_EQ(file.readError, 0);
  CloseHostFile(&file);
}

}  // namespace
}  // namespace check
