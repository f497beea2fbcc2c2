#include "filemaint/scan_list.h"

#include <algorithm>
#include <cstdint>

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

// A list larger than the names it may hold goes through sorted runs in a
// scratch file; whatever the size, the names come out as sorting them all
// in memory and reading the four columns would give them.
TEST(ScanListTest, RunsThroughTheScratchFileGiveTheSameOrder) {
  std::vector<std::string> names;
  uint32_t seed = 7;
  for (int i = 0; i < 3000; ++i) {
    seed = seed * 1103515245u + 12345u;
    std::string name;
    for (int k = 0; k < 1 + static_cast<int>(seed >> 28) % 8; ++k) {
      seed = seed * 1103515245u + 12345u;
      // Letters, digits, a hyphen and a byte with bit 7 set.
      const char kChars[] = "AB1-Z\x90";
      name += kChars[(seed >> 24) % 6];
    }
    if (i % 3 == 0) name += ".Z" + std::to_string(i % 10);
    names.push_back(ListName(name));
  }
  struct Case {
    size_t names, capacity;
  } cases[] = {{0, 3}, {1, 3}, {3, 3}, {4, 3}, {10, 4}, {203, 5}, {203, 203}, {3000, 700}, {3000, 3000}};
  for (const Case& c : cases) {
    std::vector<std::string> sorted(names.begin(), names.begin() + c.names);
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> expected;
    for (size_t index : ColumnOrder(sorted.size())) expected.push_back(sorted[index]);

    ScanList list;
    list.capacity = c.capacity;
    for (size_t i = 0; i < c.names; ++i) AddToScanList(list, names[i]);
    SortScanList(list);
    EXPECT_EQ(list.sortedAt >= 0, c.names > c.capacity) << c.names << " in " << c.capacity;
    std::vector<std::string> got;
    VisitInColumnOrder(list, [&](const std::string& name) { got.push_back(name); });
    EXPECT_EQ(got, expected) << c.names << " names, " << c.capacity << " held";
    ClearScanList(list);
    EXPECT_EQ(list.scratch, -1);
  }
}

}  // namespace
}  // namespace filemaint
