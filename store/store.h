// The keyed record store.
//
// A store is a data file of fixed-length records (NAME.DAT), an index file
// holding one B-tree per key (NAME.IX) and a coordination file (NAME.DIA)
// that serves shared access and crash recovery.  The BBS reads and writes the
// same files, so every byte on disk follows the layouts in store/layout.h.
//
// The engine is a set of procedures with global state.  Every public
// operation starts by setting StoreOk true and StoreError 0; a failure sets
// StoreOk false and StoreError to one of the numbers below.  The engine never
// stops the program: callers test StoreOk after each call.
//
// The engine owns every descriptor and page buffer of an open store; a caller
// holds only a StoreHandle (empty, i.e. nullptr, while the store is closed)
// and its own record buffers.
//
// Who implements what: the status, file set, data file, index pages, key
// operations and shared access live in store/*.cpp of the engine; the
// rebuild (RebuildStore, RebuildLiveStore, KeepLiveRecord and the three
// Rebuild* settings) is declared here and implemented in store/rebuild.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace store {

// ---------------------------------------------------------------------------
// Status

extern bool StoreOk;        // the last engine operation succeeded
extern int16_t StoreError;  // error number of the last failure, 0 if none

// Error numbers.  The numbers are fixed: the BBS and its tools report them.
constexpr int16_t kErrNone = 0;
constexpr int16_t kErrPathNotFound = 9900;      // create: path not found; rename: other drive
constexpr int16_t kErrTooManyFiles = 9901;      // create or open: no free handle
constexpr int16_t kErrFileNotFound = 9903;      // open/delete/rename: not found; shared open: no data file
constexpr int16_t kErrInvalidHandle = 9904;     // close, seek, read, write, commit
constexpr int16_t kErrTooFewBuffers = 10000;    // fewer than 4 page buffers
constexpr int16_t kErrOpenRefused = 10010;      // index cannot be opened, or store not closed properly
constexpr int16_t kErrAlreadyOpen = 10011;      // open into a handle that holds an open store
constexpr int16_t kErrRecordTooShort = 10020;   // create: record length below 21
constexpr int16_t kErrOpenNoKeyMemory = 10030;  // open: no memory for the key descriptors
constexpr int16_t kErrCreateNoKeyMemory = 10040;  // create: no memory for the key descriptors
constexpr int16_t kErrKeyCount = 10050;         // create: key count outside 0 to 4
constexpr int16_t kErrKeyLength = 10055;        // create: key length outside 1 to 37
constexpr int16_t kErrTooManyKeys = 10060;      // open: data file declares more than 4 keys
constexpr int16_t kErrReadShort = 10070;        // read past the end of a file
constexpr int16_t kErrWriteShort = 10075;       // disk full
constexpr int16_t kErrNotOpen = 10080;          // close: handle is not an open store
constexpr int16_t kErrCreateNoMemory = 10090;   // create: no memory for the store descriptor
constexpr int16_t kErrOpenNoMemory = 10100;     // open: no memory for the store descriptor
constexpr int16_t kErrBadPageSize = 10120;      // open: page size fits no key length
constexpr int16_t kErrDos = 10140;              // any other DOS error, or a device error
constexpr int16_t kErrInvalidAccess = 10150;    // open: invalid access mode
constexpr int16_t kErrCloseFailed = 10160;      // close: a step of the close failed
constexpr int16_t kErrFindKeyNumber = 10174;    // find: key number outside 1 to keyCount
constexpr int16_t kErrAddKeyNumber = 10178;     // add key: key number outside 1 to keyCount
constexpr int16_t kErrDeleteKeyNumber = 10179;  // delete key: key number outside 1 to keyCount
constexpr int16_t kErrJournal = 10180;          // journal record unreadable or of unknown type
constexpr int16_t kErrKeyNotFound = 10200;      // find: no entry with that key
constexpr int16_t kErrNoSuchEntry = 10220;      // delete key: no such entry
constexpr int16_t kErrDuplicateKey = 10230;     // add key: entry exists already
constexpr int16_t kErrNoNextEntry = 10250;      // next entry: index exhausted
constexpr int16_t kErrNodeNumber = 10310;       // shared start: NodeNumber outside 1 to 10
constexpr int16_t kErrGlobalLock = 10330;       // the global lock cannot be obtained
constexpr int16_t kErrReleaseLocks = 10340;     // releasing locks failed
constexpr int16_t kErrReleaseNodeLock = 10341;  // shared read: releasing the node lock failed
constexpr int16_t kErrReleaseLockByte = 10342;  // shared open: lock byte cannot be released
constexpr int16_t kErrSharedOpen = 10355;       // shared open: coordination file unusable
constexpr int16_t kErrSharedNoMemory = 10356;   // shared open: no memory for the shared state
constexpr int16_t kErrSharedGet = 10363;        // shared get record: DOS or device error
constexpr int16_t kErrSharedFind = 10364;       // shared find key: DOS or device error
constexpr int16_t kErrNoSaveFile = 10410;       // rebuild: data file cannot be moved aside
constexpr int16_t kErrRebuildNoMemory = 10411;  // rebuild: no memory for record buffers
constexpr int16_t kErrRecordTooLong = 10412;    // rebuild: record length above 65535
constexpr int16_t kErrCopyNoMemory = 10420;     // file copy: less than 2048 bytes free

// ---------------------------------------------------------------------------
// Types

struct StoreDescriptor;                  // engine-owned, see store/engine.h
using StoreHandle = StoreDescriptor*;    // nullptr while the store is closed

// One key of a store: its maximum text length and whether equal texts may
// occur.  Two bytes, as the BBS keeps it.
struct KeySpec {
  uint8_t length = 0;      // 1 to 37
  uint8_t duplicates = 0;  // non-zero: entries with equal texts allowed
};
// Keys 1 to 4; element 0 is key 1.  Only the first keyCount are read.
using KeySpecs = std::array<KeySpec, 4>;

constexpr int kMaxKeys = 4;
constexpr int kMaxKeyLength = 37;
constexpr int kMinRecordLength = 21;
// The longest record a store can hold (the rebuild refuses longer ones).
constexpr int32_t kMaxRecordLength = 65535;
// OpenStore and OpenSharedStore without a layout: take the record length the
// data file declares (from kMinRecordLength to kMaxRecordLength), for tools
// that read any store and size their buffers by StoreRecordLength.
constexpr int32_t kAnyRecordLength = 0;

// ---------------------------------------------------------------------------
// Engine settings; callers may change them between calls.

extern uint8_t NewSpaceFill;     // [0] fill of record 0 of a new data file and of new index rows
extern uint8_t SharedOpenMode;   // [0x42] DOS open mode of shared stores
extern int16_t LockRetries;      // [2] attempts to lock the change maps
extern int32_t LockRetryDelay;   // [0] busy-wait iterations after a failed attempt
extern int16_t NodeNumber;       // this node, 1 to 10, set before StartEngine(true); -1 at start

// Rebuild settings (store/rebuild.cpp).
// Called after every record of both rebuild phases: key number (0 in the
// data phase), record number, count so far, the record in its new layout and
// its length.
using ProgressHook = void (*)(int16_t keyNumber, int32_t recordNumber, int32_t count,
                              const uint8_t* record, uint16_t recordLength);
extern int16_t RebuildSkipKey;            // [0] key not rebuilt; reset to 0 by every rebuild
extern bool RebuildEmptyKeys;             // [true] false: empty key texts get no entry
extern ProgressHook RebuildProgressHook;  // [nullptr]

// ---------------------------------------------------------------------------
// Engine lifecycle
//
// Stores may be created and used without StartEngine; the engine then runs
// with shared mode off.  Every store still open when the program ends is
// closed by CloseAllStores, which the engine registers at program start.

// sharedMode false: single-user, every lock succeeds without a call.
// sharedMode true: NodeNumber must be 1 to 10, else 10310.
void StartEngine(bool sharedMode);
void StopEngine();

// Allocates page buffers while the free memory stays at least reserve plus
// one buffer; fewer than 4 buffers gives 10000 and an empty pool.  Returns
// the number of buffers allocated.  Key operations need a pool.
int16_t AllocatePageBuffers(int32_t reserve);
// Frees every buffer without writing it: close every store first.
void ReleasePageBuffers();

// ---------------------------------------------------------------------------
// Store lifecycle

// Creates the store's files (replacing existing ones) and leaves the new
// store open in the handle.  name: "DATA", "DATA;INDEX" or
// "DATA;INDEX;SAVE" (spaces are removed).
void CreateStore(StoreHandle& store, const std::string& name, int32_t recordLength,
                 int16_t keyCount, const KeySpecs& keys);
// Opens an existing store for exclusive use, first recovering from a
// leftover coordination file (which is deleted afterwards).
// recordLength is the length of the caller's record layout, the size of the
// buffers it will hand to GetRecord and AddRecord: a data file that declares
// another length is refused with 10120 and nothing is read from it.
void OpenStore(StoreHandle& store, const std::string& name,
               int32_t recordLength = kAnyRecordLength);
// Opens a store for shared use through its coordination file; recordLength
// as for OpenStore.
void OpenSharedStore(StoreHandle& store, const std::string& name,
                     int32_t recordLength = kAnyRecordLength);
// Reads no more than the data file's header and refuses, as an open would
// (10120), a record length other than recordLength; a file that cannot be
// opened or is shorter than a header gives the open's error.  Nothing is
// written and nothing stays open: for a program that reads the data file as
// a plain file of records before it opens the store.
void CheckRecordLength(const std::string& name, int32_t recordLength);
// Writes everything back, closes the files and empties the handle.
void CloseStore(StoreHandle& store);
// Releases the store's locks and shared state, then CloseStore.
void CloseSharedStore(StoreHandle& store);
// Closes every open store; the first error met is reported.
void CloseAllStores();
// For a program that fills a store it has just made and holds alone (the
// converter): from now on the index file grows ahead of its rows in large
// steps instead of a row at a time, and the close cuts it back to its rows.
// The files a close leaves are the same; only the index file's length
// while the store is open differs.  Nothing happens for a store opened
// shared or with other nodes running, whose nodes take the rows from the
// file's length.
void GrowIndexAhead(StoreHandle store);

// ---------------------------------------------------------------------------
// Records.  A record buffer holds the store's record length in bytes; bytes
// 0 to 3 of a record in use are 0 (the engine chains deleted records there).

void AddRecord(StoreHandle store, int32_t* recordNumber, const uint8_t* buffer);
// No range check: 0 gives the header record, a deleted record comes back as
// it is, a number past the end fails with 10070.
void GetRecord(StoreHandle store, int32_t recordNumber, uint8_t* buffer);
void DeleteRecord(StoreHandle store, int32_t recordNumber);
int32_t UsedRecords(StoreHandle store);
// The record length of an open store, the size of its record buffers; 0 for
// a handle that is not an open store.
int32_t StoreRecordLength(StoreHandle store);

// ---------------------------------------------------------------------------
// Keys.  Key texts are byte strings of up to 37 characters (longer ones are
// cut), compared as unsigned bytes, a prefix before a longer text; each
// operation cuts the text to the key length of the index.

void AddKey(StoreHandle store, int16_t keyNumber, int32_t recordNumber,
            const std::string& keyText);
// Without duplicates the record number is not compared.
void DeleteKey(StoreHandle store, int16_t keyNumber, int32_t recordNumber,
               const std::string& keyText);
// First entry with that text (with duplicates: the lowest record number);
// sets the key's current position there.  10200 when there is none.
void FindKey(StoreHandle store, int16_t keyNumber, int32_t* recordNumber,
             const std::string& keyText);
// Advances the key's current position to the next entry and returns it;
// 10250 when the index is exhausted (the next call starts at the first).
void NextKey(StoreHandle store, int16_t keyNumber, int32_t* recordNumber,
             std::string* keyText);

// Shared reads: synchronise with the other nodes, read, release.
void GetSharedRecord(StoreHandle store, int32_t recordNumber, uint8_t* buffer);
void FindSharedKey(StoreHandle store, int16_t keyNumber, int32_t* recordNumber,
                   const std::string& keyText);

// Two-character key of a 16-bit number, high byte first, so that the texts
// sort as the values read unsigned.
std::string IntToKey(uint16_t value);

// ---------------------------------------------------------------------------
// Names and files

struct StoreName {
  std::string dataBase;   // text before the first ';'
  std::string indexBase;  // second part, else the data base
  std::string saveBase;   // third part, else the index base
  bool saveGiven = false; // a third part was present
};
// Removes every space and splits "DATA;INDEX;SAVE".
StoreName SplitStoreName(const std::string& name);
// NEWIN -> NEWIN.DAT, C:\BBS\NEWIN.OLD -> C:\BBS\NEWIN.DAT.
std::string ForceExtension(const std::string& name, const std::string& extension);
// Copies source to target in blocks taken from free memory; 10420 with less
// than 2048 bytes free.  Deletes the source afterwards when asked.
void CopyStoreFile(const std::string& source, const std::string& target, bool deleteSource);

// ---------------------------------------------------------------------------
// Rebuild (store/rebuild.cpp)

// Keeps a record (returns true) after filling newRecord with it in the new
// layout; false drops it.
using RecordFilter = bool (*)(const uint8_t* oldRecord, uint8_t* newRecord);
// Text of key keyNumber of a record in the new layout (cut to 37).
using KeyBuilder = std::string (*)(const uint8_t* record, int16_t keyNumber);

// Rebuilds the store from its data file: the data file moves to the save
// name, an empty store is created, the records the filter keeps are added
// and every key is entered again; records that duplicate a unique key are
// dropped and reported in DATA.MSG.  The store is closed on return.
void RebuildStore(const std::string& name, int32_t newRecordLength, int16_t keyCount,
                  const KeySpecs& keys, int32_t oldRecordLength, KeyBuilder keyBuilder,
                  RecordFilter filter);
// RebuildStore with equal record lengths and KeepLiveRecord.
void RebuildLiveStore(const std::string& name, int32_t recordLength, int16_t keyCount,
                      const KeySpecs& keys, KeyBuilder keyBuilder);
// What RebuildLiveIndex did.
enum class IndexRebuild {
  kRebuilt,  // the store is what RebuildLiveStore would have made of it
  kUnsuited, // nothing changed: RebuildLiveStore is needed (StoreOk true)
  kFailed,   // StoreError says why; the data records are untouched
};
// RebuildLiveStore for a store whose data file it would copy unchanged
// (every record live, whole records only, no key duplicated where the key
// allows none, no save file, a work name that can be made): the same files
// are left, byte for byte, but
// the data file stays where it is and only its header (record 0) is
// written.  The new index is made under the work name INDEX.IX$, flushed,
// then the header is written and flushed, then the work index replaces
// the index (named indexName, "" for INDEX.IX).  Cut short anywhere, the
// records are as they were, the index is the old one or the new one, and
// a later rebuild makes everything whole; a work index left behind is
// replaced or deleted by the next call.  The progress hook is called as
// the full rebuild calls it; calls made before the store turned out
// unsuited are made again by RebuildLiveStore.
IndexRebuild RebuildLiveIndex(const std::string& name, int32_t recordLength, int16_t keyCount,
                              const KeySpecs& keys, KeyBuilder keyBuilder,
                              const std::string& indexName);
// Keeps a record whose storeLink (bytes 0-3) is 0, copying it unchanged;
// copies the record length of the rebuild in progress.
bool KeepLiveRecord(const uint8_t* oldRecord, uint8_t* newRecord);

}  // namespace store
