// The store checker against stores laid out by hand: sound ones it must
// pass, damaged ones it must catch.
#include "tests/support/store_sound.h"

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/e2e.h"

namespace testsupport {
namespace {

// ---------------------------------------------------------------------------
// Fixture builder: the bytes of a store from a plain description, placed as
// the format lays them out.  Records of the test stores are 32 bytes:
// storeLink (0..3), key 1 text as a counted string of capacity 12 (4..16),
// key 2 text as a counted string of capacity 4 (17..21), filler after.

constexpr int32_t kUnit = 32;

// One page item as the builder writes it; right is the rightChild page and stays 0 in a leaf.
struct ItemFx {
  int32_t record;
  int32_t right;
  std::string text;
};
// A page written into key `key`'s slot of row `page`, with `left` as leftChild; the items are
// written in the order given, so a case can put them out of order on purpose.
struct PageFx {
  int key;
  int32_t page;
  int32_t left;
  std::vector<ItemFx> items;
};
// Only the first 4 bytes of a free page, its next page (-1 for the last), are written; the rest of
// the page keeps the builder's junk.
struct FreePageFx {
  int key;
  int32_t page;
  int32_t next;
};
// Header of one key: length sets the page size 6 + 62 * (length + 9) unless pageSizeOverride is
// non-zero. The largest allocated over all keys also sets how many rows the index file gets.
struct KeyFx {
  int length;
  bool duplicates;
  int32_t firstFree = -1;
  int32_t freeCount = 0;
  int32_t allocated = 0;
  int32_t root = 0;
  int32_t entries = 0;
  int32_t pageSizeOverride = 0;
};
// The header fields are written exactly as given and are never derived from records or pages, so a
// case can make them disagree with the contents; records[i] lands as record i + 1.
struct StoreFx {
  int32_t firstFree = -1;
  int32_t freeCount = 0;
  int32_t allocated = 0;
  int32_t keyCount = 0;
  uint8_t openFlag = 0;
  std::vector<Bytes> records;   // records 1, 2, ...
  std::vector<KeyFx> keys;      // keys 1, 2, ...
  std::vector<PageFx> pages;
  std::vector<FreePageFx> freePages;
  int32_t extraIndexBytes = 0;
  int32_t unitOverride = 0;  // record length the header claims
};

// storeLink 0 marks a live record, and a deleted one holds the next free record or -1. Key 1's
// length byte is at 4 and key 2's at 17; bytes 22 to 31 keep the 0x5A filler.
Bytes Record(int32_t storeLink, const std::string& key1, const std::string& key2 = "") {
  Bytes r(kUnit, 0x5A);
  PutLE(r, 0, static_cast<uint32_t>(storeLink), 4);
  PutCountedString(r, 4, 12, key1);
  PutCountedString(r, 17, 4, key2);
  return r;
}

// Key length 12 gives 6 + 62 * 21 = 1308 bytes, and key length 4 gives 6 + 62 * 13 = 812.
int64_t PageBytes(int length) { return 6 + 62 * (length + 9); }

// The data file is (records + 1) * 32 bytes; SmallStore's six records give 7 * 32 = 224.
void WriteStore(const StoreFx& fx, const std::string& base) {
  Bytes data(static_cast<size_t>(kUnit) * (fx.records.size() + 1), 0);
  PutLE(data, 0, static_cast<uint32_t>(fx.firstFree), 4);
  PutLE(data, 4, static_cast<uint32_t>(fx.freeCount), 4);
  PutLE(data, 8, static_cast<uint32_t>(fx.allocated), 4);
  PutLE(data, 12, static_cast<uint32_t>(fx.unitOverride ? fx.unitOverride : kUnit), 4);
  PutLE(data, 16, static_cast<uint32_t>(fx.keyCount), 4);
  data[20] = fx.openFlag;
  for (size_t i = 0; i < fx.records.size(); ++i) {
    std::copy(fx.records[i].begin(), fx.records[i].end(), data.begin() + (i + 1) * kUnit);
  }
  WriteBytes(base + ".DAT", data);
  // A store without keys gets no index file at all.
  if (fx.keys.empty()) return;

  std::vector<int64_t> slot;
  int64_t rowSize = 0;
  int32_t rows = 0;
  // Slots sit side by side in key order, each at the sum of the earlier page sizes. The file has
  // rows + 1 rows, row 0 holding the headers. For TreeStore that is 1308 + 812 = 2120 bytes a row
  // and 5 rows.
  for (const KeyFx& k : fx.keys) {
    slot.push_back(rowSize);
    rowSize += PageBytes(k.length);
    rows = std::max(rows, k.allocated);
  }
  // Slots are pre-filled with junk: only the bytes a page uses may be read.
  Bytes index(static_cast<size_t>((rows + 1) * rowSize + fx.extraIndexBytes), 0xEE);
  // Only the header fields are written; byte 21 and the bytes after entries keep the 0xEE junk, so
  // the checker must not look at them.
  for (size_t k = 0; k < fx.keys.size(); ++k) {
    const KeyFx& key = fx.keys[k];
    size_t at = static_cast<size_t>(slot[k]);
    PutLE(index, at + 0, static_cast<uint32_t>(key.firstFree), 4);
    PutLE(index, at + 4, static_cast<uint32_t>(key.freeCount), 4);
    PutLE(index, at + 8, static_cast<uint32_t>(key.allocated), 4);
    PutLE(index, at + 12,
          key.pageSizeOverride ? key.pageSizeOverride : PageBytes(key.length), 4);
    PutLE(index, at + 16, static_cast<uint32_t>(key.root), 4);
    PutLE(index, at + 20, key.duplicates ? 1 : 0, 1);
    PutLE(index, at + 22, static_cast<uint32_t>(key.entries), 4);
  }
  // Each page is laid out with its own key's length. A page number must be at most the largest
  // allocated of all keys, or `at` falls past the buffer.
  for (const PageFx& page : fx.pages) {
    int length = fx.keys[page.key - 1].length;
    size_t at = static_cast<size_t>(page.page * rowSize + slot[page.key - 1]);
    PutLE(index, at, page.items.size(), 2);
    PutLE(index, at + 2, static_cast<uint32_t>(page.left), 4);
    for (size_t i = 0; i < page.items.size(); ++i) {
      size_t item = at + 6 + i * (length + 9);
      PutLE(index, item, static_cast<uint32_t>(page.items[i].record), 4);
      PutLE(index, item + 4, static_cast<uint32_t>(page.items[i].right), 4);
      PutCountedString(index, item + 8, length, page.items[i].text);
    }
  }
  // Free pages are written after the pages, so a free page on a slot that also holds a page
  // overwrites that page's first 4 bytes.
  for (const FreePageFx& f : fx.freePages) {
    size_t at = static_cast<size_t>(f.page * rowSize + slot[f.key - 1]);
    PutLE(index, at, static_cast<uint32_t>(f.next), 4);
  }
  WriteBytes(base + ".IX", index);
}

// Returns nullptr when the fixture has no such page; the cases dereference the result directly, so
// they only name pages the fixture defines.
PageFx* FindPage(StoreFx& fx, int key, int32_t page) {
  for (PageFx& p : fx.pages) {
    if (p.key == key && p.page == page) return &p;
  }
  return nullptr;
}

// A one-key store of six records, two of them deleted, with a one-page
// index whose texts exercise the byte order: AB < ABC < abc < \xE9...
StoreFx SmallStore() {
  // Records 2 and 6 are deleted: firstFree 6, record 6 links to 2, and record 2 ends the chain
  // with -1, so freeCount is 2.
  StoreFx fx;
  fx.records = {Record(0, "ABC"), Record(-1, "GONE"), Record(0, "AB"),
                Record(0, "abc"), Record(0, "\xE9" "CLAIR.TXT"), Record(2, "GONE2")};
  fx.allocated = 6;
  fx.firstFree = 6;
  fx.freeCount = 2;
  fx.keyCount = 1;
  KeyFx key{12, false};
  key.allocated = 1;
  key.root = 1;
  key.entries = 4;
  fx.keys = {key};
  // The items are in byte order, each pointing at the live record with that text: AB is record 3,
  // ABC record 1, abc record 4 and the \xE9 text record 5.
  fx.pages = {{1, 1, 0,
               {{3, 0, "AB"}, {1, 0, "ABC"}, {4, 0, "abc"}, {5, 0, "\xE9" "CLAIR.TXT"}}}};
  return fx;
}

// Two levels from 63 sorted entries: leaves 1 and 2 of 31 items under a
// one-item root, page 3, as a split of a full leaf leaves them.
void TwoLevel(StoreFx& fx, int key, std::vector<ItemFx> entries) {
  // Needs at least 63 entries: indexes 0 to 30 go to leaf 1, index 31 moves up with rightChild 2,
  // and the rest go to leaf 2.
  std::vector<ItemFx> left(entries.begin(), entries.begin() + 31);
  ItemFx median = entries[31];
  median.right = 2;
  std::vector<ItemFx> right(entries.begin() + 32, entries.end());
  fx.pages.push_back({key, 1, 0, left});
  fx.pages.push_back({key, 2, 0, right});
  fx.pages.push_back({key, 3, 1, {median}});
}

// Two keys over 63 live records: key 1 (length 12, unique) F01..F63, key 2
// (length 4, duplicates) G0..G2 by record number mod 3.  Key 2 also has a
// free page 4.
StoreFx TreeStore() {
  StoreFx fx;
  std::vector<ItemFx> key1, key2;
  for (int n = 1; n <= 63; ++n) {
    char name[8];
    std::snprintf(name, sizeof name, "F%02d", n);
    std::string group = "G" + std::to_string(n % 3);
    fx.records.push_back(Record(0, name, group));
    key1.push_back({n, 0, name});
    key2.push_back({n, 0, group});
  }
  // stable_sort keeps record order among equal texts, as duplicates require. G0 takes records 3,
  // 6, ..., 63 (entries 0 to 20), G1 takes 1, 4, ..., 61 and G2 takes 2, 5, ..., 62.
  std::stable_sort(key2.begin(), key2.end(),
                   [](const ItemFx& a, const ItemFx& b) { return a.text < b.text; });
  fx.allocated = 63;
  fx.keyCount = 2;
  KeyFx k1{12, false};
  k1.allocated = 3;
  k1.root = 3;
  k1.entries = 63;
  KeyFx k2{4, true};
  k2.allocated = 4;
  k2.root = 3;
  k2.entries = 63;
  k2.firstFree = 4;
  k2.freeCount = 1;
  fx.keys = {k1, k2};
  TwoLevel(fx, 1, key1);
  TwoLevel(fx, 2, key2);
  fx.freePages = {{2, 4, -1}};
  return fx;
}

// Reads the counted string at `at` of capacity `capacity`, bounded by the
// record (a damaged header can make records shorter than the layout).
std::string Counted(const Bytes& record, size_t at, size_t capacity) {
  // The length is the smallest of the stored length byte, the capacity and the bytes left after
  // the length byte. A 10-byte record read at 4 with length byte 12 gives min(12, 12, 5) = 5
  // bytes.
  if (at >= record.size()) return "";
  size_t length = std::min<size_t>({record[at], capacity, record.size() - at - 1});
  return std::string(record.begin() + at + 1, record.begin() + at + 1 + length);
}

std::optional<std::string> KeyText(const Bytes& record, int key) {
  // Never returns std::nullopt, so every live record must have an entry in each key.
  return key == 1 ? Counted(record, 4, 12) : Counted(record, 17, 4);
}

StoreCheckOptions WithKeys() {
  StoreCheckOptions options;
  options.keyText = KeyText;
  return options;
}

// Each line ends with a newline, so the cases can search the joined problems for a piece of one
// line.
std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

// ---------------------------------------------------------------------------

TEST(StoreChecker, SoundStoresPass) {
  TempDir dir;
  WriteStore(SmallStore(), dir / "SMALL");
  WriteStore(TreeStore(), dir / "TREE");
  EXPECT_TRUE(StoreIsSound(dir / "SMALL"));
  EXPECT_TRUE(StoreIsSound(dir / "SMALL", WithKeys()));
  EXPECT_TRUE(StoreIsSound(dir / "TREE"));
  EXPECT_TRUE(StoreIsSound(dir / "TREE", WithKeys()));

  // A store without keys has no index file.
  StoreFx plain;
  plain.records = {Record(0, "A")};
  plain.allocated = 1;
  WriteStore(plain, dir / "PLAIN");
  EXPECT_TRUE(StoreIsSound(dir / "PLAIN"));
}

TEST(StoreChecker, NamesAreMatchedCaseBlind) {
  TempDir dir;
  WriteStore(SmallStore(), dir / "summary");  // summary.DAT, summary.IX
  EXPECT_TRUE(StoreIsSound(dir / "SUMMARY", WithKeys()));
}

struct Damage {
  const char* what;
  std::function<void(StoreFx&)> apply;
  const char* expected;  // a piece of the problem line
};

// Each case gets a fresh directory and its own copy of the sound fixture. The case only checks
// that the expected piece appears; other problems the same damage causes are allowed.
void ExpectCaught(const Damage& d, const StoreFx& sound) {
  SCOPED_TRACE(d.what);
  TempDir dir;
  StoreFx fx = sound;
  d.apply(fx);
  WriteStore(fx, dir / "S");
  std::vector<std::string> problems = CheckStore(dir / "S", WithKeys());
  EXPECT_NE(Joined(problems).find(d.expected), std::string::npos)
      << "expected \"" << d.expected << "\" among:\n" << Joined(problems);
}

TEST(StoreChecker, CatchesDamagedHeadersAndRecordChain) {
  // With SmallStore, allocated 7 needs 8 * 32 = 256 bytes but the file has 224, while allocated 5
  // leaves record 6 past the count. 1309 - 6 = 1303 is no multiple of 62. One extra byte makes the
  // index 2 * 1308 + 1 = 2617 bytes. The 0x7FFFFF00 record length must be reported without the
  // size product overflowing.
  const Damage cases[] = {
      {"open flag left at 1", [](StoreFx& f) { f.openFlag = 1; }, "openFlag 1"},
      {"allocated beyond the file", [](StoreFx& f) { f.allocated = 7; },
       "data file holds 224 bytes"},
      {"record chain loops", [](StoreFx& f) { PutLE(f.records[1], 0, 6, 4); },
       "comes round again"},
      {"freeCount off by one", [](StoreFx& f) { f.freeCount = 3; },
       "2 on the chain but freeCount 3"},
      {"chain leaves the records", [](StoreFx& f) { PutLE(f.records[5], 0, 9, 4); },
       "9 is outside 1 to allocated 6"},
      {"live record on the chain", [](StoreFx& f) { f.firstFree = 3; },
       "record 3 is on the chain but its storeLink is 0"},
      {"deleted record off the chain",
       [](StoreFx& f) { f.firstFree = 2; f.freeCount = 1; },
       "record 6 is not on the free chain but its storeLink is 2"},
      {"key count of 5", [](StoreFx& f) { f.keyCount = 5; }, "keyCount 5"},
      {"page size of no key length",
       [](StoreFx& f) { f.keys[0].pageSizeOverride = 1309; }, "page size 1309 fits no"},
      {"index file a byte too long", [](StoreFx& f) { f.extraIndexBytes = 1; },
       "index file holds 2617 bytes"},
      {"records beyond the header's count", [](StoreFx& f) { f.allocated = 5; },
       "data file holds 1 record after the 5 its header counts"},
      {"record length far beyond the file", [](StoreFx& f) { f.unitOverride = 0x7FFFFF00; },
       "data file holds 224 bytes; allocated 6 records of 2147483392 bytes"},
  };
  for (const Damage& d : cases) ExpectCaught(d, SmallStore());
}

TEST(StoreChecker, CatchesDamagedPagesAndTrees) {
  // Page 1 of key 1 is the left leaf, F01 to F31; page 3 is the root, whose one item F32 has
  // rightChild 2. Item numbers in the messages count from 1, so items[4] is item 5.
  const Damage cases[] = {
      {"entries out of order",
       [](StoreFx& f) { std::swap(FindPage(f, 1, 1)->items[0], FindPage(f, 1, 1)->items[1]); },
       "stands before \"F01\" (record 1) (out of order)"},
      {"a text twice in a unique index",
       [](StoreFx& f) { FindPage(f, 1, 1)->items[1].text = "F01"; }, "repeats"},
      {"duplicates out of record order",
       [](StoreFx& f) {
         auto& items = FindPage(f, 2, 1)->items;
         std::swap(items[0].record, items[1].record);
       },
       "(out of order)"},
      {"leaf below 31 items",
       [](StoreFx& f) {
         // Dropping an item also changes the entry count, so entries is set to 62 to leave only
         // the too-few-items problem under test.
         FindPage(f, 1, 1)->items.pop_back();
         f.keys[0].entries = 62;
       },
       "holds 30 items, fewer than 31"},
      {"entry count wrong", [](StoreFx& f) { f.keys[0].entries = 64; },
       "holds 63 entries but the header says 64"},
      {"leaf with a child", [](StoreFx& f) { FindPage(f, 1, 2)->items[4].right = 1; },
       "item 5 has rightChild 1"},
      {"child beyond allocated", [](StoreFx& f) { FindPage(f, 1, 3)->items[0].right = 9; },
       "points at page 9, outside 1 to allocated 3"},
      {"page reached twice", [](StoreFx& f) { FindPage(f, 1, 3)->items[0].right = 1; },
       "reached a second time"},
      {"page leaked", [](StoreFx& f) { f.keys[0].allocated = 4; },
       "page 4 is neither in the tree nor on the free chain"},
      {"page in the tree and free",
       [](StoreFx& f) {
         // Key 2's page 2 is the right leaf of its tree; making it the free chain's head puts one
         // page in both. With the free page list cleared, page 4 keeps its junk bytes.
         f.keys[1].firstFree = 2;
         f.freePages.clear();
       },
       "page 2 is in the tree and on the free chain"},
      {"free chain of pages with a cycle",
       [](StoreFx& f) { f.freePages[0].next = 4; }, "4 comes round again"},
  };
  for (const Damage& d : cases) ExpectCaught(d, TreeStore());

  // Fields the builder cannot express, written by hand over a sound page.
  struct ByteDamage {
    const char* what;
    int64_t offset;
    uint8_t value;
    const char* expected;
  };
  // 1308 + 812 = 2120 bytes, as laid out for TreeStore.
  const int64_t rowSize = PageBytes(12) + PageBytes(4);
  // rowSize + 6 + 8 is the length byte of the first item on key 1's page 1, since the item starts
  // at 6 and its text at 8. 2 * rowSize + 1308 is the low byte of itemCount on key 2's page 2.
  const ByteDamage bytes[] = {
      {"length byte above the key length", rowSize + 6 + 8, 13,
       "item 1 has a key text of length 13, longer than the key length 12"},
      {"item count above 62", 2 * rowSize + 1308, 63, "itemCount 63 is outside 0 to 62"},
  };
  for (const ByteDamage& d : bytes) {
    SCOPED_TRACE(d.what);
    TempDir dir;
    WriteStore(TreeStore(), dir / "S");
    Bytes index = ReadBytes(dir / "S.IX");
    index[d.offset] = d.value;
    WriteBytes(dir / "S.IX", index);
    // Called without key texts, so only the tree shapes and entry counts are checked.
    std::string problems = Joined(CheckStore(dir / "S"));
    EXPECT_NE(problems.find(d.expected), std::string::npos) << problems;
  }
}

TEST(StoreChecker, CatchesLeavesAtDifferentDepths) {
  // Root 1 over leaf 2 (31 entries) and inner page 3, whose leaves 4 and 5
  // sit one level deeper.
  StoreFx fx;
  std::vector<ItemFx> e;
  for (int n = 1; n <= 35; ++n) {
    char name[8];
    std::snprintf(name, sizeof name, "F%02d", n);
    fx.records.push_back(Record(0, name));
    e.push_back({n, 0, name});
  }
  fx.allocated = 35;
  fx.keyCount = 1;
  KeyFx key{12, false};
  key.allocated = 5;
  key.root = 1;
  key.entries = 35;
  fx.keys = {key};
  // Root 1 has leftChild 2 and one item F32 with rightChild 3; page 3 has leftChild 4 and one item
  // F34 with rightChild 5. The texts stay in order, so the depth of the leaves is the problem
  // under test.
  fx.pages = {{1, 1, 2, {{e[31].record, 3, e[31].text}}},
              {1, 2, 0, std::vector<ItemFx>(e.begin(), e.begin() + 31)},
              {1, 3, 4, {{e[33].record, 5, e[33].text}}},
              {1, 4, 0, {e[32]}},
              {1, 5, 0, {e[34]}}};
  TempDir dir;
  WriteStore(fx, dir / "S");
  std::string problems = Joined(CheckStore(dir / "S", WithKeys()));
  EXPECT_NE(problems.find("page 4: is a leaf at depth 3 while other leaves are at depth 2"),
            std::string::npos)
      << problems;
}

TEST(StoreChecker, MatchesEntriesAgainstRecords) {
  const Damage cases[] = {
      {"entry for a deleted record",
       [](StoreFx& f) { FindPage(f, 1, 1)->items[0].record = 2; },
       "\"AB\" (record 2) points at a deleted record"},
      {"record missing from the index",
       [](StoreFx& f) {
         FindPage(f, 1, 1)->items.pop_back();
         f.keys[0].entries = 3;
       },
       "record 5 is not found under \"\\xE9CLAIR.TXT\""},
      {"entry with another record's text",
       [](StoreFx& f) { FindPage(f, 1, 1)->items[2].record = 1; },
       "\"abc\" (record 1) but the record's key text is \"ABC\""},
      {"entry beyond the records",
       [](StoreFx& f) { FindPage(f, 1, 1)->items[2].record = 40; },
       "points outside records 1 to 6"},
  };
  for (const Damage& d : cases) ExpectCaught(d, SmallStore());

  // A record the builder leaves out must have no entry.
  TempDir dir;
  WriteStore(SmallStore(), dir / "S");
  StoreCheckOptions options;
  options.keyText = [](const Bytes& record, int key) -> std::optional<std::string> {
    // Byte 4 is key 1's length byte; among SmallStore's records only record 3 has length 2.
    if (record[4] == 2) return std::nullopt;  // "AB"
    return KeyText(record, key);
  };
  EXPECT_NE(Joined(CheckStore(dir / "S", options)).find("\"AB\" (record 3) belongs to a "
                                                        "record that has no key text"),
            std::string::npos);
}

TEST(StoreChecker, ReadersFollowTheFormat) {
  TempDir dir;
  WriteStore(TreeStore(), dir / "S");
  DataHeaderImage header = ReadDataHeader(dir / "S");
  EXPECT_EQ(header.allocated, 63);
  EXPECT_EQ(header.unitSize, kUnit);
  EXPECT_EQ(header.keyCount, 2);

  KeyHeaderImage key2 = ReadKeyHeader(dir / "S", 2);
  EXPECT_EQ(key2.keyLength, 4);
  // Key 2's slot starts after key 1's 1308-byte page.
  EXPECT_EQ(key2.slotOffset, 1308);
  EXPECT_TRUE(key2.duplicates);
  EXPECT_EQ(key2.firstFree, 4);

  std::vector<KeyEntry> entries = ReadKeyEntries(dir / "S", 2);
  ASSERT_EQ(entries.size(), 63u);
  // G0 for 3, 6, ..., 63; then G1 for 1, 4, ...
  EXPECT_EQ(entries[0], (KeyEntry{"G0", 3}));
  EXPECT_EQ(entries[20], (KeyEntry{"G0", 63}));
  EXPECT_EQ(entries[21], (KeyEntry{"G1", 1}));
  EXPECT_EQ(entries[62], (KeyEntry{"G2", 62}));

  // Record 63 holds F63, so key 1's length byte is 3. Record 64 is past allocated 63 and reads as
  // empty.
  Bytes record = ReadStoreRecord(dir / "S", 63);
  ASSERT_EQ(record.size(), static_cast<size_t>(kUnit));
  EXPECT_EQ(record[4], 3);
  EXPECT_EQ(ReadStoreRecord(dir / "S", 64).size(), 0u);
}

// Damaged bytes anywhere must give problems, never a read outside the
// files (the sanitizer build watches this).
TEST(StoreChecker, SurvivesArbitraryDamage) {
  TempDir dir;
  WriteStore(TreeStore(), dir / "S");
  const Bytes data = ReadBytes(dir / "S.DAT");
  const Bytes index = ReadBytes(dir / "S.IX");
  // A fixed seed makes every round the same on every run.
  std::mt19937 random(7);
  for (int round = 0; round < 150; ++round) {
    Bytes d = data, x = index;
    for (int i = 0; i < 6; ++i) {
      // One write in three goes to the data file and the rest to the index.
      Bytes& target = random() % 3 == 0 ? d : x;
      // Damage mostly where the structure is: headers and page heads.
      size_t at = random() % 2 ? random() % 64 : random() % target.size();
      target[at] = static_cast<uint8_t>(random());
    }
    // On every tenth round the index is cut to a random length shorter than it was; each round
    // starts again from the sound bytes.
    if (round % 10 == 0) x.resize(random() % x.size());
    WriteBytes(dir / "S.DAT", d);
    WriteBytes(dir / "S.IX", x);
    // The results are not checked: the round only needs the checker and the readers to return.
    std::vector<std::string> problems = CheckStore(dir / "S", WithKeys());
    std::vector<std::string> readerProblems;
    ReadKeyEntries(dir / "S", 1, &readerProblems);
    ReadKeyEntries(dir / "S", 2, &readerProblems);
  }
  // Ten bytes cannot hold the header, whose fields and unused bytes take 26.
  WriteBytes(dir / "S.DAT", Bytes(10, 0));
  EXPECT_NE(Joined(CheckStore(dir / "S")).find("less than its 26-byte header"),
            std::string::npos);
}

}  // namespace
}  // namespace testsupport
