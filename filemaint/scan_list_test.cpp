#include "filemaint/scan_list.h"

#include <gtest/gtest.h>

namespace filemaint {
namespace {

TEST(ScanListTest, ListAndPlainNames) {
  struct Case {
    std::string file, list, plain;
  } cases[] = {
      {"README", "README  .   ", "README."},
      {"AB.C", "AB      .C  ", "AB.C"},
      {"PKZIP110.EXE", "PKZIP110.EXE", "PKZIP110.EXE"},
      {"A.ZIP", "A       .ZIP", "A.ZIP"},
      // Bit 7 is cleared: 0x90 becomes 0x10.
      {"\x90TUDE.TXT", "\x90TUDE   .TXT", "\x10TUDE.TXT"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ListName(c.file), c.list) << c.file;
    EXPECT_EQ(PlainName(c.list), c.plain) << c.file;
  }
}

TEST(ScanListTest, PaddingAndTopBitTakePartInTheOrder) {
  std::vector<std::string> list;
  for (const char* name : {"A-B.ZIP", "\x90TUDE.TXT", "B.ZIP", "A.ZIP", "AB", "A.Z"}) {
    InsertListName(list, ListName(name));
  }
  // A space sorts before a hyphen and before letters; 0x90 after them all.
  const std::vector<std::string> expected = {
      "A       .Z  ", "A       .ZIP", "A-B     .ZIP", "AB      .   ",
      "B       .ZIP", "\x90TUDE   .TXT"};
  EXPECT_EQ(list, expected);
}

TEST(ScanListTest, ColumnOrderReadsFourColumnsRowByRow) {
  struct Case {
    size_t n;
    std::vector<size_t> order;
  } cases[] = {
      {0, {}},
      {1, {0}},
      {3, {0, 1, 2}},
      {5, {0, 2, 4, 1, 3}},
      {10, {0, 3, 6, 9, 1, 4, 7, 2, 5, 8}},
      {12, {0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11}},
  };
  for (const Case& c : cases) EXPECT_EQ(ColumnOrder(c.n), c.order) << c.n;
}

}  // namespace
}  // namespace filemaint
