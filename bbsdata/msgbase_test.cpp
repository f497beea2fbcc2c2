// The message base read and written as plain files.  Fixtures are laid out
// byte by byte with the test builders; expected files likewise.
#include "bbsdata/msgbase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/dos.h"
#include "tests/support/e2e.h"

namespace bbs {
namespace {

using testsupport::Bytes;
using testsupport::PutLE;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

// A header record whose bytes 4-5 (the store's free count) read as 0x0203,
// then one summary record per number, each with its own text offset.
Bytes SummaryFile(const std::vector<uint16_t>& numbers) {
  // One header record, then one record per number. The header is filled with a repeating pattern
  // so that any write over it would show.
  Bytes b(188 * (1 + numbers.size()), 0);
  for (size_t i = 0; i < 188; ++i) b[i] = static_cast<uint8_t>(0x40 + i % 50);
  PutLE(b, 4, 0x0203, 2);
  for (size_t i = 0; i < numbers.size(); ++i) {
    size_t r = 188 * (i + 1);
    PutLE(b, r + 4, numbers[i], 2);
    // Byte 6, the text offset at 182 (stepping by 100) and the length 3 at 186 make each record
    // distinct apart from its number.
    PutLE(b, r + 6, i, 1);
    PutLE(b, r + 182, 100 * i, 4);
    PutLE(b, r + 186, 3, 2);
  }
  return b;
}

int OpenRW(const std::string& path) {
  int h = -1;
  // Mode 2 opens for reading and writing, which the rewrites and appends need.
  EXPECT_EQ(dos::Open(path, 2, &h), 0) << path;
  return h;
}

TEST(MessageBaseTest, HeaderOnlyBaseHoldsNoMessages) {
  TempDir dir;
  WriteBytes(dir / "summary.dat", SummaryFile({}));
  int h = OpenRW(dir / "summary.dat");
  int64_t count = 0;
  EXPECT_EQ(CountSummaryRecords(h, &count), 0);
  // The header alone counts as one record.
  EXPECT_EQ(count, 1);
  SummaryRecord r;
  bool got = true;
  ASSERT_EQ(StartSummaryScan(h), 0);
  ASSERT_EQ(ReadNextSummary(h, &r, &got), 0);
  // The scan starts past the header, so a header-only file yields no record.
  EXPECT_FALSE(got);
  // The last record is the header itself: its bytes 4-5 are the number.
  ASSERT_EQ(ReadLastSummary(h, &r, &got), 0);
  EXPECT_TRUE(got);
  EXPECT_EQ(r.number(), 0x0203);
  dos::Close(h);
}

TEST(MessageBaseTest, ScanRewritesInPlaceAndIgnoresATrailingPiece) {
  TempDir dir;
  Bytes file = SummaryFile({3, 7, 20});
  // Seven stray bytes after the last record: not a record, and not something a rewrite may touch.
  Bytes tail = {1, 2, 3, 4, 5, 6, 7};
  file.insert(file.end(), tail.begin(), tail.end());
  WriteBytes(dir / "summary.dat", file);

  int h = OpenRW(dir / "summary.dat");
  int64_t count = 0;
  ASSERT_EQ(CountSummaryRecords(h, &count), 0);
  // Four whole records; the seven-byte tail is dropped by the division.
  EXPECT_EQ(count, 4);
  ASSERT_EQ(StartSummaryScan(h), 0);
  std::vector<uint16_t> seen;
  SummaryRecord r;
  bool got = false;
  while (ReadNextSummary(h, &r, &got) == 0 && got) {
    seen.push_back(r.number());
    // Renumbers the records 1, 2, 3 in place while the scan goes on, which passes only if each
    // rewrite leaves the position at the next record.
    r.setNumber(static_cast<uint16_t>(seen.size()));
    ASSERT_EQ(RewriteSummary(h, r), 0);
  }
  dos::Close(h);
  EXPECT_EQ(seen, (std::vector<uint16_t>{3, 7, 20}));

  Bytes want = SummaryFile({1, 2, 3});
  want.insert(want.end(), tail.begin(), tail.end());
  // The header, every byte other than the numbers, and the tail must all be unchanged.
  EXPECT_EQ(ReadBytes(dir / "summary.dat"), want);
}

TEST(MessageBaseTest, AppendPutsTextAndRecordAtTheEnds) {
  TempDir dir;
  Bytes summary = SummaryFile({5});
  WriteBytes(dir / "summary.dat", summary);
  WriteBytes(dir / "message.bb#", Bytes{'x', 'y', 'z'});
  int s = OpenRW(dir / "summary.dat");
  int t = OpenRW(dir / "message.bb#");

  SummaryRecord first;
  first.setNumber(6);
  // Five bytes with the trailing zero included, so the stored text length is 5.
  const uint8_t hello[] = {'H', 'i', '\r', '\n', 0};
  ASSERT_EQ(AppendMessage(s, t, &first, hello, sizeof hello), 0);
  SummaryRecord empty;
  empty.setNumber(7);
  // An empty text with a null pointer is allowed, and nothing is added to message.bb#.
  ASSERT_EQ(AppendMessage(s, t, &empty, nullptr, 0), 0);

  SummaryRecord last;
  bool got = false;
  ASSERT_EQ(ReadLastSummary(s, &last, &got), 0);
  // The last record is the one appended second.
  EXPECT_EQ(last.number(), 7);
  uint8_t text[8];
  size_t n = 0;
  ASSERT_EQ(ReadMessageText(t, first, text, &n), 0);
  EXPECT_EQ(Bytes(text, text + n), Bytes(hello, hello + sizeof hello));
  dos::Close(s);
  dos::Close(t);

  Bytes want = summary;
  // Each appended record is expected to hold only what the test set (number, offset and length),
  // with every other byte zero.
  Bytes rec(188, 0);
  PutLE(rec, 4, 6, 2);
  PutLE(rec, 182, 3, 4);  // text offset: message.bb# was 3 bytes long
  PutLE(rec, 186, 5, 2);
  want.insert(want.end(), rec.begin(), rec.end());
  rec.assign(188, 0);
  PutLE(rec, 4, 7, 2);
  PutLE(rec, 182, 8, 4);  // an empty text sits where the file ended
  want.insert(want.end(), rec.begin(), rec.end());
  EXPECT_EQ(ReadBytes(dir / "summary.dat"), want);
  EXPECT_EQ(ReadBytes(dir / "message.bb#"), (Bytes{'x', 'y', 'z', 'H', 'i', '\r', '\n', 0}));
}

TEST(MessageBaseTest, TextPastTheEndOfTheFileIsReadShort) {
  TempDir dir;
  WriteBytes(dir / "message.bb#", Bytes{'a', 'b', 'c', 'd'});
  int t = OpenRW(dir / "message.bb#");
  SummaryRecord r;
  // The text is claimed at offset 2 with length 10 in a four-byte file, so only 'c' and 'd' exist.
  r.setTextOffset(2);
  r.setTextLength(10);
  uint8_t text[10];
  // n starts at 99 to show that ReadMessageText resets the count before reading.
  size_t n = 99;
  ASSERT_EQ(ReadMessageText(t, r, text, &n), 0);
  EXPECT_EQ(Bytes(text, text + n), (Bytes{'c', 'd'}));
  dos::Close(t);
}

TEST(MessageBaseTest, UserScanRewritesLastReadInPlace) {
  TempDir dir;
  Bytes file(392 * 3, 0);
  // The header is filled with the byte pattern 0 to 255 and then 0 to 135. The scan starts past
  // it, so it must stay exactly as it is.
  for (size_t i = 0; i < 392; ++i) file[i] = static_cast<uint8_t>(i);  // header
  // First user: lastRead slot 0, at offset 172, holds 7.
  PutLE(file, 392 + 172, 7, 2);
  PutLE(file, 392 + 4, 0x41, 1);  // stray bytes the rewrite must keep
  // Second user: lastRead slot 99, at 172 + 198, holds 25.
  PutLE(file, 784 + 172 + 2 * 99, 25, 2);
  WriteBytes(dir / "user.dat", file);

  int h = OpenRW(dir / "user.dat");
  ASSERT_EQ(StartUserScan(h), 0);
  UserRecord u;
  bool got = false;
  while (ReadNextUser(h, &u, &got) == 0 && got) {
    for (int k = 0; k < kLastReadCount; ++k) {
      // Only nonzero slots are raised, so zeros stay zero and only the two set slots change.
      if (u.lastRead(k) != 0) u.setLastRead(k, static_cast<uint16_t>(u.lastRead(k) + 1));
    }
    ASSERT_EQ(RewriteUser(h, u), 0);
  }
  dos::Close(h);
  // Expected result: 7 becomes 8 and 25 becomes 26; everything else, the stray byte and the header
  // included, is kept.
  PutLE(file, 392 + 172, 8, 2);
  PutLE(file, 784 + 172 + 2 * 99, 26, 2);
  EXPECT_EQ(ReadBytes(dir / "user.dat"), file);
}

}  // namespace
}  // namespace bbs
