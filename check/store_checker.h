// Store checker: reads a record store's files straight from disk and
// verifies everything the engine promises about them, without going through
// the engine.  VLMCHECK runs it on every store of an installation, and the
// tests run it after every batch of changes to a store.
//
// The layouts are the engine's own (store/layout.h); the walk is written
// from the file format alone and shares no code with the engine's page and
// key procedures, so an engine fault cannot hide itself by being repeated
// here.  The files are read piecewise (a page or a block of records at a
// time), never whole: memory grows by a few bits per record and page.
//
// Data file (record n at n * unitSize, record 0 the header):
//
//   OFFSET WIDTH FIELD
//   0      4     firstFree   first record of the free chain, -1 when empty
//   4      4     freeCount   records on the free chain
//   8      4     allocated   highest record number handed out
//   12     4     unitSize    record length (at least 21)
//   16     4     keyCount    0 to 4
//   20     1     openFlag    0 after a clean close
//   21     5     (not used)
//
// Every data record starts with storeLink (4 bytes): 0 while in use, else the
// next record of the free chain (-1 for the last).
//
// Index file: rows of rowSize bytes (the page sizes of all keys side by
// side); key k's page p sits at p * rowSize + slotOffset(k).  Row 0 holds
// each key's header at the start of its slot:
//
//   OFFSET WIDTH FIELD
//   0      4     firstFree   first page of the key's free chain, -1 when empty
//   4      4     freeCount   pages on the free chain
//   8      4     allocated   highest page number handed out
//   12     4     unitSize    page size, 6 + 62 * (L + 9) for key length L
//   16     4     root        root page, 0 when the index is empty
//   20     1     duplicates  non-zero when equal texts are allowed
//   21     1     (not used)
//   22     4     entries     entries in the index
//
// A page:
//
//   OFFSET WIDTH          FIELD
//   0      2              itemCount   0 to 62
//   2      4              leftChild   0 in a leaf
//   6      n * (L + 9)    items: recordNumber (4), rightChild (4), counted
//                         key text of capacity L (1 + L)
//
// A free page holds the next free page (-1 for the last) in its first 4 bytes.
//
// Coordination file: a lock byte, then the mark 2000 when no change is in
// progress; any other mark at offset 1 begins a journal that the next open
// of the store replays.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace check {

using Bytes = std::vector<uint8_t>;

struct DataHeaderImage {
  int32_t firstFree = -1;
  int32_t freeCount = 0;
  int32_t allocated = 0;
  int32_t unitSize = 0;
  int32_t keyCount = 0;   // the whole 32-bit field
  uint8_t openFlag = 0;
};

struct KeyHeaderImage {
  int32_t firstFree = -1;
  int32_t freeCount = 0;
  int32_t allocated = 0;
  int32_t unitSize = 0;   // page size
  int32_t root = 0;
  bool duplicates = false;
  int32_t entries = 0;
  int keyLength = 0;      // derived from the page size; 0 when it fits none
  int64_t slotOffset = 0; // offset of the key's slot inside every row
};

// One index entry as it stands in the tree.
struct KeyEntry {
  std::string text;
  int32_t record = 0;
  bool operator==(const KeyEntry&) const = default;
};

// Key text of key `key` (1 to keyCount) for a live record, as the caller's
// key builder makes it; std::nullopt when the record is to have no entry in
// that key (an empty text skipped by a rebuild, a key left out of it).  The
// checker cuts the text to the key's length as the engine does.
using CheckKeyText =
    std::function<std::optional<std::string>(const Bytes& record, int key)>;

struct StoreCheckOptions {
  // When set, every live record must be found by each of its keys and every
  // entry must belong to a live record with that text.  When empty, only the
  // shape of each tree and the entry counts are checked.
  CheckKeyText keyText;
  // A store that is still open (or was never closed) has openFlag 1.
  bool expectClosed = true;
};

// Which of the store's files a problem lies in.
enum class StoreFile { kData, kIndex };

struct StoreProblem {
  StoreFile file = StoreFile::kData;
  // The file exists but could not be read (permissions, a device error, not
  // a regular file): the store could not be checked, rather than found
  // damaged.
  bool unreadable = false;
  std::string text;
};

// Host paths of a store's data and index file from its base path
// ("/tmp/x/NEWIN"): base.DAT and base.IX, matched case-blind against what
// is in the directory, as the programs see names.
std::string StoreDataPath(const std::string& base);
std::string StoreIndexPath(const std::string& base);
std::string StoreCoordinationPath(const std::string& base);
// base + "." + extension, matched case-blind as above.
std::string FindCaseBlind(const std::string& base, const std::string& extension);

// Every problem found, one readable line each (at most a few hundred);
// empty for a sound store.  The index file is only looked at when the
// header declares keys; a store without keys must have none.
std::vector<StoreProblem> FindStoreProblems(const std::string& dataPath,
                                            const std::string& indexPath,
                                            const StoreCheckOptions& options = {});
std::vector<std::string> CheckStoreFiles(const std::string& dataPath,
                                         const std::string& indexPath,
                                         const StoreCheckOptions& options = {});
std::vector<std::string> CheckStore(const std::string& base,
                                    const StoreCheckOptions& options = {});

// The coordination file of a store: absent, or holding the clean mark.  A
// pending journal (any other mark) is a problem.  Unreadable files are
// reported as such.
std::vector<StoreProblem> CheckCoordinationFile(const std::string& path);

// Independent readers for tests.  Each reads the files anew.  A damaged
// store makes them return what could be read and add the problems to
// `problems` when it is given.
DataHeaderImage ReadDataHeader(const std::string& base,
                               std::vector<std::string>* problems = nullptr);
KeyHeaderImage ReadKeyHeader(const std::string& base, int key,
                             std::vector<std::string>* problems = nullptr);
// The entries of one key in index order.
std::vector<KeyEntry> ReadKeyEntries(const std::string& base, int key,
                                     std::vector<std::string>* problems = nullptr);
// Record n of the data file (unitSize bytes), empty when it is not there.
Bytes ReadStoreRecord(const std::string& base, int32_t record);

// A key text for messages: printable bytes as they are, others as \xNN.
std::string ShowKeyText(const std::string& text);

}  // namespace check
