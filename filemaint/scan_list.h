// The scan list: the files of one area's directory, ordered by list name.
//
// A list name is 12 characters: the part of the file name before the dot
// padded with spaces to 8, a dot, the part after the dot padded to 3
// ("README  .   ", "AB      .C  ").  The padding takes part in the order,
// so A.ZIP comes before A-B.ZIP (a space sorts before a hyphen).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace filemaint {

constexpr size_t kListNameLength = 12;

// The list name of a file name as the directory gives it.
std::string ListName(const std::string& fileName);

// The file name that is looked up and written into new descriptions: the
// list name with bit 7 of every character cleared and every space removed.
// README gives "README." (the dot stays).
std::string PlainName(const std::string& listName);

// Inserts a list name at its place in ascending order (bytes compared
// unsigned).
void InsertListName(std::vector<std::string>& list, const std::string& listName);

// Names a scan list holds in memory: 12 bytes each, so a directory of any
// size is listed within about 100 KB.  A larger directory is put in order
// in runs of this many names through a scratch file.
constexpr size_t kNamesInMemory = 8192;

// The scan list of one area's directory, in a fixed amount of memory.
struct ScanList {
  size_t capacity = kNamesInMemory;  // names held in memory at a time
  std::vector<char> held;            // names not in a run yet, 12 bytes each
  size_t count = 0;                  // names in all
  int scratch = -1;                  // the scratch file, once a run was written
  std::vector<std::pair<int64_t, size_t>> runs;  // sorted runs: offset, names
  int64_t sortedAt = -1;             // offset of all names in order (-1: held)
};

// Empties the list (and lets go of its scratch file).
void ClearScanList(ScanList& list);
// Adds a list name (kListNameLength characters).
void AddToScanList(ScanList& list, const std::string& listName);
// Puts the names in ascending order (bytes compared unsigned); no more
// names are added after it.
void SortScanList(ScanList& list);
// Calls visit with each name of a sorted list, in ColumnOrder.
void VisitInColumnOrder(ScanList& list, const std::function<void(const std::string&)>& visit);

// The order in which the entries of a sorted list of n are taken: written
// down in 4 columns of ceil(n / 4) entries, column by column, and read row
// by row.  Indexes from 0; for n = 10: 0 3 6 9 1 4 7 2 5 8.
std::vector<size_t> ColumnOrder(size_t n);

}  // namespace filemaint
