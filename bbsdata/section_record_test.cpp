#include "bbsdata/section_record.h"

#include <gtest/gtest.h>

#include <cstring>

namespace bbs {
namespace {

// A file-area record laid out byte by byte.
const uint8_t kFileArea[kSectionRecordSize] = {
    'E',                                            // 0 drive
    0x34, 0x12,                                     // 1 areaNumber 0x1234
    0xFE, 0xFF,                                     // 3 areaSetting3 -2
    0x01, 0x00,                                     // 5 newFileSetting 1
    5, 'U', 'T', 'I', 'L', 'S', 'x', 'x', 'x',      // 7 areaName "UTILS" + stale
    'x', 'x', 'x', 'x',                             //   (13 bytes in all)
    3, 'T', 'o', 'p', 0x99, 0x99, 0x99, 0x99, 0x99, // 20 areaTitle "Top" + stale
    0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99,
    0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99,
    0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99,
    0x99, 0x99, 0x99,                               //   (51 bytes in all)
    'F',                                            // 71 areaKind
    0x64, 0x00,                                     // 72 externalMark 100
};

TEST(SectionRecordTest, ReadsEveryFieldAtItsOffset) {
  SectionRecord r;
  std::memcpy(r.bytes, kFileArea, sizeof r.bytes);
  EXPECT_EQ(SectionDrive(r), 'E');
  EXPECT_EQ(SectionAreaNumber(r), 0x1234);
  EXPECT_EQ(SectionAreaSetting3(r), -2);
  EXPECT_EQ(SectionNewFileSetting(r), 1);
  EXPECT_EQ(SectionAreaName(r), "UTILS");
  EXPECT_EQ(SectionAreaTitle(r), "Top");
  EXPECT_EQ(SectionAreaKind(r), 'F');
  EXPECT_EQ(SectionExternalMark(r), 100);
  EXPECT_TRUE(IsFileArea(r));
  EXPECT_FALSE(IsMessageArea(r));
}

TEST(SectionRecordTest, WritesEveryFieldAndLeavesStaleBytes) {
  // Start from bytes that say something else in every field, with stale text
  // behind the names; setting each field must give exactly kFileArea.
  SectionRecord r;
  std::memcpy(r.bytes, kFileArea, sizeof r.bytes);
  r.bytes[0] = 'C';
  r.bytes[1] = r.bytes[2] = r.bytes[3] = r.bytes[4] = r.bytes[5] = r.bytes[6] = 0;
  r.bytes[7] = 9;
  std::memcpy(r.bytes + 8, "ABCDE", 5);
  r.bytes[20] = 40;
  std::memcpy(r.bytes + 21, "XYZ", 3);
  r.bytes[71] = 'M';
  r.bytes[72] = r.bytes[73] = 0;

  SetSectionDrive(r, 'E');
  SetSectionAreaNumber(r, 0x1234);
  SetSectionAreaSetting3(r, -2);
  SetSectionNewFileSetting(r, 1);
  SetSectionAreaName(r, "UTILS");
  SetSectionAreaTitle(r, "Top");
  SetSectionAreaKind(r, 'F');
  SetSectionExternalMark(r, kSectionExternalMarkValue);
  EXPECT_EQ(0, std::memcmp(r.bytes, kFileArea, sizeof kFileArea));
}

TEST(SectionRecordTest, NamesAreCutToTheirCapacity) {
  SectionRecord r;
  SetSectionAreaName(r, "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(r.bytes[7], 12);
  EXPECT_EQ(SectionAreaName(r), "ABCDEFGHIJKL");
  EXPECT_EQ(r.bytes[20], 0);  // the title's length byte is not reached
  SetSectionAreaTitle(r, std::string(60, 't'));
  EXPECT_EQ(r.bytes[20], 50);
  EXPECT_EQ(r.bytes[71], 0);  // nor is areaKind
}

}  // namespace
}  // namespace bbs
