// Key operations: entry order, the exact shapes of splits, shifts and
// merges, and the bytes of pages and rows on disk.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/engine.h"
#include "store/test_fixture.h"
#include "tests/support/store_sound.h"

namespace store {
namespace {

using testsupport::Bytes;
using testsupport::KeyEntry;

// One page as it lies in the index file, read by hand from the layout.
struct DiskPage {
  int count = 0;
  int32_t leftChild = 0;
  std::vector<int32_t> records;
  std::vector<int32_t> rightChildren;
  std::vector<std::string> texts;
};

DiskPage ReadPage(const Bytes& ix, int64_t rowSize, int64_t slotOffset, int keyLength,
                  int32_t page) {
  DiskPage p;
  size_t at = static_cast<size_t>(page * rowSize + slotOffset);
  p.count = LE16(ix, at);
  p.leftChild = LE32(ix, at + 2);
  for (int i = 0; i < p.count; ++i) {
    size_t item = at + 6 + static_cast<size_t>(i) * (keyLength + 9);
    p.records.push_back(LE32(ix, item));
    p.rightChildren.push_back(LE32(ix, item + 4));
    p.texts.emplace_back(ix.begin() + item + 9, ix.begin() + item + 9 + ix[item + 8]);
  }
  return p;
}

std::string Num(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "K%04d", n);
  return text;
}

class KeyTest : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    ASSERT_GE(AllocatePageBuffers(0), 4);
  }
  void Create(int keyLength, bool duplicates) {
    CreateStore(h, "KEYS", 30, 1, Keys({{static_cast<uint8_t>(keyLength), duplicates}}));
    ASSERT_TRUE(StoreOk);
  }
  void Add(const std::string& text, int32_t record, int16_t error = 0, int16_t key = 1) {
    AddKey(h, key, record, text);
    EXPECT_EQ(StoreError, error) << "add " << text << " " << record;
  }
  void Delete(const std::string& text, int32_t record, int16_t error = 0) {
    DeleteKey(h, 1, record, text);
    EXPECT_EQ(StoreError, error) << "delete " << text << " " << record;
  }
  int32_t Find(const std::string& text) {
    int32_t record = -1;
    FindKey(h, 1, &record, text);
    return StoreOk ? record : -StoreError;
  }
  void CloseAndReopen() {
    CloseStore(h);
    ASSERT_TRUE(StoreOk);
    OpenStore(h, "KEYS");
    ASSERT_TRUE(StoreOk);
  }
  // The key's page p on disk (store closed).
  DiskPage Page(int32_t page, int keyLength = 12) {
    return ReadPage(FileBytes("KEYS.IX"), PageSize(keyLength), 0, keyLength, page);
  }
  testsupport::KeyHeaderImage Header() { return testsupport::ReadKeyHeader(Path("KEYS"), 1); }
  StoreHandle h = nullptr;
};

TEST_F(KeyTest, UniqueIndex) {
  Create(12, false);
  EXPECT_EQ(Find("README.TXT"), -kErrKeyNotFound);
  Add("README.TXT", 5);
  Add("README.TXT", 9, kErrDuplicateKey);
  EXPECT_EQ(Find("README.TXT"), 5);
  EXPECT_EQ(Find("README"), -kErrKeyNotFound);
  // Without duplicates the record number does not matter for a delete.
  Delete("README.TXT", 77);
  EXPECT_EQ(Find("README.TXT"), -kErrKeyNotFound);
  Delete("README.TXT", 5, kErrNoSuchEntry);
  CloseStore(h);
  EXPECT_EQ(Header().entries, 0);
  EXPECT_EQ(Header().root, 0);
}

TEST_F(KeyTest, DuplicatesOrderedByRecordNumber) {
  Create(12, true);
  Add("SMITH", 9);
  Add("SMITH", 3);
  Add("SMITH", 7);
  Add("SMITH", 7, kErrDuplicateKey);
  Add("SMITHS", 1);
  Add("SMIT", 50);
  EXPECT_EQ(Find("SMITH"), 3);
  Delete("SMITH", 8, kErrNoSuchEntry);
  Delete("SMITH", 3);
  EXPECT_EQ(Find("SMITH"), 7);
  EXPECT_EQ(Find("SMITHX"), -kErrKeyNotFound);
  CloseStore(h);
  EXPECT_EQ(testsupport::ReadKeyEntries(Path("KEYS"), 1),
            (std::vector<KeyEntry>{{"SMIT", 50}, {"SMITH", 7}, {"SMITH", 9}, {"SMITHS", 1}}));
  EXPECT_EQ(Header().entries, 4);
}

TEST_F(KeyTest, TextsAreCutToTheKeyLength) {
  Create(4, false);
  Add("ABCDEF", 1);
  Add("ABCDXY", 2, kErrDuplicateKey);
  EXPECT_EQ(Find("ABCDZZZZ"), 1);
  Add(std::string(40, 'Q'), 3);
  CloseStore(h);
  EXPECT_EQ(testsupport::ReadKeyEntries(Path("KEYS"), 1),
            (std::vector<KeyEntry>{{"ABCD", 1}, {"QQQQ", 3}}));
}

TEST_F(KeyTest, EntryOrderIsUnsignedBytes) {
  Create(12, false);
  // Texts that differ in each of their first bytes and past them, high
  // bytes among them, and texts that are the start of others.
  const std::string highStart("\xE9\x00\x00\x01", 4);
  const std::vector<std::string> texts = {
      "abc", "ABC", "\xE9", "z", "AB", IntToKey(static_cast<uint16_t>(-1)), IntToKey(256),
      IntToKey(1), "", "ABCDE", "ABCE", "ABC\xE9X", "A\x80" "CD", "ABCDEFGH\xFF", "ABCDEFGHA",
      highStart};
  for (size_t i = 0; i < texts.size(); ++i) Add(texts[i], static_cast<int32_t>(i + 1));
  CloseStore(h);
  std::vector<KeyEntry> expected = {
      {"", 9},           {std::string("\x00\x01", 2), 8}, {std::string("\x01\x00", 2), 7},
      {"AB", 5},         {"ABC", 2},                     {"ABCDE", 10},
      {"ABCDEFGHA", 15}, {"ABCDEFGH\xFF", 14},           {"ABCE", 11},
      {"ABC\xE9X", 12},  {"A\x80" "CD", 13},              {"abc", 1},
      {"z", 4},          {"\xE9", 3},                    {highStart, 16},
      {"\xFF\xFF", 6}};
  EXPECT_EQ(testsupport::ReadKeyEntries(Path("KEYS"), 1), expected);
}

TEST_F(KeyTest, KeyNumbersOutsideTheStore) {
  Create(12, false);
  Add("A", 1);
  for (int16_t key : {0, 2, -1}) {
    int32_t record = 0;
    AddKey(h, key, 2, "B");
    EXPECT_EQ(StoreError, kErrAddKeyNumber);
    DeleteKey(h, key, 1, "A");
    EXPECT_EQ(StoreError, kErrDeleteKeyNumber);
    FindKey(h, key, &record, "A");
    EXPECT_EQ(StoreError, kErrFindKeyNumber);
  }
  CloseStore(h);
  EXPECT_EQ(Header().entries, 1);
}

TEST_F(KeyTest, KeyOperationsNeedPageBuffers) {
  Create(12, false);
  ReleasePageBuffers();
  AddKey(h, 1, 1, "A");
  EXPECT_EQ(StoreError, kErrTooFewBuffers);
}

// Letting the pool go under an open store loses the changes its buffers
// held and nothing else: pages read and left unchanged, whose packed
// copies point back at their buffers, are let go with them.
TEST_F(KeyTest, ReleasingThePoolUnderAnOpenStoreLosesItsChanges) {
  Create(12, false);
  for (int i = 0; i < 63; ++i) Add(Num(i), i + 1);  // root 3 over leaves 1 and 2
  CloseAndReopen();
  const Bytes before = FileBytes("KEYS.IX");
  ASSERT_EQ(before.size(), 4u * 1308);
  EXPECT_EQ(Find(Num(0)), 1);  // the root and leaf 1, unchanged
  Add(Num(90), 91);            // leaf 2 changed, the root taken again
  ReleasePageBuffers();
  ASSERT_GE(AllocatePageBuffers(0), 4);
  CloseStore(h);
  ASSERT_TRUE(StoreOk);
  const Bytes after = FileBytes("KEYS.IX");
  ASSERT_EQ(after.size(), before.size());
  EXPECT_TRUE(std::equal(after.begin() + 1308, after.end(), before.begin() + 1308))
      << "every page as before: the change to leaf 2 is lost";
}

TEST_F(KeyTest, NextKeyWalksOnAndStartsOver) {
  Create(12, true);
  for (int i = 0; i < 200; ++i) Add(Num(i / 2), 1000 - i);
  EXPECT_EQ(Find(Num(97)), 1000 - 195);
  int32_t record = 0;
  std::string text;
  std::vector<KeyEntry> rest;
  for (;;) {
    NextKey(h, 1, &record, &text);
    if (!StoreOk) break;
    rest.push_back({text, record});
  }
  EXPECT_EQ(StoreError, kErrNoNextEntry);
  std::vector<KeyEntry> expected = {
      {Num(97), 1000 - 194}, {Num(98), 1000 - 197}, {Num(98), 1000 - 196},
      {Num(99), 1000 - 199}, {Num(99), 1000 - 198}};
  EXPECT_EQ(rest, expected);
  NextKey(h, 1, &record, &text);
  EXPECT_TRUE(StoreOk);
  EXPECT_EQ(text, Num(0));
  EXPECT_EQ(record, 1000 - 1);
}

TEST_F(KeyTest, SixtyThirdEntrySplitsTheRootLeaf) {
  Create(12, false);
  EXPECT_EQ(FileBytes("KEYS.IX").size(), 1308u);
  Add(Num(0), 1);
  EXPECT_EQ(FileBytes("KEYS.IX").size(), 2616u) << "the first page adds row 1";
  for (int i = 1; i < 62; ++i) Add(Num(i), i + 1);
  CloseAndReopen();
  DiskPage root = Page(Header().root);
  EXPECT_EQ(Header().root, 1);
  EXPECT_EQ(root.count, 62);
  EXPECT_EQ(root.leftChild, 0);

  Add(Num(62), 63);
  CloseStore(h);
  testsupport::KeyHeaderImage header = Header();
  EXPECT_EQ(header.allocated, 3);
  EXPECT_EQ(header.entries, 63);
  root = Page(header.root);
  ASSERT_EQ(root.count, 1);
  EXPECT_EQ(root.texts[0], Num(31)) << "the 32nd entry goes up";
  DiskPage left = Page(root.leftChild);
  DiskPage right = Page(root.rightChildren[0]);
  EXPECT_EQ(left.count, 31);
  EXPECT_EQ(right.count, 31);
  EXPECT_EQ(left.texts.back(), Num(30));
  EXPECT_EQ(right.texts.front(), Num(32));
  EXPECT_EQ(FileBytes("KEYS.IX").size(), 4u * 1308);
}

TEST_F(KeyTest, FullLeafShiftsIntoItsRightSiblingInsteadOfSplitting) {
  Create(12, false);
  int32_t record = 1;
  // Two leaves of 31 under a root: 10..310 | 320 | 330..630.
  for (int i = 1; i <= 63; ++i) Add(Num(i * 10), record++);
  for (int i = 1; i <= 9; ++i) Add(Num(630 + i), record++);     // right leaf: 40
  for (int i = 0; i <= 30; ++i) Add(Num(15 + i * 10), record++);  // left leaf: 62
  CloseAndReopen();
  DiskPage root = Page(Header().root);
  ASSERT_EQ(root.count, 1);
  ASSERT_EQ(Page(root.leftChild).count, 62);
  ASSERT_EQ(Page(root.rightChildren[0]).count, 40);

  Add(Num(16), record++);
  CloseStore(h);
  testsupport::KeyHeaderImage header = Header();
  EXPECT_EQ(header.allocated, 3) << "no page was split";
  root = Page(header.root);
  ASSERT_EQ(root.count, 1);
  EXPECT_EQ(Page(root.leftChild).count, 52);
  EXPECT_EQ(Page(root.rightChildren[0]).count, 51);
  EXPECT_TRUE(testsupport::StoreIsSound(Path("KEYS")));
}

// Two leaves under a one-item root, K0010..K0310 | K0320 | K0330..K0630,
// one of them filled up or thinned out; then one change that moves entries
// between the two leaves instead of splitting or merging.
TEST_F(KeyTest, EntriesMoveBetweenTheTwoLeaves) {
  struct Case {
    const char* what;
    std::vector<int> addLeft, addRight;  // numbers added after the 63
    bool add;                            // the change: add or delete
    int change;
    int leftCount;
    int leftLast;
    int separator;
    int rightCount;
    int rightFirst;
  };
  auto range = [](int from, int to) {
    std::vector<int> v;
    for (int i = from; i <= to; ++i) v.push_back(i);
    return v;
  };
  const Case cases[] = {
      // The full right leaf is the last child: its one sibling is the left
      // one, 40 + 320 + 63 entries are cut 51 | 52nd | 52, the full page
      // keeping the larger part.
      {"full right leaf shifts into its left sibling", range(11, 19), range(631, 661), true,
       700, 51, 420, 430, 52, 440},
      // A leaf of 30 beside a right sibling of 41: m = (41 - 30) div 2 = 5
      // entries move: the separator, the sibling's first 4; its 5th goes up.
      {"borrow from the right sibling", {}, range(631, 640), false, 10, 35, 360, 370, 36, 380},
      // A last leaf of 30 beside a left sibling of 40: m = 5; the left
      // keeps 35, its 36th goes up, the 4 after it and the separator move.
      {"borrow from the left sibling", range(11, 19), {}, false, 630, 35, 260, 270, 35, 280},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Create(12, false);
    int32_t record = 1;
    for (int i = 1; i <= 63; ++i) Add(Num(i * 10), record++);
    for (int i : c.addLeft) Add(Num(i), record++);
    for (int i : c.addRight) Add(Num(i), record++);
    if (c.add) {
      Add(Num(c.change), record++);
    } else {
      FindKey(h, 1, &record, Num(c.change));
      ASSERT_TRUE(StoreOk);
      Delete(Num(c.change), record);
    }
    CloseStore(h);
    testsupport::KeyHeaderImage header = Header();
    EXPECT_EQ(header.allocated, 3) << "no page was split or freed";
    DiskPage root = Page(header.root);
    ASSERT_EQ(root.count, 1);
    DiskPage left = Page(root.leftChild);
    DiskPage right = Page(root.rightChildren[0]);
    EXPECT_EQ(left.count, c.leftCount);
    EXPECT_EQ(left.texts.back(), Num(c.leftLast));
    EXPECT_EQ(root.texts[0], Num(c.separator));
    EXPECT_EQ(right.count, c.rightCount);
    EXPECT_EQ(right.texts.front(), Num(c.rightFirst));
    EXPECT_TRUE(testsupport::StoreIsSound(Path("KEYS")));
  }
}

TEST_F(KeyTest, MergeIntoSixtyTwoReplacesTheRootAndReusesFreedPages) {
  Create(12, false);
  for (int i = 0; i < 63; ++i) Add(Num(i), i + 1);
  CloseAndReopen();
  // Pages: 1 left leaf, 2 right leaf, 3 root.
  ASSERT_EQ(Header().root, 3);

  Delete(Num(5), 6);
  CloseStore(h);
  testsupport::KeyHeaderImage header = Header();
  EXPECT_EQ(header.root, 1);
  DiskPage merged = Page(1);
  EXPECT_EQ(merged.count, 62);
  EXPECT_EQ(merged.leftChild, 0);
  // The right leaf was freed first, then the old root.
  EXPECT_EQ(header.freeCount, 2);
  EXPECT_EQ(header.firstFree, 3);
  Bytes ix = FileBytes("KEYS.IX");
  EXPECT_EQ(LE32(ix, 3 * 1308), 2);
  EXPECT_EQ(LE32(ix, 2 * 1308), -1);

  OpenStore(h, "KEYS");
  Add(Num(5), 6);
  Add(Num(100), 64);  // splits again: the new pages come off the free chain
  CloseStore(h);
  header = Header();
  EXPECT_EQ(header.freeCount, 0);
  EXPECT_EQ(header.allocated, 3);
  EXPECT_EQ(header.root, 2);
  EXPECT_TRUE(testsupport::StoreIsSound(Path("KEYS")));
}

TEST_F(KeyTest, OnlyThePackedPageIsWritten) {
  Create(12, false);
  for (int i = 0; i < 10; ++i) Add(Num(i), i + 1);
  CloseStore(h);
  Bytes before = FileBytes("KEYS.IX");
  OpenStore(h, "KEYS");
  for (int i = 3; i < 10; ++i) Delete(Num(i), i + 1);
  CloseStore(h);
  Bytes after = FileBytes("KEYS.IX");
  ASSERT_EQ(after.size(), 2u * 1308);
  // 6 + 3 * 21 = 69 bytes: count 3, leftChild 0, three items.
  Bytes page = {3, 0, 0, 0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    Bytes item = {static_cast<uint8_t>(i + 1), 0, 0, 0, 0, 0, 0, 0, 5, 'K', '0', '0', '0',
                  static_cast<uint8_t>('0' + i), 0, 0, 0, 0, 0, 0, 0};
    page.insert(page.end(), item.begin(), item.end());
  }
  EXPECT_EQ(Bytes(after.begin() + 1308, after.begin() + 1308 + 69), page);
  EXPECT_EQ(Bytes(after.begin() + 1308 + 69, after.end()),
            Bytes(before.begin() + 1308 + 69, before.end()))
      << "the rest of the slot keeps the old items";
}

// An index that grows ahead of its rows is longer while open and, once
// closed, byte for byte the index grown a row at a time, whose store had
// the same changes; a store opened shared is not grown ahead.
TEST_F(KeyTest, AnIndexGrownAheadClosesAsOneGrownByRows) {
  NewSpaceFill = 0x5A;
  auto fill = [](StoreHandle s, bool ahead, int64_t* lengthOpen, const std::string& name) {
    if (ahead) GrowIndexAhead(s);
    ASSERT_TRUE(StoreOk);
    // Scrambled numbers into both keys, every seventh entry deleted again:
    // splits, shifts, merges and pages taken from the free chain.
    for (int i = 0; i < 3000; ++i) {
      const int v = (i * 7919) % 3001;
      AddKey(s, 1, i + 1, Num(v));
      AddKey(s, 2, i + 1, Num(v) + "-" + Num(i % 50));
      ASSERT_TRUE(StoreOk) << i;
      if (i % 7 == 6) {
        const int w = ((i - 3) * 7919) % 3001;
        DeleteKey(s, 1, i - 2, Num(w));
        ASSERT_TRUE(StoreOk) << i;
      }
    }
    *lengthOpen = static_cast<int64_t>(testsupport::ReadBytes(name).size());
  };
  int64_t rowsOpen = 0, aheadOpen = 0;
  StoreHandle rows = nullptr, ahead = nullptr;
  CreateStore(rows, "ROWS", 30, 2, Keys({{12, 0}, {25, 1}}));
  CreateStore(ahead, "AHEAD", 30, 2, Keys({{12, 0}, {25, 1}}));
  fill(rows, false, &rowsOpen, Path("ROWS.IX"));
  fill(ahead, true, &aheadOpen, Path("AHEAD.IX"));
  CloseStore(rows);
  CloseStore(ahead);
  ASSERT_TRUE(StoreOk);
  const Bytes ix = FileBytes("ROWS.IX");
  EXPECT_EQ(static_cast<int64_t>(ix.size()), rowsOpen);
  EXPECT_GT(aheadOpen, rowsOpen);
  EXPECT_EQ(FileBytes("AHEAD.IX"), ix);
  EXPECT_TRUE(testsupport::StoreIsSound(Path("AHEAD")));

  // Shared: the other nodes take the rows from the file's length.
  int64_t sharedOpen = 0;
  OpenSharedStore(ahead, "AHEAD");
  ASSERT_TRUE(StoreOk);
  GrowIndexAhead(ahead);
  ASSERT_TRUE(StoreOk);
  // Key 2 has the most pages: its new pages need new rows.
  for (int i = 0; i < 1500; ++i) AddKey(ahead, 2, 5000 + i, "N" + Num(i));
  ASSERT_TRUE(StoreOk);
  sharedOpen = static_cast<int64_t>(FileBytes("AHEAD.IX").size());
  CloseSharedStore(ahead);
  ASSERT_TRUE(StoreOk);
  EXPECT_GT(sharedOpen, static_cast<int64_t>(ix.size()));
  EXPECT_EQ(static_cast<int64_t>(FileBytes("AHEAD.IX").size()), sharedOpen);
}

TEST_F(KeyTest, RowsHoldThePagesOfAllKeys) {
  NewSpaceFill = 0x5A;
  CreateStore(h, "KEYS", 30, 2, Keys({{12, 0}, {25, 0}}));
  ASSERT_TRUE(StoreOk);
  const int64_t rowSize = 1308 + 2114;
  EXPECT_EQ(h->rowSize, rowSize);
  Bytes row0 = FileBytes("KEYS.IX");
  EXPECT_EQ(row0, Bytes(rowSize, 0x5A));

  int n = 0;
  while (h->keys[1].allocated < 5) Add(Num(n), n + 1, 0, 1), ++n;
  EXPECT_EQ(FileBytes("KEYS.IX").size(), static_cast<size_t>(6 * rowSize));
  Add("FIRST", 1, 0, 2);
  EXPECT_EQ(h->keys[2].root, 1);
  EXPECT_EQ(FileBytes("KEYS.IX").size(), static_cast<size_t>(6 * rowSize))
      << "key 2's first page lies in row 1";
  int m = 0;
  while (h->keys[2].allocated < 6) Add(Num(m), m + 1, 0, 2), ++m;
  EXPECT_EQ(FileBytes("KEYS.IX").size(), static_cast<size_t>(7 * rowSize))
      << "key 2's sixth page appends row 6";
  CloseStore(h);

  EXPECT_TRUE(testsupport::StoreIsSound(Path("KEYS")));

  // A fresh store: 63 entries in key 2 make its pages 1 (left leaf), 2
  // (right leaf) and 3 (the root).
  CreateStore(h, "KEYS", 30, 2, Keys({{12, 0}, {25, 0}}));
  for (int i = 0; i < 63; ++i) Add(Num(i), i + 1, 0, 2);
  CloseStore(h);
  Bytes ix = FileBytes("KEYS.IX");
  EXPECT_EQ(ix.size(), static_cast<size_t>(4 * rowSize));
  // Key 2's header at 1308: page size 2114, root 3, 63 entries.
  EXPECT_EQ(LE32(ix, 1308 + 12), 2114);
  EXPECT_EQ(LE32(ix, 1308 + 16), 3);
  EXPECT_EQ(LE32(ix, 1308 + 22), 63);
  EXPECT_EQ(ix[1308 + 30], 0x5A) << "row 0 after the header is left as created";
  DiskPage page3 = ReadPage(ix, rowSize, 1308, 25, 3);
  EXPECT_EQ(page3.count, 1);
  EXPECT_EQ(page3.leftChild, 1);
  EXPECT_EQ(page3.rightChildren, std::vector<int32_t>{2});
  EXPECT_EQ(page3.texts, std::vector<std::string>{Num(31)});
  // Key 1 has no pages: its slots in rows 1 to 3 are fill.
  EXPECT_EQ(ix[3 * rowSize], 0x5A);
  EXPECT_TRUE(testsupport::StoreIsSound(Path("KEYS")));
}

}  // namespace
}  // namespace store
