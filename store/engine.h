// Internals of the record store engine shared by its source files: the
// descriptor of an open store, the page pool and the steps that several
// operations build on.  Not for use outside store/.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "store/file.h"
#include "store/layout.h"
#include "store/store.h"

namespace store {

// ---------------------------------------------------------------------------
// Descriptors

// One level of a key's current position: a page and an item index in it
// (0 = before item 1, on the leftChild side).
struct PathEntry {
  int32_t page = 0;
  int16_t index = 0;
};

// State of the data file (number 0) or of one key (1 to keyCount).  The
// first six fields mirror the FileHeader on disk.
struct KeyDescriptor {
  int32_t entries = 0;     // keys: entries in the index
  int32_t firstFree = -1;  // head of the free chain, -1 when empty
  int32_t freeCount = 0;   // records or pages on the free chain
  int32_t allocated = 0;   // highest record or page number handed out
  int32_t unitSize = 0;    // record length, or page size of a key
  int32_t root = 0;        // keys: root page, 0 when the index is empty
  bool duplicates = false;    // keys: equal texts allowed
  bool headerDirty = false;   // the header in memory differs from disk
  bool reusedLast = false;    // the last number handed out came off the free chain
  bool positionValid = false; // keys: path describes a current position
  uint8_t keyLength = 0;      // keys: 1 to 37
  int32_t slotOffset = 0;     // keys: offset of the key's slot in every row
  // Keys: path[1..depth] from the root down.  The BBS keeps four levels;
  // here the path grows with the tree, so an index that needs a fifth level
  // of pages (some two million entries) simply gets one.
  std::vector<PathEntry> path;
  int depth = 0;
  // Header bytes without meaning, written back as they were read.
  std::array<uint8_t, kHdrDataSpareSize> spare{};
};

// One byte-range lock this node holds on a store's file.
struct HeldLock {
  int16_t handle = -1;
  uint32_t offset = 0;
  uint32_t length = 0;
};

// Shared-access state of a store opened with OpenSharedStore.
struct SharedState {
  bool needsRefresh = false;  // the last refresh failed: take the map as all ones
  int32_t areaSize = 0;       // bytes of all change maps
  uint16_t mapSize = 0;       // bytes of one change map
  // Locks held.  Forgetting one fills its place with the last entry, the
  // order in which the BBS keeps them.
  std::vector<HeldLock> locks;
};

struct StoreDescriptor {
  FileEntry dataFile;
  FileEntry indexFile;  // unused when the store has no keys
  FileEntry coordFile;  // open while shared, or during recovery at open
  int8_t keyCount = 0;
  int32_t rowSize = 0;   // bytes of one index row: the page sizes of all keys
  int32_t rowCount = 0;  // rows after row 0 in the index file
  std::vector<KeyDescriptor> keys;  // 0 = data file, 1..keyCount
  bool openFlagWritten = false;     // openFlag 1 is on disk since create/open
  bool openedShared = false;        // opened with OpenSharedStore
  // A rebuild stopped, or records held for a run of appends never reached
  // the file: close with openFlag 1.
  bool unfinished = false;
  SharedState* shared = nullptr;    // its shared state until CloseSharedStore
  // Bytes the data and index files hold as far as this store knows (-1:
  // not asked yet).  Single-user, a unit handed out at the end begins at
  // the end of its file, never past it.
  int64_t dataEnd = -1;
  int64_t indexEnd = -1;
  StoreDescriptor* next = nullptr;  // open-store list
  size_t memoryTaken = 0;           // from the memory budget
};

// Memory the engine reserves from the budget for its structures.
constexpr size_t kDescriptorMemory = 220;
constexpr size_t kCreateKeyMemory = 60;  // per key descriptor, create
constexpr size_t kOpenKeyMemory = 56;    // per key descriptor, open
constexpr size_t kSharedStateMemory = 14;

// ---------------------------------------------------------------------------
// Status helpers

// Start of every public operation: ok, no error, I/O failure flag cleared.
void SetOk();
// StoreOk false and StoreError = error; always returns false.
bool Fail(int16_t error);

// The engine distrusts what it reads from a store's files.  A value that no
// sound store holds (a free chain that leads to the header record or past
// the units handed out, a page number outside the pages handed out, a
// counter that would leave the 32-bit range) fails the operation with 10140,
// as a seek beyond 32 bits does, before anything is changed.  Such a store
// needs a rebuild.
bool FailDamaged();
// Adds delta (+1 or -1) to a header counter; false (10140, the counter as
// it was) when the result would leave the 32-bit range.
bool StepCounter(int32_t* counter, int delta);
// Unit n (a record, or a page of a key) was handed out: 1 <= n <= allocated.
inline bool HandedOut(const KeyDescriptor& d, int32_t n) { return n >= 1 && n <= d.allocated; }
// The next number handed out for a unit at the end: allocated + 1, which
// must be a real unit number (never 0, the header, nor past 2^31 - 1).
bool NextUnit(KeyDescriptor* d);
// A unit to be appended at `offset` of a file that holds *end bytes: true
// when it begins at or before the end.  A damaged count would otherwise
// make the file grow to wherever it points (up to the 4 GB a store can
// address).  With other nodes, who append too, the end is not known and
// not tested.
bool AppendsAtEnd(FileEntry& file, int64_t* end, int64_t offset);
// The file now holds at least `to` bytes (after a write there); ok false:
// the write failed and the end is to be asked again.
void MovedEnd(int64_t* end, int64_t to, bool ok);

// True when the engine runs with other nodes (StartEngine(true)); locks and
// coordination then really happen.  Not started or started single-user:
// false.
bool MultiUser();
int MaxNodes();
// This node's number for the maps: NodeNumber when multi-user, else 0.
int OwnNode();

// ---------------------------------------------------------------------------
// Open-store list

bool IsOpenStore(StoreDescriptor* store);
void EnterStore(StoreDescriptor* store);
void RemoveStore(StoreDescriptor* store);

// ---------------------------------------------------------------------------
// Headers and the data file

// Writes the data FileHeader from descriptor 0 with the given openFlag.
bool WriteDataHeader(StoreDescriptor* s, uint8_t openFlag);
// Reads the data FileHeader into descriptor 0 (firstFree, freeCount,
// allocated, unitSize, spare bytes); keyCount and openFlag come back.
bool ReadDataHeader(StoreDescriptor* s, KeyDescriptor* d, uint8_t* keyCount, uint8_t* openFlag);
bool WriteKeyHeader(StoreDescriptor* s, int key);
bool ReadKeyHeader(StoreDescriptor* s, int key);
// Header bytes of descriptor k as stored (data form for 0, key form else).
void BuildHeader(const StoreDescriptor* s, int key, uint8_t openFlag, uint8_t* out);
// Descriptors 1..keyCount (s->keys sized already) of a new index: page
// sizes, slots in the row, empty trees with dirty headers.
void LayOutKeys(StoreDescriptor* s, int16_t keyCount, const KeySpecs& keys);
// Key length of a page size, 0 when no length from 1 to 37 fits.
int KeyLengthOfPageSize(int32_t pageSize);

// Writes openFlag 1 on the first change since create or open.
bool MarkChanged(StoreDescriptor* s);

int64_t RecordOffset(const StoreDescriptor* s, int32_t record);
int64_t PageOffset(const StoreDescriptor* s, int key, int32_t page);

// Records appended at the end are held in one engine-wide run and written
// together, one system call for the run instead of one per record; so are
// the records ahead of deletes that walk through the file record by
// record.  Only a store used by this node alone holds records in the run.  Every operation
// on a record still in the run is served from it, so that the run is
// invisible to the engine's callers except for when a write error shows:
// at the write of the run (by a later AddRecord, or the close).  A run
// that could not be written leaves its store `unfinished`.

// Bytes of the run when the pool has the memory for it.
constexpr size_t kRecordRunBytes = 8192;
// Sets the run's capacity (0: none; records are written one by one).
// Writes what it held first.
void SizeRecordRun(size_t bytes);
// Writes the store's records held in the run, if any; false (error set)
// when that failed.
bool FlushRecordRun(StoreDescriptor* s);
// Forgets the store's records in the run without writing them (the store
// is going away after a failure).
void DropRecordRun(StoreDescriptor* s);

// ---------------------------------------------------------------------------
// Page pool

// A key text as the tree code seeks it: its length and its characters,
// zero after the length.
struct ItemText {
  uint8_t length = 0;
  std::array<uint8_t, kMaxKeyLength> chars{};
};

// Bytes of the longest page and of the longest item (key length 37).
constexpr int32_t kLongestPage = PageSize(kMaxKeyLength);
constexpr int32_t kLongestItem = ItemSize(kMaxKeyLength);

// What the pool charges against the memory budget for one working buffer.
// A fixed figure, not the size of the structure: the number of buffers and
// the room of the packed tier follow from it, and with them the moments at
// which pages reach the index file, and so the bytes a store's slots keep
// after their pages (which the BBS's own engine leaves the same way).
constexpr size_t kPageBufferMemory = 3088;

struct PackedPage;

// One page at hand for the tree code, in the form the index file stores
// it (see layout.h): the 6-byte head and itemCount items of L + 9 bytes.
// Bytes past the items have no meaning and are never written.  A page
// read from the file has its item count and text lengths cut to what the
// page can hold, as a write of it would store them.
struct PageBuffer {
  std::array<uint8_t, kLongestPage> bytes{};
  StoreDescriptor* owner = nullptr;  // nullptr: the buffer is free
  int16_t key = 0;
  int32_t page = 0;
  int32_t itemSize = 0;  // of the owner's key, while owned
  bool dirty = false;
  PageBuffer* prev = nullptr;  // ring links; the pool's head is the least
  PageBuffer* next = nullptr;  // recently used, head->prev the most
  PageBuffer* hashNext = nullptr;  // next buffer of its bucket while owned
  // The same page in the packed tier, byte for byte what this buffer
  // holds (this buffer is then clean; the packed page knows whether the
  // file has it).  Changing the buffer drops the packed copy.
  PackedPage* packed = nullptr;
};

// Number of buffers in the pool (0 when none are allocated).
int PoolCount();
// Returns the buffer holding page `page` of key `key`, reading it when it is
// not cached; nullptr after a failure.
PageBuffer* LoadPage(StoreDescriptor* s, int key, int32_t page);
// A buffer for a freshly handed-out page of the key, empty; nullptr after a
// failure.
PageBuffer* NewPage(StoreDescriptor* s, int key);
// To be called after the buffer's page was changed.
void MarkDirty(PageBuffer* b);
// Puts the page on the key's free chain; the buffer becomes free.
bool FreePage(PageBuffer* b);
// Writes back every dirty buffer of the store and frees them, then writes
// the dirty key headers.
bool FlushStore(StoreDescriptor* s);
// Frees the buffers of the store (key 0: of every key) without writing.
void DropPages(StoreDescriptor* s, int key);

// ---------------------------------------------------------------------------
// Shared access (shared.cpp)

// Replays the journal of the coordination file open in s->coordFile.
bool ReplayJournal(StoreDescriptor* s);
// Releases every lock and the shared state of the store (no close).
void ReleaseShared(StoreDescriptor* s);

// Common open of OpenStore and OpenSharedStore; recordLength as there.
void OpenFileSet(StoreHandle& store, const std::string& name, uint8_t mode,
                 int32_t recordLength);

}  // namespace store
