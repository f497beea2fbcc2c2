// Store checker: the layouts are in store_checker.h and store/layout.h.
#include "check/store_checker.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "bbsdata/bytes.h"
#include "check/host_file.h"
#include "store/layout.h"

namespace check {

namespace {

// Load refuses a header whose keyCount lies outside 0 to this.
constexpr int kMaxKeys = 4;
// The longest key text: KeyLengthOf tries lengths 1 to this, and ExpectedText cuts texts to it.
constexpr int kMaxKeyLength = 37;
// Past this many lines, one "further problems" line is added and the rest are dropped, so a report
// holds at most 201 lines.
constexpr size_t kProblemLimit = 200;
// Far beyond any real tree; only stops a damaged one from recursing forever.
constexpr int kDepthLimit = 64;

// Collects problem lines up to a limit, so a badly damaged store gives a
// readable report instead of millions of lines.
struct Report {
  // Points at the caller's vector, which receives the lines.
  std::vector<StoreProblem>* lines;
  bool truncated = false;
};

// `unreadable` marks a line about a file that could not be read, as against damage found in what
// was read.
void Add(Report& report, StoreFile file, const std::string& line, bool unreadable = false) {
  if (report.lines->size() < kProblemLimit) {
    report.lines->push_back({file, unreadable, line});
  } else if (!report.truncated) {
    report.truncated = true;
    report.lines->push_back({file, false, "... further problems not listed"});
  }
}
void AddData(Report& report, const std::string& line) { Add(report, StoreFile::kData, line); }
void AddIndex(Report& report, const std::string& line) { Add(report, StoreFile::kIndex, line); }

std::string Num(int64_t v) { return std::to_string(v); }

// Inverts store::PageSize by search: the first length whose page size matches, or 0 when none from
// 1 to 37 does.
int KeyLengthOf(int32_t pageSize) {
  for (int length = 1; length <= kMaxKeyLength; ++length) {
    if (store::PageSize(length) == pageSize) return length;
  }
  return 0;
}

// What is known of a store's files.  The files stay open while the checks
// read them piece by piece.
struct Image {
  HostFile data;
  HostFile index;
  bool indexPresent = false;
  bool headerUsable = false;    // the data header was read and makes sense
  DataHeaderImage header;
  int keyCount = 0;             // keys whose headers could be read
  // Row 0 of the index file holds the key headers one after another, and each later row holds one
  // page of every key, so rowSize is the sum of all keys' page sizes.
  std::vector<KeyHeaderImage> keys;  // [1..keyCount]; [0] unused
  int64_t rowSize = 0;
  ~Image() {
    CloseHostFile(&data);
    CloseHostFile(&index);
  }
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

// Compares bytes as unsigned, with a shorter text that is a prefix coming first, e.g. "AB" before
// "ABC". Equal texts compare equal unless duplicates are allowed, in which case the record numbers
// decide: 5 against 3 gives a difference of 2, so 1.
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
  return difference > 0 ? 1 : (difference < 0 ? -1 : 0);
}

std::string Describe(const KeyEntry& e) {
  return "\"" + ShowKeyText(e.text) + "\" (record " + Num(e.record) + ")";
}

// The part after the last '/', or the whole path when there is none.
std::string FileName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Opens a file of the store; false with a problem when it cannot be read.
bool OpenPart(const std::string& path, const std::string& what, StoreFile file,
              HostFile* host, Report& report) {
  int error = OpenHostFile(path, host);
  if (error == 0) return true;
  // A missing file is an ordinary problem; any other open error is flagged unreadable, making the
  // check incomplete.
  if (error == ENOENT) {
    Add(report, file, what + " " + FileName(path) + " is missing");
  } else {
    Add(report, file, what + " " + FileName(path) + " cannot be read: " + ErrorText(error), true);
  }
  return false;
}

// A read that failed for another reason than the end of the file.
void NoteReadError(HostFile& host, StoreFile file, const std::string& what, Report& report) {
  if (host.readError != 0) {
    Add(report, file, what + " cannot be read: " + ErrorText(host.readError), true);
    host.readError = 0;
  }
}

// Reads the data header and the key headers.  Problems with the headers
// themselves go to the report.
void Load(const std::string& dataPath, const std::string& indexPath, Image& image,
          Report& report) {
  if (!OpenPart(dataPath, "data file", StoreFile::kData, &image.data, report)) return;
  uint8_t h[store::kHeaderSize];
  // False from ReadAt means fewer than 26 bytes were there, or a read error, which is reported
  // first.
  if (!ReadAt(image.data, 0, h, sizeof h)) {
    NoteReadError(image.data, StoreFile::kData, "data file", report);
    AddData(report, "data file holds " + Num(image.data.size) +
                        " bytes, less than its 26-byte header");
    return;
  }
  DataHeaderImage& header = image.header;
  header.firstFree = bbs::GetI32(h + store::kHdrFirstFree);
  header.freeCount = bbs::GetI32(h + store::kHdrFreeCount);
  header.allocated = bbs::GetI32(h + store::kHdrAllocated);
  header.unitSize = bbs::GetI32(h + store::kHdrUnitSize);
  header.keyCount = bbs::GetI32(h + store::kHdrKeyCount);
  header.openFlag = bbs::GetU8(h + store::kHdrOpenFlag);

  bool usable = true;
  // Below 21 bytes a record is not accepted as usable; ReadStoreRecord uses the same bound.
  if (header.unitSize < 21) {
    AddData(report, "data header: unitSize " + Num(header.unitSize) + " is below 21");
    usable = false;
  }
  if (header.keyCount < 0 || header.keyCount > kMaxKeys) {
    AddData(report, "data header: keyCount " + Num(header.keyCount) + " is outside 0 to 4");
    usable = false;
  }
  if (header.allocated < 0) {
    AddData(report, "data header: allocated " + Num(header.allocated) + " is negative");
    usable = false;
  }
  image.headerUsable = usable;
  if (!usable) return;

  if (header.keyCount == 0) {
    HostFile probe;
    // Any open result other than ENOENT, a read error included, counts as the index being there.
    if (OpenHostFile(indexPath, &probe) != ENOENT) {
      AddIndex(report, "the store has no keys but an index file " + FileName(indexPath) +
                           " exists");
    }
    CloseHostFile(&probe);
    return;
  }
  image.indexPresent =
      OpenPart(indexPath, "index file", StoreFile::kIndex, &image.index, report);
  if (!image.indexPresent) return;

  // One extra entry so that keys can be indexed from 1.
  image.keys.resize(header.keyCount + 1);
  int64_t slot = 0;
  for (int k = 1; k <= header.keyCount; ++k) {
    std::string name = "key " + Num(k) + " header: ";
    uint8_t p[store::kHeaderSize];
    if (!ReadAt(image.index, slot, p, sizeof p)) {
      NoteReadError(image.index, StoreFile::kIndex, "index file", report);
      AddIndex(report, name + "lies beyond the end of the index file (" +
                           Num(image.index.size) + " bytes)");
      return;
    }
    KeyHeaderImage& key = image.keys[k];
    key.firstFree = bbs::GetI32(p + store::kHdrFirstFree);
    key.freeCount = bbs::GetI32(p + store::kHdrFreeCount);
    key.allocated = bbs::GetI32(p + store::kHdrAllocated);
    key.unitSize = bbs::GetI32(p + store::kHdrUnitSize);
    key.root = bbs::GetI32(p + store::kHdrRoot);
    key.duplicates = bbs::GetU8(p + store::kHdrDuplicates) != 0;
    key.entries = bbs::GetI32(p + store::kHdrEntries);
    key.slotOffset = slot;
    key.keyLength = KeyLengthOf(key.unitSize);
    if (key.keyLength == 0) {
      // Without a page size the slots after this one cannot be found.
      AddIndex(report, name + "page size " + Num(key.unitSize) +
                           " fits no key length from 1 to 37");
      return;
    }
    // Each key header sits after the page sizes of the keys before it. For example, page sizes 100
    // and 200 put key 1 at 0 and key 2 at 100, giving rowSize 300.
    slot += key.unitSize;
    image.keyCount = k;
  }
  image.rowSize = slot;
}

// Reads a page from its slot.  False, with a problem, when the slot lies
// outside the file or the item count is impossible.
bool ReadPage(Image& image, int k, int32_t pageNumber, Page& page, Report& report) {
  const KeyHeaderImage& key = image.keys[k];
  std::string name = "key " + Num(k) + " page " + Num(pageNumber) + ": ";
  int64_t at = static_cast<int64_t>(pageNumber) * image.rowSize + key.slotOffset;
  Bytes slot(static_cast<size_t>(key.unitSize));
  size_t got = ReadSome(image.index, at, slot.data(), slot.size());
  NoteReadError(image.index, StoreFile::kIndex, "index file", report);
  if (got < static_cast<size_t>(store::kPageHeadSize)) {
    AddIndex(report, name + "lies beyond the end of the index file");
    return false;
  }
  const uint8_t* p = slot.data();
  page.itemCount = bbs::GetI16(p + store::kPageItemCount);
  page.leftChild = bbs::GetI32(p + store::kPageLeftChild);
  if (page.itemCount < 0 || page.itemCount > store::kMaxItems) {
    AddIndex(report, name + "itemCount " + Num(page.itemCount) + " is outside 0 to 62");
    return false;
  }
  size_t itemSize = static_cast<size_t>(store::ItemSize(key.keyLength));
  if (store::kPageHeadSize + page.itemCount * itemSize > got) {
    AddIndex(report, name + "its items run past the end of the index file");
    return false;
  }
  page.items.resize(page.itemCount);
  for (int i = 0; i < page.itemCount; ++i) {
    const uint8_t* item = p + store::kPageHeadSize + i * itemSize;
    page.items[i].record = bbs::GetI32(item + store::kItemRecord);
    page.items[i].rightChild = bbs::GetI32(item + store::kItemRightChild);
    // An over-long length is reported, but the text is still read, with keyLength given as the
    // field's capacity.
    if (item[store::kItemText] > key.keyLength) {
      AddIndex(report, name + "item " + Num(i + 1) + " has a key text of length " +
                           Num(item[store::kItemText]) + ", longer than the key length " +
                           Num(key.keyLength));
    }
    page.items[i].text = bbs::GetCounted(item + store::kItemText, key.keyLength);
  }
  return true;
}

// Free chain of records or pages: marks its members in `onChain` (sized by
// what the file holds) and returns how many there are.  `linkAt` gives the
// link stored in member n, or nullopt when n cannot be read.  The walk
// stops at the first number met twice, so a looped chain ends.
template <typename LinkAt>
int64_t WalkChain(StoreFile file, const std::string& what, int32_t first, int32_t count,
                  int32_t allocated, LinkAt linkAt, std::vector<bool>& onChain,
                  Report& report) {
  int64_t members = 0;
  int32_t previous = 0;
  std::vector<bool> seen(onChain.size(), false);
  int32_t n = first;
  while (n != -1) {
    if (n < 1 || n > allocated) {
      Add(report, file,
          what + " free chain: " + Num(n) + " is outside 1 to allocated " + Num(allocated) +
              (members == 0 ? " (firstFree)" : " (link of " + Num(previous) + ")"));
      break;
    }
    if (static_cast<size_t>(n) < seen.size()) {
      if (seen[n]) {
        Add(report, file, what + " free chain: " + Num(n) + " comes round again (a cycle)");
        break;
      }
      seen[n] = true;
      onChain[n] = true;
    }
    ++members;
    previous = n;
    std::optional<int32_t> next = linkAt(n);
    if (!next) break;
    n = *next;
  }
  // A chain cut short by any stop above also shows here as a count below freeCount.
  if (members != count) {
    Add(report, file, what + " free chain: " + Num(members) + " on the chain but freeCount " +
                          Num(count));
  }
  return members;
}

// Data file: header against size, free chain, storeLinks.  Fills `live`
// (index: record number) for the records in use.
void CheckData(Image& image, const StoreCheckOptions& options, Report& report,
               std::vector<bool>& live) {
  const DataHeaderImage& header = image.header;
  if (options.expectClosed && header.openFlag != 0) {
    AddData(report, "data header: openFlag " + Num(header.openFlag) +
                        " (the store was not closed properly)");
  }
  if (header.freeCount < 0) {
    AddData(report, "data header: freeCount " + Num(header.freeCount) + " is negative");
  }
  int64_t unit = header.unitSize;
  int64_t size = image.data.size;
  // Record 0 is the header's place, so the file should hold allocated + 1 records. For example,
  // unit 50 and allocated 10 give 550 bytes.
  int64_t expected = (static_cast<int64_t>(header.allocated) + 1) * unit;
  // A record length below 26 lets the 26-byte header reach into record 1's
  // place while no record exists yet.
  int64_t longest = std::max<int64_t>(expected, store::kHeaderSize);
  // For example, unit 50, allocated 10 and size 650 give 2 extra records; 560 bytes is neither
  // whole extra records nor the expected size, so it gets the size problem below.
  if (size > longest && (size - expected) % unit == 0) {
    // Whole records after those the header counts: written to the data
    // file as a plain file, without the engine.
    int64_t extra = (size - expected) / unit;
    AddData(report, "data file holds " + Num(extra) + (extra == 1 ? " record" : " records") +
                        " after the " + Num(header.allocated) +
                        " its header counts (added without the store engine)");
  } else if (size < expected || size > longest) {
    AddData(report, "data file holds " + Num(size) + " bytes; allocated " +
                        Num(header.allocated) + " records of " + Num(unit) + " bytes make " +
                        Num(expected));
  }
  // Records wholly in the file, capped at allocated. For example, 540 bytes of 50-byte units give
  // 540 / 50 - 1 = 9.
  int32_t readable = static_cast<int32_t>(std::min<int64_t>(header.allocated, size / unit - 1));
  // Arrays are sized by what the file holds, so a damaged allocated count
  // cannot make the checker allocate without bound.
  int32_t known = std::max(readable, 0);
  std::vector<bool> onChain(static_cast<size_t>(known) + 1, false);
  // The link is the first 4 bytes of record n, which the checks below read as storeLink.
  auto link = [&](int32_t n) -> std::optional<int32_t> {
    uint8_t bytes[4];
    if (n > readable || !ReadAt(image.data, n * unit, bytes, sizeof bytes)) {
      NoteReadError(image.data, StoreFile::kData, "data file", report);
      AddData(report, "data free chain: record " + Num(n) + " lies beyond the end of the file");
      return std::nullopt;
    }
    return bbs::GetI32(bytes);
  };
  WalkChain(StoreFile::kData, "data", header.firstFree, header.freeCount, header.allocated,
            link, onChain, report);

  live.assign(static_cast<size_t>(known) + 1, false);
  // Nothing to stream when no whole record lies in the file; this also keeps
  // a damaged record length from sizing a buffer beyond the file.
  if (readable <= 0) return;
  RecordStream stream;
  // Streams from record 1, leaving out the header's place.
  StartRecordStream(image.data, static_cast<size_t>(unit), 1, &stream);
  int64_t n = 0;
  while (const uint8_t* record = NextRecord(stream, &n)) {
    if (n > readable) break;
    int32_t storeLink = bbs::GetI32(record);
    // A record on the chain must have a non-zero link; one off the chain must have storeLink 0 to
    // be live, and anything else there is reported.
    if (onChain[n]) {
      if (storeLink == 0) {
        AddData(report, "data free chain: record " + Num(n) +
                            " is on the chain but its storeLink is 0 (in use)");
      }
      continue;
    }
    if (storeLink == 0) {
      live[n] = true;
    } else {
      AddData(report, "record " + Num(n) + " is not on the free chain but its storeLink is " +
                          Num(storeLink));
    }
  }
  NoteReadError(image.data, StoreFile::kData, "data file", report);
}

// Highest page number whose slot lies wholly in the index file.
int32_t PagesInFile(const Image& image, int k) {
  const KeyHeaderImage& key = image.keys[k];
  int64_t size = image.index.size;
  if (image.rowSize <= 0 || size < key.slotOffset + key.unitSize) return 0;
  int64_t rows = (size - key.slotOffset - key.unitSize) / image.rowSize;
  return static_cast<int32_t>(std::min<int64_t>(rows, key.allocated));
}

// Walks one tree in entry order: shape, fill, leaf depth, order of the
// entries; hands each entry to `visit`.  Only the pages on the way down
// are held.
struct TreeWalk {
  Image* image;
  int key;
  Report* report;
  std::vector<bool> visited;   // pages reached from the root
  int leafDepth = -1;
  int64_t entries = 0;
  bool havePrevious = false;
  KeyEntry previous;
  std::function<void(const KeyEntry&)> visit;
  bool checkOrder = true;
};

// Each entry is held against the one before it in walk order. Equal means a repeat: with
// duplicates allowed, that needs the same record number as well.
void TakeEntry(TreeWalk& walk, KeyEntry entry) {
  ++walk.entries;
  if (walk.havePrevious && walk.checkOrder) {
    const KeyHeaderImage& key = walk.image->keys[walk.key];
    int c = Compare(walk.previous.text, walk.previous.record, entry.text, entry.record,
                    key.duplicates);
    std::string name = "key " + Num(walk.key) + ": ";
    if (c == 0) {
      AddIndex(*walk.report, name + "entry " + Describe(entry) + " repeats " +
                                 Describe(walk.previous) +
                                 (key.duplicates ? "" : " in an index without duplicates"));
    } else if (c > 0) {
      AddIndex(*walk.report, name + "entry " + Describe(walk.previous) + " stands before " +
                                 Describe(entry) + " (out of order)");
    }
  }
  if (walk.visit) walk.visit(entry);
  walk.previous = std::move(entry);
  walk.havePrevious = true;
}

// In-order walk: the leftChild subtree, then each item followed by its rightChild subtree. A page
// is marked visited before its depth is checked or it is read, so reaching it twice is reported
// whatever its state; the depth cap bounds the recursion.
void WalkPage(TreeWalk& walk, int32_t pageNumber, int depth, bool isRoot,
              const std::string& from) {
  const KeyHeaderImage& key = walk.image->keys[walk.key];
  std::string name = "key " + Num(walk.key) + " page " + Num(pageNumber) + ": ";
  if (pageNumber < 1 || pageNumber > key.allocated) {
    AddIndex(*walk.report, "key " + Num(walk.key) + ": " + from + " points at page " +
                               Num(pageNumber) + ", outside 1 to allocated " +
                               Num(key.allocated));
    return;
  }
  if (pageNumber >= static_cast<int32_t>(walk.visited.size())) {
    AddIndex(*walk.report, name + "lies beyond the end of the index file");
    return;
  }
  if (walk.visited[pageNumber]) {
    AddIndex(*walk.report, name + "reached a second time (from " + from + ")");
    return;
  }
  walk.visited[pageNumber] = true;
  if (depth > kDepthLimit) {
    AddIndex(*walk.report, name + "lies deeper than " + Num(kDepthLimit) + " levels");
    return;
  }
  Page page;
  if (!ReadPage(*walk.image, walk.key, pageNumber, page, *walk.report)) return;

  // Only the root may hold fewer than kMinItems, though it needs at least 1.
  int least = isRoot ? 1 : store::kMinItems;
  if (page.itemCount < least) {
    AddIndex(*walk.report, name + "holds " + Num(page.itemCount) + " items, fewer than " +
                               Num(least) + (isRoot ? " (root)" : ""));
  }
  // leftChild 0 marks a leaf, whose items must then have rightChild 0 as well.
  bool leaf = page.leftChild == 0;
  if (leaf) {
    if (walk.leafDepth < 0) walk.leafDepth = depth;
    if (depth != walk.leafDepth) {
      AddIndex(*walk.report, name + "is a leaf at depth " + Num(depth) +
                                 " while other leaves are at depth " + Num(walk.leafDepth));
    }
  }
  if (!leaf) {
    WalkPage(walk, page.leftChild, depth + 1, false, "leftChild of page " + Num(pageNumber));
  }
  for (int i = 0; i < page.itemCount; ++i) {
    PageItem& item = page.items[i];
    int32_t right = item.rightChild;
    // The text is moved out because the page is not looked at again.
    TakeEntry(walk, {std::move(item.text), item.record});
    if (leaf) {
      if (right != 0) {
        AddIndex(*walk.report, name + "a leaf, but item " + Num(i + 1) + " has rightChild " +
                                   Num(right));
      }
    } else {
      WalkPage(walk, right, depth + 1, false,
               "item " + Num(i + 1) + " of page " + Num(pageNumber));
    }
  }
}

// The key text a live record should be found under, cut as the engine
// cuts it; nullopt when it has none or cannot be read.
std::optional<std::string> ExpectedText(Image& image, int k, int32_t record,
                                        const StoreCheckOptions& options) {
  int64_t unit = image.header.unitSize;
  Bytes bytes(static_cast<size_t>(unit));
  if (!ReadAt(image.data, record * unit, bytes.data(), bytes.size())) return std::nullopt;
  std::optional<std::string> text = options.keyText(bytes, k);
  if (!text) return std::nullopt;
  std::string cut = text->substr(0, std::min<size_t>(text->size(), kMaxKeyLength));
  cut.resize(std::min<size_t>(cut.size(), static_cast<size_t>(image.keys[k].keyLength)));
  return cut;
}

// The page free chain, then the tree, then page accounting, then the live records missing from the
// tree. A negative count in the header stops all of it, since every size below derives from those
// counts.
void CheckKey(Image& image, int k, const StoreCheckOptions& options,
              const std::vector<bool>& live, Report& report) {
  const KeyHeaderImage& key = image.keys[k];
  std::string name = "key " + Num(k) + ": ";
  if (key.allocated < 0 || key.freeCount < 0 || key.entries < 0) {
    AddIndex(report, name + "header has a negative count (allocated " + Num(key.allocated) +
                         ", freeCount " + Num(key.freeCount) + ", entries " +
                         Num(key.entries) + ")");
    return;
  }

  // Page free chain.
  int32_t known = PagesInFile(image, k);
  std::vector<bool> free(static_cast<size_t>(known) + 1, false);
  auto link = [&](int32_t p) -> std::optional<int32_t> {
    int64_t at = static_cast<int64_t>(p) * image.rowSize + key.slotOffset;
    uint8_t bytes[4];
    if (!ReadAt(image.index, at, bytes, sizeof bytes)) {
      NoteReadError(image.index, StoreFile::kIndex, "index file", report);
      AddIndex(report, name + "free page " + Num(p) + " lies beyond the end of the index file");
      return std::nullopt;
    }
    return bbs::GetI32(bytes);
  };
  WalkChain(StoreFile::kIndex, "key " + Num(k) + " page", key.firstFree, key.freeCount,
            key.allocated, link, free, report);

  // The tree, with each entry held against its record on the way.
  const DataHeaderImage& header = image.header;
  std::vector<bool> found;
  // Entries are held against records only when options.keyText is given; `found` marks the first
  // matching entry of each record.
  if (options.keyText) found.assign(live.size(), false);
  // Aggregate order: visited, leafDepth -1, entries 0, no previous entry, no visit; checkOrder
  // keeps its default true.
  TreeWalk walk{&image, k, &report, std::vector<bool>(static_cast<size_t>(known) + 1, false),
                -1, 0, false, {}, {}};
  if (options.keyText) {
    walk.visit = [&](const KeyEntry& e) {
      // Checked in order: the record's range, whether it is live, whether its key text matches,
      // and whether an entry already matched it, so each bad entry gives exactly one line.
      if (e.record < 1 || e.record > header.allocated) {
        AddIndex(report, name + "entry " + Describe(e) + " points outside records 1 to " +
                             Num(header.allocated));
        return;
      }
      if (e.record >= static_cast<int32_t>(live.size()) || !live[e.record]) {
        AddIndex(report, name + "entry " + Describe(e) + " points at a deleted record");
        return;
      }
      std::optional<std::string> text = ExpectedText(image, k, e.record, options);
      if (!text) {
        AddIndex(report, name + "entry " + Describe(e) + " belongs to a record that has no key text");
      } else if (*text != e.text) {
        AddIndex(report, name + "entry " + Describe(e) + " but the record's key text is \"" +
                             ShowKeyText(*text) + "\"");
      } else if (found[e.record]) {
        AddIndex(report, name + "entry " + Describe(e) + " is a second entry of that record");
      } else {
        found[e.record] = true;
      }
    };
  }
  // Root 0 means an empty tree, which must then match an entry count of 0.
  if (key.root != 0) WalkPage(walk, key.root, 1, true, "root");

  if (walk.entries != key.entries) {
    AddIndex(report, name + "the tree holds " + Num(walk.entries) +
                         " entries but the header says " + Num(key.entries));
  }

  // Every page handed out is in the tree or on the free chain, not both.
  for (int32_t p = 1; p <= known; ++p) {
    if (walk.visited[p] && free[p]) {
      AddIndex(report, name + "page " + Num(p) + " is in the tree and on the free chain");
    } else if (!walk.visited[p] && !free[p]) {
      AddIndex(report, name + "page " + Num(p) + " is neither in the tree nor on the free chain");
    }
  }

  if (!options.keyText) return;
  // A live record with a key text that no entry matched is missing from the tree; one without a
  // text needs no entry.
  for (int32_t n = 1; n < static_cast<int32_t>(live.size()); ++n) {
    if (!live[n] || found[n]) continue;
    std::optional<std::string> text = ExpectedText(image, k, n, options);
    if (!text) continue;
    AddIndex(report, name + "record " + Num(n) + " is not found under \"" + ShowKeyText(*text) +
                         "\"");
  }
}

// The data file is checked whenever its header is usable. The index is checked only when the store
// has keys and every key header was read.
void CheckImage(Image& image, const StoreCheckOptions& options, Report& report) {
  if (!image.headerUsable) return;
  std::vector<bool> live;
  CheckData(image, options, report, live);
  if (image.header.keyCount == 0 || image.keyCount != image.header.keyCount) return;

  int32_t rows = 0;
  for (int k = 1; k <= image.keyCount; ++k) rows = std::max(rows, image.keys[k].allocated);
  // Row 0 holds the key headers, so the index should hold the largest page count plus one rows.
  // For example, allocated 4 and 6 with rowSize 300 give 2100 bytes.
  int64_t expected = (static_cast<int64_t>(rows) + 1) * image.rowSize;
  if (image.index.size != expected) {
    AddIndex(report, "index file holds " + Num(image.index.size) + " bytes; " + Num(rows) +
                         " page rows of " + Num(image.rowSize) + " bytes after row 0 make " +
                         Num(expected));
  }
  for (int k = 1; k <= image.keyCount; ++k) CheckKey(image, k, options, live, report);
}

// Keeps only the text, dropping which file and whether it was unreadable.
std::vector<std::string> Texts(const std::vector<StoreProblem>& problems) {
  std::vector<std::string> lines;
  for (const StoreProblem& p : problems) lines.push_back(p.text);
  return lines;
}

// A null `problems` discards what was found.
void Hand(const std::vector<StoreProblem>& found, std::vector<std::string>* problems) {
  if (!problems) return;
  for (const StoreProblem& p : found) problems->push_back(p.text);
}

}  // namespace

// Printable ASCII other than backslash and double quote is kept; every other byte becomes \xHH.
// For example, a tab becomes \x09 and '"' becomes \x22.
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

// An exact name wins at once. Otherwise the case-blind matches are sorted and the first is taken,
// e.g. "Area.Dat" before "area.dat", since upper-case letters sort first. With no match, or a
// directory that cannot be opened, the name is returned as asked.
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
      if (entry == name) {
        closedir(d);
        return wanted;
      }
      if (upper(entry) == upper(name)) matches.push_back(entry);
    }
    closedir(d);
  }
  if (matches.empty()) return wanted;
  std::sort(matches.begin(), matches.end());
  return (slash == std::string::npos ? "" : dir + "/") + matches.front();
}

std::string StoreDataPath(const std::string& base) { return FindCaseBlind(base, "DAT"); }
std::string StoreIndexPath(const std::string& base) { return FindCaseBlind(base, "IX"); }
std::string StoreCoordinationPath(const std::string& base) { return FindCaseBlind(base, "DIA"); }

std::vector<StoreProblem> FindStoreProblems(const std::string& dataPath,
                                            const std::string& indexPath,
                                            const StoreCheckOptions& options) {
  std::vector<StoreProblem> problems;
  Report report{&problems};
  Image image;
  Load(dataPath, indexPath, image, report);
  CheckImage(image, options, report);
  return problems;
}

std::vector<std::string> CheckStoreFiles(const std::string& dataPath,
                                         const std::string& indexPath,
                                         const StoreCheckOptions& options) {
  return Texts(FindStoreProblems(dataPath, indexPath, options));
}

std::vector<std::string> CheckStore(const std::string& base, const StoreCheckOptions& options) {
  return CheckStoreFiles(StoreDataPath(base), StoreIndexPath(base), options);
}

// An absent coordination file is not a problem.
std::vector<StoreProblem> CheckCoordinationFile(const std::string& path) {
  std::vector<StoreProblem> problems;
  HostFile file;
  int error = OpenHostFile(path, &file);
  if (error == ENOENT) return problems;
  if (error != 0) {
    problems.push_back({StoreFile::kData, true,
                        FileName(path) + " cannot be read: " + ErrorText(error)});
    return problems;
  }
  uint8_t head[3];
  // Fewer than 3 bytes hold no journal record: the next open finds nothing
  // to replay.
  if (ReadAt(file, 0, head, sizeof head)) {
    uint16_t mark = bbs::GetU16(head + store::kCoordMark);
    if (mark != store::kCleanMark) {
      problems.push_back({StoreFile::kData, false,
                          "coordination file " + FileName(path) +
                              " holds a pending journal (mark " + std::to_string(mark) +
                              ", not 2000): a change was cut short"});
    }
  } else if (file.readError != 0) {
    problems.push_back({StoreFile::kData, true,
                        FileName(path) + " cannot be read: " + ErrorText(file.readError)});
  }
  CloseHostFile(&file);
  return problems;
}

// The header is returned even when Load found it unusable, so callers should look at `problems`
// before trusting it.
DataHeaderImage ReadDataHeader(const std::string& base, std::vector<std::string>* problems) {
  std::vector<StoreProblem> found;
  Report report{&found};
  Image image;
  Load(StoreDataPath(base), StoreIndexPath(base), image, report);
  Hand(found, problems);
  return image.header;
}

KeyHeaderImage ReadKeyHeader(const std::string& base, int key,
                             std::vector<std::string>* problems) {
  std::vector<StoreProblem> found;
  Report report{&found};
  Image image;
  Load(StoreDataPath(base), StoreIndexPath(base), image, report);
  KeyHeaderImage result;
  if (key >= 1 && key <= image.keyCount) {
    result = image.keys[key];
  } else if (found.empty()) {
    // Added only when Load reported nothing, so a missing or damaged file is not reported twice
    // over.
    AddIndex(report, "the store has no key " + Num(key));
  }
  Hand(found, problems);
  return result;
}

std::vector<KeyEntry> ReadKeyEntries(const std::string& base, int key,
                                     std::vector<std::string>* problems) {
  std::vector<StoreProblem> found;
  Report report{&found};
  Image image;
  Load(StoreDataPath(base), StoreIndexPath(base), image, report);
  std::vector<KeyEntry> entries;
  if (key >= 1 && key <= image.keyCount) {
    const KeyHeaderImage& header = image.keys[key];
    if (header.allocated >= 0) {
      // Order checks are off; page and shape problems still go into `problems` while the entries
      // are collected in tree order.
      TreeWalk walk{&image, key, &report,
                    std::vector<bool>(static_cast<size_t>(PagesInFile(image, key)) + 1, false),
                    -1, 0, false, {}, {}};
      walk.visit = [&](const KeyEntry& e) { entries.push_back(e); };
      walk.checkOrder = false;
      if (header.root != 0) WalkPage(walk, header.root, 1, true, "root");
    }
  } else if (found.empty()) {
    AddIndex(report, "the store has no key " + Num(key));
  }
  Hand(found, problems);
  return entries;
}

// An empty result on any failure: no file, a negative record, a short header, a unit below 21, or
// a record past the end. Record 0 returns the header's place.
Bytes ReadStoreRecord(const std::string& base, int32_t record) {
  HostFile file;
  if (OpenHostFile(StoreDataPath(base), &file) != 0 || record < 0) return {};
  Bytes result;
  uint8_t header[store::kHeaderSize];
  if (ReadAt(file, 0, header, sizeof header)) {
    int64_t unit = bbs::GetI32(header + store::kHdrUnitSize);
    if (unit >= 21) {
      Bytes bytes(static_cast<size_t>(unit));
      if (ReadAt(file, record * unit, bytes.data(), bytes.size())) result = std::move(bytes);
    }
  }
  CloseHostFile(&file);
  return result;
}

}  // namespace check
