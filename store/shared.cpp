// Shared access: the coordination file with its locks, change maps and
// journal.
//
// Nodes that share a store serialise their changes with byte-range locks on
// the coordination file and tell each other what to re-read through one
// change map per node: bit 0 the data file, bit k key k, bit keyCount + 1
// "something changed".  A node that changed the store ORs its map into every
// other node's; a node about to read applies its own map (drops the cached
// pages of the keys marked, reads their headers again) and clears it.
//
// Single-user (the engine not started shared) every lock succeeds without a
// call and the file holds only the clean mark and node 0's map.
#include <algorithm>
#include <vector>

#include "bbsdata/bytes.h"
#include "dos/dos.h"
#include "store/engine.h"

namespace store {

namespace {

using Map = std::vector<uint8_t>;

// Chunks of the map area hold whole maps, at most this many bytes.
constexpr int kChunkBytes = 501;

template <typename Step>
void Quietly(Step step) {
  bool ok = StoreOk;
  int16_t error = StoreError;
  step();
  StoreOk = ok;
  StoreError = error;
}

// One attempt at a lock; single-user it succeeds without a call.
bool LockOn(const FileEntry& file, uint32_t offset, uint32_t length) {
  if (!MultiUser()) return true;
  int rc = dos::Lock(file.handle, offset, length);
  if (dos::IoFailure()) {
    dos::ClearIoFailure();
    return false;
  }
  return rc == dos::kOk;
}

bool UnlockOn(const FileEntry& file, uint32_t offset, uint32_t length) {
  if (!MultiUser()) return true;
  int rc = dos::Unlock(file.handle, offset, length);
  if (dos::IoFailure()) {
    dos::ClearIoFailure();
    return false;
  }
  return rc == dos::kOk;
}

void Remember(StoreDescriptor* s, uint32_t offset, uint32_t length) {
  if (!MultiUser()) return;
  s->shared->locks.push_back({s->coordFile.handle, offset, length});
}

void Forget(StoreDescriptor* s, uint32_t offset, uint32_t length) {
  std::vector<HeldLock>& locks = s->shared->locks;
  for (size_t i = 0; i < locks.size(); ++i) {
    if (locks[i].handle == s->coordFile.handle && locks[i].offset == offset &&
        locks[i].length == length) {
      locks[i] = locks.back();
      locks.pop_back();
      return;
    }
  }
}

uint32_t NodeMapOffset(const StoreDescriptor* s) {
  return kCoordMaps + static_cast<uint32_t>(OwnNode()) * s->shared->mapSize;
}

uint32_t AreaSize(const StoreDescriptor* s) { return static_cast<uint32_t>(s->shared->areaSize); }

// The node lock: this node's map.  Held while a shared read runs.
bool TakeNodeLock(StoreDescriptor* s) {
  uint32_t offset = NodeMapOffset(s);
  if (!LockOn(s->coordFile, offset, s->shared->mapSize)) return Fail(kErrDos);
  Remember(s, offset, s->shared->mapSize);
  return true;
}

bool ReleaseNodeLock(StoreDescriptor* s) {
  uint32_t offset = NodeMapOffset(s);
  bool ok = UnlockOn(s->coordFile, offset, s->shared->mapSize);
  if (MultiUser()) Forget(s, offset, s->shared->mapSize);
  return ok;
}

void BusyWait(int32_t iterations) {
  volatile int32_t counter = 0;
  for (int32_t i = 0; i < iterations; ++i) counter = i;
  (void)counter;
}

// The global change lock: the lock byte, then the whole map area with
// retries.
bool TakeGlobalLock(StoreDescriptor* s) {
  if (!LockOn(s->coordFile, kCoordLockByte, 1)) return Fail(kErrGlobalLock);
  Remember(s, kCoordLockByte, 1);
  int attempts = std::max<int>(LockRetries, 1);
  for (int i = 0; i < attempts; ++i) {
    if (LockOn(s->coordFile, kCoordMaps, AreaSize(s))) {
      Remember(s, kCoordMaps, AreaSize(s));
      return true;
    }
    BusyWait(LockRetryDelay);
  }
  UnlockOn(s->coordFile, kCoordLockByte, 1);
  if (MultiUser()) Forget(s, kCoordLockByte, 1);
  return Fail(kErrGlobalLock);
}

bool GlobalRelease(StoreDescriptor* s) {
  bool ok = UnlockOn(s->coordFile, kCoordMaps, AreaSize(s));
  if (!UnlockOn(s->coordFile, kCoordLockByte, 1)) ok = false;
  if (MultiUser()) {
    Forget(s, kCoordMaps, AreaSize(s));
    Forget(s, kCoordLockByte, 1);
  }
  if (!ok) return Fail(kErrReleaseLocks);
  return true;
}

bool Bit(const Map& map, int i) { return (map[i / 8] >> (i % 8)) & 1; }

Map AllOnes(const StoreDescriptor* s) {
  Map map(s->shared->mapSize, 0);
  for (int i = 0; i <= s->keyCount + 1; ++i) map[i / 8] |= static_cast<uint8_t>(1 << (i % 8));
  return map;
}

// Tells every other node about the changes in `map` and clears this node's
// own map; writes the clean mark in front of the maps.
bool Publish(StoreDescriptor* s, const Map& map) {
  int mapSize = s->shared->mapSize;
  int nodes = MaxNodes() + 1;
  int perChunk = std::max(kChunkBytes / mapSize, 1);
  std::vector<uint8_t> area(static_cast<size_t>(mapSize) * nodes, 0);
  bool everything = true;
  for (int i = 0; i <= s->keyCount; ++i) everything = everything && Bit(map, i);
  if (!everything) {
    for (int first = 0; first < nodes; first += perChunk) {
      int count = std::min(perChunk, nodes - first);
      if (!ReadExact(s->coordFile, kCoordMaps + first * mapSize, count * mapSize,
                     area.data() + first * mapSize)) {
        return false;
      }
    }
  }
  for (int n = 1; n < nodes; ++n) {
    uint8_t* m = area.data() + n * mapSize;
    for (int b = 0; b < mapSize; ++b) m[b] = n == OwnNode() ? 0 : static_cast<uint8_t>(m[b] | map[b]);
  }
  // Node 0's map stays as read; not read, it is all zeros.
  for (int first = 0; first < nodes; first += perChunk) {
    int count = std::min(perChunk, nodes - first);
    int lead = first == 0 ? 2 : 0;
    std::vector<uint8_t> bytes(lead + count * mapSize);
    int64_t offset = kCoordMaps + first * mapSize - lead;
    if (lead > 0) bbs::PutU16(bytes.data(), kCleanMark);
    std::copy(area.begin() + first * mapSize, area.begin() + (first + count) * mapSize,
              bytes.begin() + lead);
    if (!WriteExact(s->coordFile, offset, static_cast<int32_t>(bytes.size()), bytes.data())) {
      return false;
    }
  }
  return true;
}

// Drops what the map marks as changed and reads those headers again.  A
// failure leaves needsRefresh set, so that the next read refreshes all.
void Refresh(StoreDescriptor* s, const Map& map, bool clearOwnMap) {
  int summary = s->keyCount + 1;
  if (!Bit(map, summary)) return;
  if (clearOwnMap) {
    std::vector<uint8_t> zeros(s->shared->mapSize, 0);
    if (!WriteExact(s->coordFile, NodeMapOffset(s), s->shared->mapSize, zeros.data())) {
      s->shared->needsRefresh = true;
      return;
    }
  }
  for (int i = 0; i <= s->keyCount; ++i) {
    if (!Bit(map, i)) continue;
    bool ok;
    KeyDescriptor before = s->keys[i];
    if (i == 0) {
      uint8_t keyCount = 0, openFlag = 0;
      ok = ReadDataHeader(s, &s->keys[0], &keyCount, &openFlag);
    } else {
      DropPages(s, i);
      ok = ReadKeyHeader(s, i);
    }
    // Another record length or page size is not this store any more:
    // callers' buffers and the page slots were sized by the open.  Such a
    // header is not taken.
    if (ok && s->keys[i].unitSize != before.unitSize) {
      s->keys[i] = before;
      ok = false;
    }
    if (!ok) {
      s->shared->needsRefresh = true;
      return;
    }
  }
  for (int k = 0; k <= s->keyCount; ++k) {
    s->keys[k].positionValid = false;
    if (k > 0) s->rowCount = std::max(s->rowCount, s->keys[k].allocated);
  }
}

// Brings the store's cached state in line with the other nodes' changes
// before a shared read.  *nodeLocked tells whether the node lock is held
// for the read.
bool Synchronise(StoreDescriptor* s, bool* nodeLocked) {
  SetOk();
  *nodeLocked = false;
  if (!TakeNodeLock(s)) return false;
  *nodeLocked = true;
  uint8_t head[3];
  Map map(s->shared->mapSize, 0);
  bool clean = false;
  if (ReadExact(s->coordFile, 0, 3, head) && bbs::GetU16(head + kCoordMark) == kCleanMark) {
    clean = ReadExact(s->coordFile, NodeMapOffset(s), s->shared->mapSize, map.data());
  }
  if (!clean) {
    ReleaseNodeLock(s);
    *nodeLocked = false;
  }
  if (StoreError == kErrDos) return false;
  if (clean) {
    if (s->shared->needsRefresh) {
      map = AllOnes(s);
      s->shared->needsRefresh = false;
    }
    Refresh(s, map, true);
    SetOk();
    return true;
  }
  // A change is in progress or was left unfinished: under the global lock,
  // mark everything changed for every node, this one included (its own map
  // was not read on this path).
  SetOk();
  if (!TakeGlobalLock(s)) {
    Quietly([&] { GlobalRelease(s); });
    return Fail(kErrGlobalLock);
  }
  if (!Publish(s, AllOnes(s))) {
    int16_t error = StoreError;
    Quietly([&] { GlobalRelease(s); });
    return Fail(error);
  }
  Refresh(s, AllOnes(s), false);
  SetOk();
  return GlobalRelease(s);
}

// Ends a shared read: releases the node lock, whose failure wins over the
// read's outcome.
void FinishSharedRead(StoreDescriptor* s, bool nodeLocked, int16_t ioError) {
  if (!StoreOk && StoreError == kErrDos) StoreError = ioError;
  bool ok = StoreOk;
  int16_t error = StoreError;
  if (nodeLocked && !ReleaseNodeLock(s)) {
    Fail(kErrReleaseNodeLock);
    return;
  }
  StoreOk = ok;
  StoreError = error;
}

}  // namespace

// ---------------------------------------------------------------------------
// Journal replay

bool ReplayJournal(StoreDescriptor* s) {
  DropPages(s, 0);
  FileEntry& c = s->coordFile;
  if (!SeekFile(c, kCoordMark)) return Fail(kErrJournal);
  bool sharedWithOthers = s->openedShared && MultiUser();
  // An image restores what the files hold: a page or record past their end
  // never existed, and writing it would grow a file to wherever a damaged
  // number points.
  int32_t dataSize = 0;
  int32_t indexSize = 0;
  if (!SeekFileEnd(s->dataFile, &dataSize) ||
      (s->keyCount > 0 && !SeekFileEnd(s->indexFile, &indexSize))) {
    return Fail(kErrJournal);
  }
  bool ended = false;
  for (;;) {
    uint8_t typeBytes[2];
    int32_t got = 0;
    if (!ReadSome(c, 2, typeBytes, &got)) return Fail(kErrJournal);
    if (got < 2) break;  // end of the file
    uint16_t type = bbs::GetU16(typeBytes);
    if (type >= 1 && type <= kMaxItems) {
      uint8_t keyBytes[4];
      if (!ReadSome(c, 4, keyBytes, &got)) return Fail(kErrJournal);
      if (got < 4) break;
      int key = bbs::GetI16(keyBytes);
      if (key < 1 || key > s->keyCount) return Fail(kErrJournal);
      int32_t itemBytes = static_cast<int32_t>(type) * ItemSize(s->keys[key].keyLength);
      std::vector<uint8_t> body(itemBytes + 8);
      if (!ReadSome(c, static_cast<int32_t>(body.size()), body.data(), &got)) {
        return Fail(kErrJournal);
      }
      if (got < static_cast<int32_t>(body.size())) break;
      int32_t page = bbs::GetI32(body.data() + itemBytes);
      // The page as stored: item count, leftChild, the items as they came.
      std::vector<uint8_t> image(kPageHeadSize + itemBytes);
      // Page 0 is the row of the key headers, never a page.
      if (page < 1 || PageOffset(s, key, page) + static_cast<int64_t>(image.size()) > indexSize) {
        return Fail(kErrJournal);
      }
      bbs::PutI16(image.data() + kPageItemCount, static_cast<int16_t>(type));
      std::copy(body.begin() + itemBytes + 4, body.begin() + itemBytes + 8,
                image.begin() + kPageLeftChild);
      std::copy(body.begin(), body.begin() + itemBytes, image.begin() + kPageHeadSize);
      if (!WriteExact(s->indexFile, PageOffset(s, key, page),
                      static_cast<int32_t>(image.size()), image.data())) {
        return false;
      }
    } else if (type == kJournalHeader) {
      uint8_t body[2 + 2 + kHeaderSize + 4];
      if (!ReadSome(c, sizeof body, body, &got)) return Fail(kErrJournal);
      if (got < static_cast<int32_t>(sizeof body)) break;
      int key = bbs::GetI16(body + 2);
      if (key < 0 || key > s->keyCount) return Fail(kErrJournal);
      const uint8_t* h = body + 4;
      KeyDescriptor& d = s->keys[key];
      // An image that changes the shape of the store (its record length,
      // page size or number of keys) cannot belong to it.
      if (bbs::GetI32(h + kHdrUnitSize) != d.unitSize ||
          (key == 0 && h[kHdrKeyCount] != static_cast<uint8_t>(s->keyCount))) {
        return Fail(kErrJournal);
      }
      int32_t firstFree = bbs::GetI32(h + kHdrFirstFree);
      int32_t freeLink = bbs::GetI32(body + 4 + kHeaderSize);
      if (freeLink != -2) {
        // The unit the change took off the free chain goes back on it; it
        // is a record or page the file holds, never its header.
        int64_t at = key == 0 ? RecordOffset(s, firstFree) : PageOffset(s, key, firstFree);
        if (firstFree < 1 || at + 4 > (key == 0 ? dataSize : indexSize)) return Fail(kErrJournal);
        uint8_t link[4];
        bbs::PutI32(link, freeLink);
        bool ok = WriteExact(key == 0 ? s->dataFile : s->indexFile, at, 4, link);
        if (!ok) return false;
      }
      d.firstFree = firstFree;
      d.freeCount = bbs::GetI32(h + kHdrFreeCount);
      d.allocated = bbs::GetI32(h + kHdrAllocated);
      if (key == 0) {
        if (!WriteDataHeader(s, 0)) return false;
      } else {
        d.root = bbs::GetI32(h + kHdrRoot);
        d.duplicates = h[kHdrDuplicates] != 0;
        d.entries = bbs::GetI32(h + kHdrEntries);
        s->rowCount = std::max(s->rowCount, d.allocated);
        if (!WriteKeyHeader(s, key)) return false;
      }
      d.headerDirty = false;
    } else if (type == kJournalEnd) {
      ended = true;
      break;
    } else {
      return Fail(kErrJournal);
    }
  }
  if (ended && !sharedWithOthers) {
    if (!WriteDataHeader(s, 0) || !CommitFile(s->dataFile) ||
        (s->keyCount > 0 && !CommitFile(s->indexFile))) {
      return Fail(kErrJournal);
    }
  }
  SetOk();
  // The journal is done with: cut the file back to its lock byte.
  if (!WriteExact(c, kCoordMark, 0, nullptr)) return false;
  if (!sharedWithOthers && !CommitFile(c)) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Open and close

void ReleaseShared(StoreDescriptor* s) {
  if (s->shared == nullptr) return;
  if (MultiUser()) {
    for (const HeldLock& lock : s->shared->locks) {
      dos::Unlock(lock.handle, lock.offset, lock.length);
    }
    dos::ClearIoFailure();
  }
  delete s->shared;
  s->shared = nullptr;
  dos::ReturnMemory(kSharedStateMemory);
  s->memoryTaken -= kSharedStateMemory;
}

void CloseSharedStore(StoreHandle& store) {
  SetOk();
  if (!IsOpenStore(store)) {
    Fail(kErrNotOpen);
    return;
  }
  ReleaseShared(store);
  CloseStore(store);
}

void OpenSharedStore(StoreHandle& store, const std::string& name, int32_t recordLength) {
  SetOk();
  StoreName parts = SplitStoreName(name);
  FileEntry c;
  NameFile(c, ForceExtension(parts.dataBase, "DIA"));
  bool existed = FileExists(c);
  if (!StoreOk) {
    Fail(kErrSharedOpen);
    return;
  }
  // A coordination file this open made goes again when the open fails.
  auto fail = [&](int16_t error) {
    if (c.handle >= 0) Quietly([&] { CloseFile(c); });
    if (!existed) Quietly([&] { DeleteFile(c); });
    Fail(error);
  };
  if (!existed) {
    const uint8_t lockByte = 0;
    if (!CreateFile(c) || !WriteExact(c, kCoordLockByte, 1, &lockByte) || !CloseFile(c)) {
      fail(StoreError);
      return;
    }
  }
  if (!OpenFile(c, SharedOpenMode)) {
    fail(kErrSharedOpen);
    return;
  }
  if (!LockOn(c, kCoordLockByte, 1)) {
    fail(kErrSharedOpen);
    return;
  }
  FileEntry data;
  NameFile(data, ForceExtension(parts.dataBase, "DAT"));
  bool dataExists = FileExists(data);
  if (!dataExists) {
    int16_t error = StoreOk ? kErrFileNotFound : kErrSharedOpen;
    UnlockOn(c, kCoordLockByte, 1);
    fail(error);
    return;
  }
  if (!dos::TakeMemory(kSharedStateMemory)) {
    UnlockOn(c, kCoordLockByte, 1);
    fail(kErrSharedNoMemory);
    return;
  }
  OpenFileSet(store, name, SharedOpenMode, recordLength);
  if (!StoreOk) {
    int16_t error = StoreError == kErrDos ? kErrSharedOpen : StoreError;
    dos::ReturnMemory(kSharedStateMemory);
    UnlockOn(c, kCoordLockByte, 1);
    fail(error);
    return;
  }
  StoreDescriptor* s = store;
  s->coordFile = c;
  c.handle = -1;  // the store owns it now
  s->openedShared = true;
  s->shared = new SharedState;
  s->memoryTaken += kSharedStateMemory;
  s->shared->mapSize = static_cast<uint16_t>((s->keyCount + 1) / 8 + 1);
  s->shared->areaSize = s->shared->mapSize * (MaxNodes() + 1);

  // Closes the store again after a failure past this point.
  auto abandon = [&](int16_t error) {
    Quietly([&] { CloseSharedStore(store); });
    fail(error);
  };
  if (!existed) {
    // A new file: every other node re-reads everything.
    if (!Publish(s, AllOnes(s))) {
      int16_t error = StoreError;
      UnlockOn(s->coordFile, kCoordLockByte, 1);
      abandon(error);
      return;
    }
    if (!UnlockOn(s->coordFile, kCoordLockByte, 1)) {
      abandon(kErrReleaseLockByte);
      return;
    }
    SetOk();
    return;
  }
  uint8_t head[3];
  bool read = ReadExact(s->coordFile, 0, 3, head);
  if (!read && StoreError != kErrReadShort) {
    bool released = UnlockOn(s->coordFile, kCoordLockByte, 1);
    abandon(released ? kErrSharedOpen : kErrReleaseLockByte);
    return;
  }
  if (read && bbs::GetU16(head + kCoordMark) == kCleanMark) {
    if (!UnlockOn(s->coordFile, kCoordLockByte, 1)) {
      abandon(kErrReleaseLockByte);
      return;
    }
    SetOk();
    return;
  }
  // A change was left unfinished: undo it from the journal and make every
  // node re-read everything.
  SetOk();
  if (!LockOn(s->coordFile, kCoordMaps, AreaSize(s))) {
    UnlockOn(s->coordFile, kCoordLockByte, 1);
    abandon(kErrSharedOpen);
    return;
  }
  if (!ReplayJournal(s) || !Publish(s, AllOnes(s))) {
    int16_t error = StoreError;
    Quietly([&] { GlobalRelease(s); });
    abandon(error);
    return;
  }
  if (!GlobalRelease(s)) {
    abandon(StoreError);
    return;
  }
  SetOk();
}

// ---------------------------------------------------------------------------
// Shared reads

void GetSharedRecord(StoreHandle store, int32_t recordNumber, uint8_t* buffer) {
  SetOk();
  if (store == nullptr || store->shared == nullptr) {
    // Not shared: nothing to synchronise with.
    GetRecord(store, recordNumber, buffer);
    return;
  }
  bool nodeLocked = false;
  if (!Synchronise(store, &nodeLocked)) {
    FinishSharedRead(store, nodeLocked, kErrSharedGet);
    return;
  }
  GetRecord(store, recordNumber, buffer);
  FinishSharedRead(store, nodeLocked, kErrSharedGet);
}

void FindSharedKey(StoreHandle store, int16_t keyNumber, int32_t* recordNumber,
                   const std::string& keyText) {
  SetOk();
  if (store == nullptr || store->shared == nullptr) {
    FindKey(store, keyNumber, recordNumber, keyText);
    return;
  }
  bool nodeLocked = false;
  if (!Synchronise(store, &nodeLocked)) {
    FinishSharedRead(store, nodeLocked, kErrSharedFind);
    return;
  }
  FindKey(store, keyNumber, recordNumber, keyText);
  FinishSharedRead(store, nodeLocked, kErrSharedFind);
}

}  // namespace store
