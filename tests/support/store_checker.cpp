// Store checker: the layouts are in store_checker.h.  Written from the
// file format alone; it shares no code with the engine, so an engine fault
// cannot hide itself by being repeated here.
#include "tests/support/store_checker.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "bbsdata/bytes.h"

namespace testsupport {

namespace {

// The data header and each key header take 26 bytes: the data header's last field is the open flag
// at 20, and a key header's is the 4-byte entries word at 22.
constexpr int64_t kHeaderSize = 26;
// A page starts with a 16-bit item count and a 32-bit leftChild, 6 bytes before its first item.
constexpr int64_t kPageHead = 6;
// A page holds at most 62 items, and every page but the root must hold at least 31, half of that.
constexpr int kMaxItems = 62;
constexpr int kMinItems = 31;
// kMaxKeys bounds the data header's keyCount. kMaxKeyLength bounds the lengths KeyLengthOf tries
// and the cut applied to expected key texts.
constexpr int kMaxKeys = 4;
constexpr int kMaxKeyLength = 37;
constexpr size_t kProblemLimit = 200;
// Far beyond any real tree; only stops a damaged one from recursing forever.
constexpr int kDepthLimit = 64;

// Collects problem lines up to a limit, so a badly damaged store gives a
// readable report instead of millions of lines.
struct Report {
  // Points at the caller's vector, which must outlive the Report.
  std::vector<std::string>* lines;
  bool truncated = false;
};

// Once 200 lines are stored, the first further problem adds a single marker line and later ones
// are dropped, so the list holds at most 201 lines.
void Add(Report& report, const std::string& line) {
  if (report.lines->size() < kProblemLimit) {
    report.lines->push_back(line);
  } else if (!report.truncated) {
    report.truncated = true;
    report.lines->push_back("... further problems not listed");
  }
}

std::string Num(int64_t v) { return std::to_string(v); }

// Returns false only when the file cannot be opened; an empty file gives true and an empty buffer.
bool ReadFile(const std::string& path, Bytes* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Page size of key length L, and the key length a page size stands for.
int64_t PageSize(int keyLength) { return kPageHead + kMaxItems * (keyLength + 9); }
// Inverts PageSize by trying each length from 1 to 37. An item takes key length + 9 bytes (record
// 4, rightChild 4, count byte 1), so length 12 gives 6 + 62 * 21 = 1308. A size that no length
// produces gives 0.
int KeyLengthOf(int32_t pageSize) {
  for (int length = 1; length <= kMaxKeyLength; ++length) {
    if (PageSize(length) == pageSize) return length;
  }
  return 0;
}

// Everything of a store that was read from disk.
struct Image {
  Bytes data;
  Bytes index;
  bool indexPresent = false;
  bool headerUsable = false;    // the data header was read and makes sense
  DataHeaderImage header;
  int keyCount = 0;             // keys whose headers could be read
  std::vector<KeyHeaderImage> keys;  // [1..keyCount]; [0] unused
  // The sum of all key page sizes. One row of the index holds page n of every key side by side, so
  // page n of key k starts at n * rowSize + slotOffset.
  int64_t rowSize = 0;
};

// A page as read from its slot; items bounded by the slot and the file.
struct PageItem {
  int32_t record = 0;
  int32_t rightChild = 0;
  std::string text;
};
struct Page {
  int itemCount = 0;
  int32_t leftChild = 0;
  std::vector<PageItem> items;
};

// Orders texts bytewise as unsigned values, with a text before any longer text it prefixes. Equal
// texts compare equal unless the index allows duplicates, in which case the record numbers decide.
int Compare(const std::string& a, int32_t recordA, const std::string& b,
            int32_t recordB, bool duplicates) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    uint8_t x = static_cast<uint8_t>(a[i]);
    uint8_t y = static_cast<uint8_t>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  if (!duplicates) return 0;
  // The format orders equal texts by the signed 32-bit difference of the
  // record numbers.
  int32_t difference = static_cast<int32_t>(static_cast<uint32_t>(recordA) -
                                            static_cast<uint32_t>(recordB));
  // Subtracting as unsigned keeps the difference defined on overflow. For example, records 5 and 3
  // give 2, so record 5's entry sorts after record 3's.
  return difference > 0 ? 1 : (difference < 0 ? -1 : 0);
}

std::string Describe(const KeyEntry& e) {
  return "\"" + ShowKeyText(e.text) + "\" (record " + Num(e.record) + ")";
}

// Reads the data header and the key headers.  Problems with the headers
// themselves go to the report.
void Load(const std::string& dataPath, const std::string& indexPath, Image& image,
          Report& report) {
  // Each early return leaves headerUsable false, so CheckImage then checks nothing more.
  if (!ReadFile(dataPath, &image.data)) {
    Add(report, "data file " + dataPath + " cannot be read");
    return;
  }
  if (static_cast<int64_t>(image.data.size()) < kHeaderSize) {
    Add(report, "data file holds " + Num(image.data.size()) +
                    " bytes, less than its 26-byte header");
    return;
  }
  const uint8_t* h = image.data.data();
  DataHeaderImage& header = image.header;
  header.firstFree = bbs::GetI32(h + 0);
  header.freeCount = bbs::GetI32(h + 4);
  header.allocated = bbs::GetI32(h + 8);
  header.unitSize = bbs::GetI32(h + 12);
  header.keyCount = bbs::GetI32(h + 16);
  header.openFlag = bbs::GetU8(h + 20);

  // All three header checks run before giving up, so one run reports every header problem at once.
  bool usable = true;
  if (header.unitSize < 21) {
    Add(report, "data header: unitSize " + Num(header.unitSize) + " is below 21");
    usable = false;
  }
  if (header.keyCount < 0 || header.keyCount > kMaxKeys) {
    Add(report, "data header: keyCount " + Num(header.keyCount) + " is outside 0 to 4");
    usable = false;
  }
  if (header.allocated < 0) {
    Add(report, "data header: allocated " + Num(header.allocated) + " is negative");
    usable = false;
  }
  image.headerUsable = usable;
  if (!usable) return;

  // The index is read only once the header is usable. With keyCount 0, an index file that exists
  // is itself a problem.
  image.indexPresent = ReadFile(indexPath, &image.index);
  if (header.keyCount == 0) {
    if (image.indexPresent) {
      Add(report, "the store has no keys but an index file " + indexPath + " exists");
    }
    return;
  }
  if (!image.indexPresent) {
    Add(report, "index file " + indexPath + " cannot be read");
    return;
  }

  image.keys.resize(header.keyCount + 1);
  // Key headers sit in row 0, each at the start of its key's slot. For key lengths 12 and 20 (page
  // sizes 1308 and 1804), key 2's header is at 1308 and rowSize becomes 3112.
  int64_t slot = 0;
  for (int k = 1; k <= header.keyCount; ++k) {
    std::string name = "key " + Num(k) + " header: ";
    if (slot + kHeaderSize > static_cast<int64_t>(image.index.size())) {
      Add(report, name + "lies beyond the end of the index file (" +
                      Num(image.index.size()) + " bytes)");
      return;
    }
    const uint8_t* p = image.index.data() + slot;
    KeyHeaderImage& key = image.keys[k];
    key.firstFree = bbs::GetI32(p + 0);
    key.freeCount = bbs::GetI32(p + 4);
    key.allocated = bbs::GetI32(p + 8);
    key.unitSize = bbs::GetI32(p + 12);
    key.root = bbs::GetI32(p + 16);
    key.duplicates = bbs::GetU8(p + 20) != 0;
    key.entries = bbs::GetI32(p + 22);
    key.slotOffset = slot;
    key.keyLength = KeyLengthOf(key.unitSize);
    if (key.keyLength == 0) {
      // Without a page size the slots after this one cannot be found.
      Add(report, name + "page size " + Num(key.unitSize) +
                      " fits no key length from 1 to 37");
      return;
    }
    slot += key.unitSize;
    // keyCount counts only headers read whole, and rowSize is set only after the loop completes.
    // An early return therefore leaves keyCount below header.keyCount, and CheckImage skips the
    // keys.
    image.keyCount = k;
  }
  image.rowSize = slot;
}

// The page's bytes, or problems when the slot lies outside the file or the
// item count is impossible.  `ok` tells whether the page could be read.
bool ReadPage(const Image& image, int k, int32_t pageNumber, Page& page,
              Report& report) {
  const KeyHeaderImage& key = image.keys[k];
  std::string name = "key " + Num(k) + " page " + Num(pageNumber) + ": ";
  // For example, page 3 of key 2 with rowSize 3112 and slotOffset 1308 starts at 3 * 3112 + 1308 =
  // 10644.
  int64_t at = static_cast<int64_t>(pageNumber) * image.rowSize + key.slotOffset;
  int64_t size = static_cast<int64_t>(image.index.size());
  if (at + kPageHead > size) {
    Add(report, name + "lies beyond the end of the index file");
    return false;
  }
  const uint8_t* p = image.index.data() + at;
  page.itemCount = bbs::GetI16(p);
  page.leftChild = bbs::GetI32(p + 2);
  // The count is read as signed 16 bits, so a damaged value can be negative as well as too large.
  if (page.itemCount < 0 || page.itemCount > kMaxItems) {
    Add(report, name + "itemCount " + Num(page.itemCount) + " is outside 0 to 62");
    return false;
  }
  int64_t itemSize = key.keyLength + 9;
  // Bounded by the items actually counted rather than the whole page size, so a last page cut
  // short after its items still reads.
  if (at + kPageHead + page.itemCount * itemSize > size) {
    Add(report, name + "its items run past the end of the index file");
    return false;
  }
  page.items.resize(page.itemCount);
  for (int i = 0; i < page.itemCount; ++i) {
    const uint8_t* item = p + kPageHead + i * itemSize;
    page.items[i].record = bbs::GetI32(item);
    page.items[i].rightChild = bbs::GetI32(item + 4);
    // An overlong count byte is reported, but the item is still read and kept.
    if (item[8] > key.keyLength) {
      Add(report, name + "item " + Num(i + 1) + " has a key text of length " +
                      Num(item[8]) + ", longer than the key length " +
                      Num(key.keyLength));
    }
    page.items[i].text = bbs::GetCounted(item + 8, key.keyLength);
  }
  return true;
}

// Free chain of records or pages: the numbers on it, in order.  `linkAt`
// gives the link stored in member n, or nullopt when n cannot be read.
template <typename LinkAt>
std::vector<int32_t> WalkChain(const std::string& what, int32_t first, int32_t count,
                               int32_t allocated, LinkAt linkAt, Report& report) {
  // Follows links from first until the end marker -1. It stops early at a number outside 1 to
  // allocated, at a repeat, or where linkAt cannot read, then compares the members with count. For
  // example, firstFree 4, link 2, then -1 gives {4, 2}, and freeCount 3 is reported.
  std::vector<int32_t> members;
  std::set<int32_t> seen;
  int32_t n = first;
  while (n != -1) {
    if (n < 1 || n > allocated) {
      Add(report, what + " free chain: " + Num(n) + " is outside 1 to allocated " +
                      Num(allocated) +
                      (members.empty() ? " (firstFree)"
                                       : " (link of " + Num(members.back()) + ")"));
      break;
    }
    if (!seen.insert(n).second) {
      Add(report, what + " free chain: " + Num(n) + " comes round again (a cycle)");
      break;
    }
    members.push_back(n);
    std::optional<int32_t> next = linkAt(n);
    if (!next) break;
    n = *next;
  }
  if (static_cast<int64_t>(members.size()) != count) {
    Add(report, what + " free chain: " + Num(members.size()) +
                    " on the chain but freeCount " + Num(count));
  }
  return members;
}

// Checks the data file against its header and fills live[n] with whether record n is in use,
// meaning it is off the free chain with storeLink 0. live covers only records wholly in the file.
void CheckData(const Image& image, const StoreCheckOptions& options, Report& report,
               std::vector<bool>& live) {
  const DataHeaderImage& header = image.header;
  if (options.expectClosed && header.openFlag != 0) {
    Add(report, "data header: openFlag " + Num(header.openFlag) +
                    " (the store was not closed properly)");
  }
  if (header.freeCount < 0) {
    Add(report, "data header: freeCount " + Num(header.freeCount) + " is negative");
  }
  int64_t unit = header.unitSize;
  int64_t size = static_cast<int64_t>(image.data.size());
  // Record 0 plus allocated records: allocated 3 at 162 bytes makes 648 bytes.
  int64_t expected = (static_cast<int64_t>(header.allocated) + 1) * unit;
  // A record length below 26 lets the 26-byte header reach into record 1's
  // place while no record exists yet.
  int64_t longest = std::max(expected, kHeaderSize);
  if (size < expected || size > longest) {
    Add(report, "data file holds " + Num(size) + " bytes; allocated " +
                    Num(header.allocated) + " records of " + Num(unit) +
                    " bytes make " + Num(expected));
  }
  // The number of records wholly inside the file, capped at allocated. For example, 700 bytes at
  // 162 gives 700 / 162 - 1 = 3. A file shorter than one record gives -1, which known clamps to 0.
  int32_t readable = static_cast<int32_t>(std::min<int64_t>(header.allocated,
                                                            size / unit - 1));
  // A chain member past the file's last whole record ends the walk, since its link cannot be read.
  auto link = [&](int32_t n) -> std::optional<int32_t> {
    if (n > readable) {
      Add(report, "data free chain: record " + Num(n) + " lies beyond the end of the file");
      return std::nullopt;
    }
    return bbs::GetI32(image.data.data() + n * unit);
  };
  std::vector<int32_t> chain =
      WalkChain("data", header.firstFree, header.freeCount, header.allocated, link, report);

  // Arrays are sized by what the file holds, so a damaged allocated count
  // cannot make the checker allocate without bound.
  int32_t known = std::max(readable, 0);
  std::vector<bool> onChain(known + 1, false);
  for (int32_t n : chain) {
    if (n > known) continue;
    onChain[n] = true;
    // storeLink 0 marks a record in use, so a chain member must carry a nonzero link; the last
    // member's link is -1.
    if (bbs::GetI32(image.data.data() + n * unit) == 0) {
      Add(report, "data free chain: record " + Num(n) +
                      " is on the chain but its storeLink is 0 (in use)");
    }
  }
  live.assign(known + 1, false);
  // Only chain members may carry a link, so an off-chain record with a nonzero storeLink is
  // reported and not counted as live.
  for (int32_t n = 1; n <= readable; ++n) {
    int32_t storeLink = bbs::GetI32(image.data.data() + n * unit);
    if (onChain[n]) continue;
    if (storeLink == 0) {
      live[n] = true;
    } else {
      Add(report, "record " + Num(n) + " is not on the free chain but its storeLink is " +
                      Num(storeLink));
    }
  }
}

// Highest page number whose slot lies wholly in the index file.
int32_t PagesInFile(const Image& image, int k) {
  // Row r of key k ends at r * rowSize + slotOffset + unitSize, so (size - slotOffset - unitSize)
  // / rowSize is the highest whole page, capped at allocated. For example, 12448 bytes, rowSize
  // 3112, slot 1308 and size 1804 give 3.
  const KeyHeaderImage& key = image.keys[k];
  int64_t size = static_cast<int64_t>(image.index.size());
  if (image.rowSize <= 0 || size < key.slotOffset + key.unitSize) return 0;
  int64_t rows = (size - key.slotOffset - key.unitSize) / image.rowSize;
  return static_cast<int32_t>(std::min<int64_t>(rows, key.allocated));
}

// Walks one tree: shape, fill, leaf depth; appends the entries in order.
struct TreeWalk {
  const Image* image;
  int key;
  Report* report;
  // Indexed by page number and sized from PagesInFile, never from allocated, so a damaged count
  // cannot grow it; entry 0 stays unused.
  std::vector<bool> visited;   // pages reached from the root
  // Stays -1 until the first leaf is reached; each later leaf must be at that same depth.
  int leafDepth = -1;
  std::vector<KeyEntry> entries;
};

// In-order recursion: the leftChild subtree first, then each item followed by its rightChild
// subtree, so a sound tree yields its entries in key order.
void WalkPage(TreeWalk& walk, int32_t pageNumber, int depth, bool isRoot,
              const std::string& from) {
  const KeyHeaderImage& key = walk.image->keys[walk.key];
  std::string name = "key " + Num(walk.key) + " page " + Num(pageNumber) + ": ";
  if (pageNumber < 1 || pageNumber > key.allocated) {
    Add(*walk.report, "key " + Num(walk.key) + ": " + from + " points at page " +
                          Num(pageNumber) + ", outside 1 to allocated " +
                          Num(key.allocated));
    return;
  }
  // Checked after the allocated range, since visited covers only pages the file holds.
  if (pageNumber >= static_cast<int32_t>(walk.visited.size())) {
    Add(*walk.report, name + "lies beyond the end of the index file");
    return;
  }
  // Marking a page before reading it means a cycle or a shared child is reported once and not
  // walked again, so the recursion ends.
  if (walk.visited[pageNumber]) {
    Add(*walk.report, name + "reached a second time (from " + from + ")");
    return;
  }
  walk.visited[pageNumber] = true;
  if (depth > kDepthLimit) {
    Add(*walk.report, name + "lies deeper than " + Num(kDepthLimit) + " levels");
    return;
  }
  Page page;
  if (!ReadPage(*walk.image, walk.key, pageNumber, page, *walk.report)) return;

  // The root may hold a single item; an empty tree has root 0 and is never walked.
  int least = isRoot ? 1 : kMinItems;
  if (page.itemCount < least) {
    Add(*walk.report, name + "holds " + Num(page.itemCount) + " items, fewer than " +
                          Num(least) + (isRoot ? " (root)" : ""));
  }
  // A leftChild of 0 marks a leaf. Depth counts from 1 at the root, so in a balanced tree every
  // leaf has the same depth.
  bool leaf = page.leftChild == 0;
  if (leaf) {
    if (walk.leafDepth < 0) walk.leafDepth = depth;
    if (depth != walk.leafDepth) {
      Add(*walk.report, name + "is a leaf at depth " + Num(depth) +
                            " while other leaves are at depth " + Num(walk.leafDepth));
    }
  }
  if (!leaf) {
    WalkPage(walk, page.leftChild, depth + 1, false,
             "leftChild of page " + Num(pageNumber));
  }
  for (int i = 0; i < page.itemCount; ++i) {
    const PageItem& item = page.items[i];
    walk.entries.push_back({item.text, item.record});
    // A leaf's items have no subtrees, so any nonzero rightChild is a problem.
    if (leaf) {
      if (item.rightChild != 0) {
        Add(*walk.report, name + "a leaf, but item " + Num(i + 1) + " has rightChild " +
                              Num(item.rightChild));
      }
    } else {
      WalkPage(walk, item.rightChild, depth + 1, false,
               "item " + Num(i + 1) + " of page " + Num(pageNumber));
    }
  }
}

// Checks one key: its page free chain, the tree's shape and order, that each page is in exactly
// one of the tree and the free chain, and, when options.keyText is given, that entries and live
// records match one to one.
void CheckKey(const Image& image, int k, const StoreCheckOptions& options,
              const std::vector<bool>& live, Report& report) {
  const KeyHeaderImage& key = image.keys[k];
  std::string name = "key " + Num(k) + ": ";
  // Negative counts would make the chain and page checks meaningless, so the key is checked no
  // further.
  if (key.allocated < 0 || key.freeCount < 0 || key.entries < 0) {
    Add(report, name + "header has a negative count (allocated " + Num(key.allocated) +
                    ", freeCount " + Num(key.freeCount) + ", entries " +
                    Num(key.entries) + ")");
    return;
  }

  // Page free chain.
  auto link = [&](int32_t p) -> std::optional<int32_t> {
    // A free page's link is the first 4 bytes of its slot.
    int64_t at = static_cast<int64_t>(p) * image.rowSize + key.slotOffset;
    if (at + 4 > static_cast<int64_t>(image.index.size())) {
      Add(report, name + "free page " + Num(p) + " lies beyond the end of the index file");
      return std::nullopt;
    }
    return bbs::GetI32(image.index.data() + at);
  };
  std::vector<int32_t> chain = WalkChain("key " + Num(k) + " page", key.firstFree,
                                         key.freeCount, key.allocated, link, report);

  // The tree.
  int32_t known = PagesInFile(image, k);
  TreeWalk walk{&image, k, &report, std::vector<bool>(known + 1, false), -1, {}};
  // A root of 0 is an empty tree and yields no entries.
  if (key.root != 0) WalkPage(walk, key.root, 1, true, "root");

  if (static_cast<int64_t>(walk.entries.size()) != key.entries) {
    Add(report, name + "the tree holds " + Num(walk.entries.size()) +
                    " entries but the header says " + Num(key.entries));
  }
  // Neighbours must rise strictly. With duplicates, ("A", 3) then ("A", 5) passes, while ("A", 5)
  // then ("A", 3) is out of order.
  for (size_t i = 1; i < walk.entries.size(); ++i) {
    const KeyEntry& a = walk.entries[i - 1];
    const KeyEntry& b = walk.entries[i];
    int c = Compare(a.text, a.record, b.text, b.record, key.duplicates);
    if (c == 0) {
      Add(report, name + "entry " + Describe(b) + " repeats " + Describe(a) +
                      (key.duplicates ? "" : " in an index without duplicates"));
    } else if (c > 0) {
      Add(report, name + "entry " + Describe(a) + " stands before " + Describe(b) +
                      " (out of order)");
    }
  }

  // Every page handed out is in the tree or on the free chain, not both.
  std::vector<bool> free(known + 1, false);
  for (int32_t p : chain) {
    if (p <= known) free[p] = true;
  }
  // Pages beyond the file are left out here; they were reported when reached.
  for (int32_t p = 1; p <= known; ++p) {
    if (walk.visited[p] && free[p]) {
      Add(report, name + "page " + Num(p) + " is in the tree and on the free chain");
    } else if (!walk.visited[p] && !free[p]) {
      Add(report, name + "page " + Num(p) + " is neither in the tree nor on the free chain");
    }
  }

  // Without a keyText callback, entries are not compared with the records.
  if (!options.keyText) return;

  // Entries against the records.
  const DataHeaderImage& header = image.header;
  int64_t unit = header.unitSize;
  std::map<int32_t, std::string> expected;  // live record -> its key text
  for (int32_t n = 1; n < static_cast<int32_t>(live.size()); ++n) {
    if (!live[n]) continue;
    // live covers only records wholly in the file, so these bounds stay inside the data.
    Bytes record(image.data.begin() + n * unit, image.data.begin() + (n + 1) * unit);
    std::optional<std::string> text = options.keyText(record, k);
    // nullopt means the record has no text under this key and is not expected in the tree.
    if (!text) continue;
    // The expected text is cut to 37 characters, then to the key length; a 20-character name under
    // a 12-byte key is compared by its first 12 characters.
    std::string cut = text->substr(0, std::min<size_t>(text->size(), kMaxKeyLength));
    cut.resize(std::min<size_t>(cut.size(), key.keyLength));
    expected[n] = cut;
  }
  std::set<int32_t> found;
  for (const KeyEntry& e : walk.entries) {
    // Only the first condition that holds is reported for an entry.
    if (e.record < 1 || e.record > header.allocated) {
      Add(report, name + "entry " + Describe(e) + " points outside records 1 to " +
                      Num(header.allocated));
    } else if (e.record >= static_cast<int32_t>(live.size()) || !live[e.record]) {
      Add(report, name + "entry " + Describe(e) + " points at a deleted record");
    } else if (auto it = expected.find(e.record); it == expected.end()) {
      Add(report, name + "entry " + Describe(e) + " belongs to a record that has no key text");
    } else if (it->second != e.text) {
      Add(report, name + "entry " + Describe(e) + " but the record's key text is \"" +
                      ShowKeyText(it->second) + "\"");
    } else if (!found.insert(e.record).second) {
      Add(report, name + "entry " + Describe(e) + " is a second entry of that record");
    }
  }
  // Each live record with a text must appear under it at least once.
  for (const auto& [n, text] : expected) {
    if (!found.count(n)) {
      Add(report, name + "record " + Num(n) + " is not found under \"" +
                      ShowKeyText(text) + "\"");
    }
  }
}

// Runs only on a usable header. Keys are checked only when every key header was read, since
// rowSize and the slot offsets are otherwise unknown.
void CheckImage(const Image& image, const StoreCheckOptions& options, Report& report) {
  if (!image.headerUsable) return;
  std::vector<bool> live;
  CheckData(image, options, report, live);
  if (image.header.keyCount == 0 || image.keyCount != image.header.keyCount) return;

  int32_t rows = 0;
  // The index holds row 0 and one row for each page number up to the largest allocated count of
  // any key. For example, counts 3 and 1 with rowSize 3112 give 4 * 3112 = 12448 bytes.
  for (int k = 1; k <= image.keyCount; ++k) rows = std::max(rows, image.keys[k].allocated);
  int64_t expected = (static_cast<int64_t>(rows) + 1) * image.rowSize;
  if (static_cast<int64_t>(image.index.size()) != expected) {
    Add(report, "index file holds " + Num(image.index.size()) + " bytes; " + Num(rows) +
                    " page rows of " + Num(image.rowSize) + " bytes after row 0 make " +
                    Num(expected));
  }
  for (int k = 1; k <= image.keyCount; ++k) CheckKey(image, k, options, live, report);
}

// Returns base.extension when that exact name exists. Otherwise it returns the alphabetically
// first entry that matches ignoring ASCII case, or base.extension unchanged when none does, so the
// later read reports the missing file.
std::string FindCaseBlind(const std::string& base, const std::string& extension) {
  std::string wanted = base + "." + extension;
  size_t slash = wanted.rfind('/');
  std::string dir = slash == std::string::npos ? "." : wanted.substr(0, slash);
  std::string name = slash == std::string::npos ? wanted : wanted.substr(slash + 1);
  auto upper = [](std::string s) {
    for (char& c : s) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
  };
  std::vector<std::string> matches;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string entry = e->d_name;
      // An exact name ends the search at once, even when case variants were seen.
      if (entry == name) {
        closedir(d);
        return wanted;
      }
      if (upper(entry) == upper(name)) matches.push_back(entry);
    }
    closedir(d);
  }
  if (matches.empty()) return wanted;
  // Sorting makes the choice among several case variants independent of readdir order.
  std::sort(matches.begin(), matches.end());
  return dir + "/" + matches.front();
}

// Fails the running test with the problems unless the caller collects them.
void Hand(const std::vector<std::string>& found, std::vector<std::string>* problems) {
  // With a collector, the lines are appended and the test is not failed; without one, each line
  // becomes a non-fatal gtest failure.
  if (problems) {
    problems->insert(problems->end(), found.begin(), found.end());
    return;
  }
  for (const std::string& line : found) ADD_FAILURE() << line;
}

}  // namespace

// Printable ASCII passes through unchanged. Control bytes, bytes 0x7F and above, backslash and
// double quote become \xHH, so a quoted key text in a report is unambiguous.
std::string ShowKeyText(const std::string& text) {
  std::string out;
  for (char c : text) {
    uint8_t b = static_cast<uint8_t>(c);
    if (b >= 0x20 && b < 0x7F && c != '\\' && c != '"') {
      out += c;
    } else {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02X", b);
      out += buffer;
    }
  }
  return out;
}

// A store's files are base.DAT and base.IX, found ignoring case.
std::string StoreDataPath(const std::string& base) { return FindCaseBlind(base, "DAT"); }
std::string StoreIndexPath(const std::string& base) { return FindCaseBlind(base, "IX"); }

// Loads the store and checks it, returning problems as lines without failing the test.
std::vector<std::string> CheckStoreFiles(const std::string& dataPath,
                                         const std::string& indexPath,
                                         const StoreCheckOptions& options) {
  std::vector<std::string> problems;
  Report report{&problems};
  Image image;
  Load(dataPath, indexPath, image, report);
  CheckImage(image, options, report);
  return problems;
}

std::vector<std::string> CheckStore(const std::string& base,
                                    const StoreCheckOptions& options) {
  return CheckStoreFiles(StoreDataPath(base), StoreIndexPath(base), options);
}

::testing::AssertionResult StoreIsSound(const std::string& base,
                                        const StoreCheckOptions& options) {
  // Succeeds when there are no problems; otherwise the failure lists each problem on its own
  // indented line.
  std::vector<std::string> problems = CheckStore(base, options);
  if (problems.empty()) return ::testing::AssertionSuccess();
  ::testing::AssertionResult result = ::testing::AssertionFailure();
  result << "store " << base << " has " << problems.size() << " problem(s):";
  for (const std::string& line : problems) result << "\n  " << line;
  return result;
}

// Loads the headers only. When the data file is missing or shorter than 26 bytes, the returned
// header stays as DataHeaderImage constructs it.
DataHeaderImage ReadDataHeader(const std::string& base, std::vector<std::string>* problems) {
  std::vector<std::string> found;
  Report report{&found};
  Image image;
  Load(StoreDataPath(base), StoreIndexPath(base), image, report);
  Hand(found, problems);
  return image.header;
}

KeyHeaderImage ReadKeyHeader(const std::string& base, int key,
                             std::vector<std::string>* problems) {
  std::vector<std::string> found;
  Report report{&found};
  Image image;
  Load(StoreDataPath(base), StoreIndexPath(base), image, report);
  KeyHeaderImage result;
  // A key outside 1 to the readable key count gives a default KeyHeaderImage. Its own problem line
  // is added only when loading found none, so the report names the first cause.
  if (key >= 1 && key <= image.keyCount) {
    result = image.keys[key];
  } else if (found.empty()) {
    Add(report, "the store has no key " + Num(key));
  }
  Hand(found, problems);
  return result;
}

std::vector<KeyEntry> ReadKeyEntries(const std::string& base, int key,
                                     std::vector<std::string>* problems) {
  std::vector<std::string> found;
  Report report{&found};
  Image image;
  Load(StoreDataPath(base), StoreIndexPath(base), image, report);
  std::vector<KeyEntry> entries;
  if (key >= 1 && key <= image.keyCount) {
    const KeyHeaderImage& header = image.keys[key];
    // Only the tree is walked; shape problems are reported, but the entries reached are still
    // returned in walk order.
    if (header.allocated >= 0) {
      TreeWalk walk{&image, key, &report,
                    std::vector<bool>(PagesInFile(image, key) + 1, false), -1, {}};
      if (header.root != 0) WalkPage(walk, header.root, 1, true, "root");
      entries = std::move(walk.entries);
    }
  } else if (found.empty()) {
    Add(report, "the store has no key " + Num(key));
  }
  Hand(found, problems);
  return entries;
}

// Reads a record directly, using the record length at offset 12; record 0 is the header. An
// unreadable file, a short header, a negative number, a length below 21 or a record past the end
// gives an empty result.
Bytes ReadStoreRecord(const std::string& base, int32_t record) {
  Bytes data;
  if (!ReadFile(StoreDataPath(base), &data) || data.size() < kHeaderSize || record < 0) {
    return {};
  }
  int64_t unit = bbs::GetI32(data.data() + 12);
  if (unit < 21) return {};
  // For example, record 2 with length 162 starts at byte 324.
  int64_t at = record * unit;
  if (at + unit > static_cast<int64_t>(data.size())) return {};
  return Bytes(data.begin() + at, data.begin() + at + unit);
}

}  // namespace testsupport
