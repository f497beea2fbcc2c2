/*
 * Turns directory file names into fixed 12-byte list names and keeps one area's list in a bounded
 * amount of memory. Names gather in `held`; once `capacity` names are held, WriteRun sorts them
 * and appends them as a run to a scratch file. SortScanList either sorts `held` in place, when no
 * run was written, or merges every run through a heap into one stretch after the last run and
 * records its offset in `sortedAt`. VisitInColumnOrder then reads that order four columns at a
 * time, from memory or through readers on the scratch file.
 */
#include "filemaint/scan_list.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <queue>

#include "bbsdata/runerror.h"
#include "dos/dos.h"

namespace filemaint {

namespace {
// Cuts or pads with spaces to exactly `width`: "AB" at 8 gives "AB      ".
std::string Padded(const std::string& text, size_t width) {
  std::string result = text.substr(0, width);
  result.resize(width, ' ');
  return result;
}
}  // namespace

// Splits at the first dot only, so "A.B.C" gives base "A" and extension "B.C". A name without a
// dot gets three spaces after the dot. A base longer than 8 is cut.
std::string ListName(const std::string& fileName) {
  const size_t dot = fileName.find('.');
  const std::string base = fileName.substr(0, dot);
  const std::string extension = dot == std::string::npos ? "" : fileName.substr(dot + 1);
  return Padded(base, 8) + "." + Padded(extension, 3);
}

std::string PlainName(const std::string& listName) {
  std::string result;
  for (char c : listName) {
    const char plain = static_cast<char>(static_cast<unsigned char>(c) & 0x7F);
    if (plain != ' ') result += plain;
  }
  return result;
}

void InsertListName(std::vector<std::string>& list, const std::string& listName) {
  // std::string compares its characters as unsigned bytes.
  list.insert(std::upper_bound(list.begin(), list.end(), listName), listName);
}

// With rows = ceil(n / 4), entry (row, column) is column * rows + row, and indexes past n are
// skipped. For n = 5, rows is 2: row 0 gives 0 2 4 (6 skipped) and row 1 gives 1 3.
std::vector<size_t> ColumnOrder(size_t n) {
  std::vector<size_t> order;
  const size_t rows = (n + 3) / 4;
  for (size_t row = 0; row < rows; ++row) {
    for (size_t column = 0; column < 4; ++column) {
      const size_t index = column * rows + row;
      if (index < n) order.push_back(index);
    }
  }
  return order;
}

}  // namespace filemaint

namespace filemaint {

namespace {

using Name = std::array<char, kListNameLength>;

constexpr char kScratchName[] = "the sort scratch file";

// Names read or written through the scratch file at a time.
constexpr size_t kBlockNames = 256;

// The buffer is viewed as whole 12-byte names, because AddToScanList only ever appends whole
// names.
void SortHeld(std::vector<char>& held) {
  // Sorting the names where they are: std::string compares as unsigned
  // bytes, memcmp does the same.
  Name* first = reinterpret_cast<Name*>(held.data());
  Name* last = first + held.size() / kListNameLength;
  std::sort(first, last, [](const Name& a, const Name& b) {
    return std::memcmp(a.data(), b.data(), kListNameLength) < 0;
  });
}

void WriteAt(int handle, int64_t offset, const char* bytes, size_t size) {
  bbs::CheckedSeek(handle, offset, 0);
  bbs::CheckedWrite(handle, bytes, size);
}

// Reads names one block at a time from a stretch of the scratch file.
struct Reader {
  int handle = -1;
  int64_t next = 0;  // offset of the next block
  size_t left = 0;   // names of the stretch not read into the block yet
  std::vector<char> block;
  size_t at = 0;  // next name in the block
  size_t inBlock = 0;

  bool Empty() const { return at == inBlock && left == 0; }
  // A block is loaded only when the last one is used up. Each load seeks to `next` first, so
  // several readers can share one handle and take turns.
  const char* Peek() {
    if (at == inBlock) {
      const size_t take = std::min(left, kBlockNames);
      block.resize(take * kListNameLength);
      bbs::CheckedSeek(handle, next, 0);
      bbs::CheckedReadExact(handle, block.data(), block.size());
      next += static_cast<int64_t>(block.size());
      left -= take;
      at = 0;
      inBlock = take;
    }
    return block.data() + at * kListNameLength;
  }
  void Pop() { ++at; }
};

Reader ReaderAt(int handle, int64_t offset, size_t names) {
  Reader r;
  r.handle = handle;
  r.next = offset;
  r.left = names;
  return r;
}

// Writes the names held as one more sorted run at the end of the scratch
// file.
void WriteRun(ScanList& list) {
  // The scratch file is created only when the first run is written, so a list within its capacity
  // never touches the disk.
  if (list.scratch < 0) {
    int handle = -1;
    const int error = dos::CreateScratch(&handle);
    if (error != dos::kOk) bbs::RuntimeError(error, "create", kScratchName);
    bbs::NameHandle(handle, kScratchName);
    list.scratch = handle;
  }
  SortHeld(list.held);
  // Each run goes right after the previous one. For example, a first run of 3 names at offset 0
  // puts the next run at 36.
  int64_t at = 0;
  if (!list.runs.empty()) {
    at = list.runs.back().first +
         static_cast<int64_t>(list.runs.back().second * kListNameLength);
  }
  WriteAt(list.scratch, at, list.held.data(), list.held.size());
  list.runs.emplace_back(at, list.held.size() / kListNameLength);
  list.held.clear();
}

}  // namespace

void ClearScanList(ScanList& list) {
  if (list.scratch >= 0) bbs::CheckedClose(list.scratch);
  list.scratch = -1;
  list.held.clear();
  list.runs.clear();
  list.count = 0;
  list.sortedAt = -1;
}

void AddToScanList(ScanList& list, const std::string& listName) {
  // A capacity of 0 acts as 1.
  if (list.held.empty()) list.held.reserve(std::max<size_t>(list.capacity, 1) * kListNameLength);
  // The spill comes before the append, so `held` never exceeds the capacity. With a capacity of 3,
  // the fourth name writes a run of three.
  if (list.held.size() / kListNameLength >= std::max<size_t>(list.capacity, 1)) WriteRun(list);
  char name[kListNameLength];
  std::memset(name, ' ', sizeof name);
  // A shorter name is padded with spaces, and a longer one is cut to 12 bytes.
  std::memcpy(name, listName.data(), std::min(listName.size(), kListNameLength));
  list.held.insert(list.held.end(), name, name + kListNameLength);
  ++list.count;
}

// When no run was written, the names are sorted where they are and `sortedAt` stays -1. Otherwise
// the names still held become the last run, so the merge sees every name.
void SortScanList(ScanList& list) {
  if (list.runs.empty()) {
    SortHeld(list.held);
    return;
  }
  if (!list.held.empty()) WriteRun(list);
  // Every run merged into one stretch after them, in order.
  const int64_t end = list.runs.back().first +
                      static_cast<int64_t>(list.runs.back().second * kListNameLength);
  std::vector<Reader> readers;
  for (const auto& run : list.runs) readers.push_back(ReaderAt(list.scratch, run.first, run.second));
  // Because the comparison is reversed, the priority queue's top is the reader with the smallest
  // next name. Peek may load that reader's block from the file.
  auto later = [&](size_t a, size_t b) {
    return std::memcmp(readers[a].Peek(), readers[b].Peek(), kListNameLength) > 0;
  };
  std::priority_queue<size_t, std::vector<size_t>, decltype(later)> next(later);
  for (size_t i = 0; i < readers.size(); ++i) {
    if (!readers[i].Empty()) next.push(i);
  }
  std::vector<char> out;
  out.reserve(kBlockNames * kListNameLength);
  // The merged stretch starts past every run, so no run is overwritten while it is still being
  // read.
  int64_t at = end;
  while (!next.empty()) {
    const size_t i = next.top();
    next.pop();
    const char* name = readers[i].Peek();
    out.insert(out.end(), name, name + kListNameLength);
    readers[i].Pop();
    if (!readers[i].Empty()) next.push(i);
    // The output is written out every 256 names, which keeps the memory used by the merge fixed.
    if (out.size() >= kBlockNames * kListNameLength) {
      WriteAt(list.scratch, at, out.data(), out.size());
      at += static_cast<int64_t>(out.size());
      out.clear();
    }
  }
  if (!out.empty()) WriteAt(list.scratch, at, out.data(), out.size());
  list.sortedAt = end;
}

void VisitInColumnOrder(ScanList& list, const std::function<void(const std::string&)>& visit) {
  const size_t n = list.count;
  const size_t rows = (n + 3) / 4;
  // The in-memory case indexes `held` with the same arithmetic as ColumnOrder.
  if (list.sortedAt < 0) {
    for (size_t row = 0; row < rows; ++row) {
      for (size_t column = 0; column < 4; ++column) {
        const size_t index = column * rows + row;
        if (index < n) visit(std::string(list.held.data() + index * kListNameLength, kListNameLength));
      }
    }
    return;
  }
  // The four columns read side by side, each from its own place.
  std::vector<Reader> columns;
  for (size_t column = 0; column < 4; ++column) {
    // Column c covers the sorted positions from c * rows, cut at n. For n = 10 (rows 3), the
    // columns hold 3, 3, 3 and 1 names. For n = 5 (rows 2), they hold 2, 2, 1 and 0.
    const size_t first = std::min(n, column * rows);
    const size_t names = std::min(n, first + rows) - first;
    columns.push_back(ReaderAt(list.scratch, list.sortedAt + static_cast<int64_t>(first * kListNameLength), names));
  }
  // Each row takes the next name from every column that still has one. Only the last columns run
  // short, so this matches ColumnOrder.
  for (size_t row = 0; row < rows; ++row) {
    for (Reader& column : columns) {
      if (column.Empty()) continue;
      visit(std::string(column.Peek(), kListNameLength));
      column.Pop();
    }
  }
}

}  // namespace filemaint
