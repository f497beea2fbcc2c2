// An index that grows a row at a time, written ahead in larger steps: the
// file ends where its rows end once the growth is cut, every row holds the
// fill it was added with and what was written into it, and a full disk is
// met at the very row that does not fit, as it was without the steps.
#include <string>

#include <gtest/gtest.h>

#include "store/file.h"
#include "store/test_fixture.h"

namespace store {
namespace {

using testsupport::Bytes;

constexpr int32_t kRow = 700;

class GrowthTest : public StoreFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    dos::SetMappingRefused(!GetParam());
    NameFile(file, "ROWS.IX");
    ASSERT_TRUE(CreateFile(file));
    MapIntoMemory(file);
    ASSERT_TRUE(FillFile(file, 0, kRow));
    GrowInSteps(file, kRow);
  }
  void TearDown() override {
    if (file.handle >= 0) CloseFile(file);
    StoreFixture::TearDown();
  }
  FileEntry file;
};

TEST_P(GrowthTest, RowsEndWhereTheyWereAskedAndKeepWhatWasWritten) {
  // Row 0 of fill 0, rows 1-199 of 0x5A, rows 200-299 of 0x33; the first
  // bytes of every third row written as a page would be, right after the
  // row was added.
  Bytes expected(kRow, 0);
  for (int row = 1; row < 300; ++row) {
    NewSpaceFill = row < 200 ? 0x5A : 0x33;
    ASSERT_TRUE(FillFile(file, static_cast<int64_t>(row) * kRow, kRow)) << row;
    Bytes slot(kRow, NewSpaceFill);
    if (row % 3 == 0) {
      const Bytes page = {static_cast<uint8_t>(row), 1, 2, 3, 4, 5};
      ASSERT_TRUE(WriteExact(file, static_cast<int64_t>(row) * kRow, 6, page.data()));
      std::copy(page.begin(), page.end(), slot.begin());
    }
    expected.insert(expected.end(), slot.begin(), slot.end());
  }
  ASSERT_TRUE(CutGrowth(file));
  ASSERT_TRUE(CloseFile(file));
  EXPECT_EQ(FileBytes("ROWS.IX"), expected);
}

TEST_P(GrowthTest, AFullDiskIsMetAtTheRowThatDoesNotFit) {
  // Room for rows 0 to 9 and part of row 10.
  int failedAt = 0;
  const int16_t error = UnderFileLimit(10 * kRow + 300, [&] {
    for (int row = 1; row < 20 && failedAt == 0; ++row) {
      if (!FillFile(file, static_cast<int64_t>(row) * kRow, kRow)) failedAt = row;
    }
  });
  EXPECT_EQ(failedAt, 10);
  EXPECT_EQ(error, kErrWriteShort);
  // With room again the row is added, and the file ends after it.
  ASSERT_TRUE(FillFile(file, 10 * kRow, kRow));
  ASSERT_TRUE(CutGrowth(file));
  ASSERT_TRUE(CloseFile(file));
  EXPECT_EQ(FileBytes("ROWS.IX"), Bytes(11 * kRow, 0));
}

INSTANTIATE_TEST_SUITE_P(Files, GrowthTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Mapped" : "NotMapped");
                         });

}  // namespace
}  // namespace store
