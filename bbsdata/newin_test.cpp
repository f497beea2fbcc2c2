/*
 * Checks NewinRecord against its byte layout. One test writes every field onto a zeroed record and
 * compares all 162 bytes with a hand-built image. Another runs each setter on a patterned record
 * and requires every byte outside that setter's range to keep its pattern. A third covers texts
 * longer than their capacity and length bytes beyond it.
 */
#include "bbsdata/newin.h"

#include <gtest/gtest.h>

namespace bbs {
namespace {

// A record full of a recognisable pattern, so any byte a setter should not
// have touched shows.
NewinRecord Patterned() {
  NewinRecord r;
  // Byte i holds 0xA0 + i % 61, so the values run 0xA0 to 0xDC: neighbouring bytes differ and none
  // is zero, and a setter that clears or shifts a byte shows up.
  for (size_t i = 0; i < kNewinRecordSize; ++i) r.bytes[i] = static_cast<uint8_t>(0xA0 + i % 61);
  return r;
}

TEST(NewinRecordTest, FieldsSitAtTheirOffsets) {
  NewinRecord r;
  r.bytes.fill(0);
  r.setStoreLink(-1);
  r.setMade(DateStamp{1, 2, 3, 4, 5, 90});
  r.setFileState(3);
  r.setFileName("FILE.ARC");
  r.setUploader("Sysop");
  r.setAreaName("UTILS");
  r.setDescription("A packer");
  r.setBookkeeping1(0x1234);
  r.setBookkeeping2(0xBEEF);

  uint8_t expected[kNewinRecordSize] = {};
  // Integers go low byte first, so a store link of -1 is four 0xFF bytes; then come the six date
  // bytes, state 3, and the length 8 ahead of "FILE.ARC".
  const uint8_t head[] = {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 5, 90, 3,
                          8, 'F', 'I', 'L', 'E', '.', 'A', 'R', 'C'};
  std::copy(std::begin(head), std::end(head), expected);
  const uint8_t uploader[] = {5, 'S', 'y', 's', 'o', 'p'};
  std::copy(std::begin(uploader), std::end(uploader), expected + 24);
  const uint8_t area[] = {5, 'U', 'T', 'I', 'L', 'S'};
  std::copy(std::begin(area), std::end(area), expected + 60);
  const uint8_t desc[] = {8, 'A', ' ', 'p', 'a', 'c', 'k', 'e', 'r'};
  std::copy(std::begin(desc), std::end(desc), expected + 73);
  // 0x1234 is stored as 34 12 and 0xBEEF as EF BE.
  expected[152] = 0x34; expected[153] = 0x12; expected[154] = 0xEF; expected[155] = 0xBE;
  for (size_t i = 0; i < kNewinRecordSize; ++i) EXPECT_EQ(r.bytes[i], expected[i]) << "offset " << i;

  EXPECT_EQ(r.storeLink(), -1);
  EXPECT_EQ(r.fileName(), "FILE.ARC");
  EXPECT_EQ(r.areaName(), "UTILS");
  EXPECT_EQ(r.uploader(), "Sysop");
  EXPECT_EQ(r.description(), "A packer");
  EXPECT_EQ(r.bookkeeping2(), 0xBEEF);
  EXPECT_EQ(r.made()[5], 90);
}

TEST(NewinRecordTest, SettersLeaveEveryOtherByteAlone) {
  struct Case {
    const char* field;
    void (*set)(NewinRecord&);
    // The range is half-open: "to" is the first byte the setter must leave alone.
    size_t from, to;  // the bytes the setter may change
  };
  const Case cases[] = {
      {"storeLink", [](NewinRecord& r) { r.setStoreLink(7); }, 0, 4},
      {"made", [](NewinRecord& r) { r.setMade(DateStamp{}); }, 4, 10},
      {"fileState", [](NewinRecord& r) { r.setFileState(2); }, 10, 11},
      // Only the length and the new characters change; the old tail stays.
      {"fileName", [](NewinRecord& r) { r.setFileName("A.B"); }, 11, 15},
      {"uploader", [](NewinRecord& r) { r.setUploader("Me"); }, 24, 27},
      {"areaName", [](NewinRecord& r) { r.setAreaName("FILES"); }, 60, 66},
      {"description", [](NewinRecord& r) { r.setDescription("x"); }, 73, 75},
      {"bookkeeping1", [](NewinRecord& r) { r.setBookkeeping1(1); }, 152, 154},
      {"bookkeeping2", [](NewinRecord& r) { r.setBookkeeping2(1); }, 154, 156},
      {"clearBookkeeping", [](NewinRecord& r) { r.clearBookkeeping(); }, 152, 162},
  };
  for (const Case& c : cases) {
    NewinRecord before = Patterned();
    NewinRecord after = before;
    c.set(after);
    for (size_t i = 0; i < kNewinRecordSize; ++i) {
      // Only bytes outside [from, to) are compared, so a setter may rewrite its own field freely
      // but nothing beside it.
      if (i < c.from || i >= c.to) {
        EXPECT_EQ(after.bytes[i], before.bytes[i]) << c.field << " at " << i;
      }
    }
  }
}

TEST(NewinRecordTest, LongTextsAreCutAndDamagedLengthsBounded) {
  NewinRecord r = Patterned();
  // Thirteen characters are cut to the capacity of 12, and the length byte says 12.
  r.setFileName("ABCDEFGHIJKLM");  // 13 characters
  EXPECT_EQ(r.bytes[11], 12);
  EXPECT_EQ(r.fileName(), "ABCDEFGHIJKL");
  // The cut stops at the field's end and does not spill into the uploader at offset 24.
  EXPECT_EQ(r.bytes[24], Patterned().bytes[24]);  // the next field is untouched

  // A damaged length byte of 200 is read back as at most the 12-character capacity.
  r.bytes[60] = 200;  // a length beyond the capacity
  EXPECT_EQ(r.areaName().size(), 12u);
}

}  // namespace
}  // namespace bbs
