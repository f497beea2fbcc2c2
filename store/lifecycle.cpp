// File headers, creating, opening and closing stores.
#include <algorithm>

#include "bbsdata/bytes.h"
#include "dos/dos.h"
#include "store/engine.h"

namespace store {

namespace {

void NameFiles(StoreDescriptor* s, const StoreName& parts) {
  NameFile(s->dataFile, ForceExtension(parts.dataBase, "DAT"));
  NameFile(s->indexFile, ForceExtension(parts.indexBase, "IX"));
  NameFile(s->coordFile, ForceExtension(parts.dataBase, "DIA"));
}

StoreDescriptor* NewDescriptor() {
  StoreDescriptor* s = new StoreDescriptor;
  s->memoryTaken = kDescriptorMemory;
  return s;
}

bool TakeFor(StoreDescriptor* s, size_t bytes) {
  if (!dos::TakeMemory(bytes)) return false;
  s->memoryTaken += bytes;
  return true;
}

void ReleaseDescriptor(StoreDescriptor* s) {
  DropRecordRun(s);
  dos::ReturnMemory(s->memoryTaken);
  delete s->shared;
  delete s;
}

// Runs a step whose failure is of no interest, leaving the status as it was.
template <typename Step>
void Quietly(Step step) {
  bool ok = StoreOk;
  int16_t error = StoreError;
  step();
  StoreOk = ok;
  StoreError = error;
}

// Undoes a create after its files were made: closes and deletes them and
// releases the descriptor, then reports the error.
void AbandonCreate(StoreDescriptor* s, int16_t error) {
  Quietly([&] {
    if (s->indexFile.handle >= 0) {
      CloseFile(s->indexFile);
      DeleteFile(s->indexFile);
    }
    if (s->dataFile.handle >= 0) {
      CloseFile(s->dataFile);
      DeleteFile(s->dataFile);
    }
  });
  ReleaseDescriptor(s);
  Fail(error);
}

// Undoes a failed open: closes what was opened and releases the descriptor.
void AbandonOpen(StoreDescriptor* s, int16_t error) {
  Quietly([&] {
    if (s->indexFile.handle >= 0) CloseFile(s->indexFile);
    if (s->dataFile.handle >= 0) CloseFile(s->dataFile);
  });
  ReleaseDescriptor(s);
  Fail(error);
}

}  // namespace

// ---------------------------------------------------------------------------
// Headers

int KeyLengthOfPageSize(int32_t pageSize) {
  if (pageSize < PageSize(1) || pageSize > PageSize(kMaxKeyLength)) return 0;
  if ((pageSize - kPageHeadSize) % kMaxItems != 0) return 0;
  return (pageSize - kPageHeadSize) / kMaxItems - kItemOverhead;
}

int64_t RecordOffset(const StoreDescriptor* s, int32_t record) {
  return static_cast<int64_t>(record) * s->keys[0].unitSize;
}

int64_t PageOffset(const StoreDescriptor* s, int key, int32_t page) {
  return static_cast<int64_t>(page) * s->rowSize + s->keys[key].slotOffset;
}

void BuildHeader(const StoreDescriptor* s, int key, uint8_t openFlag, uint8_t* out) {
  const KeyDescriptor& d = s->keys[key];
  bbs::PutI32(out + kHdrFirstFree, d.firstFree);
  bbs::PutI32(out + kHdrFreeCount, d.freeCount);
  bbs::PutI32(out + kHdrAllocated, d.allocated);
  bbs::PutI32(out + kHdrUnitSize, d.unitSize);
  if (key == 0) {
    bbs::PutI32(out + kHdrKeyCount, s->keyCount);
    out[kHdrOpenFlag] = openFlag;
    std::copy(d.spare.begin(), d.spare.end(), out + kHdrDataSpare);
  } else {
    bbs::PutI32(out + kHdrRoot, d.root);
    out[kHdrDuplicates] = d.duplicates ? 1 : 0;
    out[kHdrKeySpare] = d.spare[0];
    bbs::PutI32(out + kHdrEntries, d.entries);
  }
}

bool WriteDataHeader(StoreDescriptor* s, uint8_t openFlag) {
  uint8_t bytes[kHeaderSize];
  BuildHeader(s, 0, openFlag, bytes);
  return WriteExact(s->dataFile, 0, kHeaderSize, bytes);
}

bool ReadDataHeader(StoreDescriptor* s, KeyDescriptor* d, uint8_t* keyCount, uint8_t* openFlag) {
  uint8_t bytes[kHeaderSize];
  if (!ReadExact(s->dataFile, 0, kHeaderSize, bytes)) return false;
  d->firstFree = bbs::GetI32(bytes + kHdrFirstFree);
  d->freeCount = bbs::GetI32(bytes + kHdrFreeCount);
  d->allocated = bbs::GetI32(bytes + kHdrAllocated);
  d->unitSize = bbs::GetI32(bytes + kHdrUnitSize);
  std::copy(bytes + kHdrDataSpare, bytes + kHdrDataSpare + kHdrDataSpareSize, d->spare.begin());
  *keyCount = bytes[kHdrKeyCount];
  *openFlag = bytes[kHdrOpenFlag];
  return true;
}

bool WriteKeyHeader(StoreDescriptor* s, int key) {
  uint8_t bytes[kHeaderSize];
  BuildHeader(s, key, 0, bytes);
  return WriteExact(s->indexFile, s->keys[key].slotOffset, kHeaderSize, bytes);
}

bool ReadKeyHeader(StoreDescriptor* s, int key) {
  uint8_t bytes[kHeaderSize];
  KeyDescriptor& d = s->keys[key];
  if (!ReadExact(s->indexFile, d.slotOffset, kHeaderSize, bytes)) return false;
  d.firstFree = bbs::GetI32(bytes + kHdrFirstFree);
  d.freeCount = bbs::GetI32(bytes + kHdrFreeCount);
  d.allocated = bbs::GetI32(bytes + kHdrAllocated);
  d.unitSize = bbs::GetI32(bytes + kHdrUnitSize);
  d.root = bbs::GetI32(bytes + kHdrRoot);
  d.duplicates = bytes[kHdrDuplicates] != 0;
  d.spare[0] = bytes[kHdrKeySpare];
  d.entries = bbs::GetI32(bytes + kHdrEntries);
  return true;
}

void LayOutKeys(StoreDescriptor* s, int16_t keyCount, const KeySpecs& keys) {
  for (int k = 1; k <= keyCount; ++k) {
    KeyDescriptor& d = s->keys[k];
    d.keyLength = keys[k - 1].length;
    d.unitSize = PageSize(d.keyLength);
    d.slotOffset = s->rowSize;
    s->rowSize += d.unitSize;
    d.firstFree = -1;
    d.duplicates = keys[k - 1].duplicates != 0;
    d.reusedLast = true;
    d.headerDirty = true;
    d.spare.fill(NewSpaceFill);
  }
}

bool MarkChanged(StoreDescriptor* s) {
  if (s->openFlagWritten) return true;
  // From now until the close writes the header, the store on disk reads as
  // not closed properly.
  const uint8_t one = 1;
  if (!WriteExact(s->dataFile, kHdrOpenFlag, 1, &one)) return false;
  s->openFlagWritten = true;
  return true;
}

// ---------------------------------------------------------------------------
// Create

void CreateStore(StoreHandle& store, const std::string& name, int32_t recordLength,
                 int16_t keyCount, const KeySpecs& keys) {
  SetOk();
  StoreName parts = SplitStoreName(name);
  // Record 0 must hold the 21 bytes of the header that mean something.
  if (recordLength < kMinRecordLength) {
    Fail(kErrRecordTooShort);
    return;
  }
  if (keyCount < 0 || keyCount > kMaxKeys) {
    Fail(kErrKeyCount);
    return;
  }
  // The key lengths are checked before any file is touched, so that a bad
  // argument cannot destroy the store it was meant to replace.
  for (int k = 0; k < keyCount; ++k) {
    if (keys[k].length < 1 || keys[k].length > kMaxKeyLength) {
      Fail(kErrKeyLength);
      return;
    }
  }
  if (!dos::TakeMemory(kDescriptorMemory)) {
    Fail(kErrCreateNoMemory);
    return;
  }
  StoreDescriptor* s = NewDescriptor();
  NameFiles(s, parts);

  // A coordination file left by the old store would be replayed into the
  // new one, or tell other nodes about pages that no longer exist.
  Quietly([&] { DeleteFile(s->coordFile); });

  if (!TakeFor(s, static_cast<size_t>(keyCount + 1) * kCreateKeyMemory)) {
    ReleaseDescriptor(s);
    Fail(kErrCreateNoKeyMemory);
    return;
  }
  if (!CreateFile(s->dataFile)) {
    int16_t error = StoreError;
    ReleaseDescriptor(s);
    Fail(error);
    return;
  }
  MapIntoMemory(s->dataFile);
  if (keyCount > 0) {
    if (!CreateFile(s->indexFile)) {
      AbandonCreate(s, StoreError);
      return;
    }
    MapIntoMemory(s->indexFile);
  } else {
    Quietly([&] { DeleteFile(s->indexFile); });
  }

  s->keyCount = static_cast<int8_t>(keyCount);
  s->keys.resize(keyCount + 1);
  KeyDescriptor& data = s->keys[0];
  data.firstFree = -1;
  data.unitSize = recordLength;
  data.headerDirty = true;
  data.reusedLast = true;
  data.spare.fill(NewSpaceFill);
  s->openFlagWritten = true;

  // Record 0: NewSpaceFill with the open flag set; the header fields follow
  // at the close.
  const uint8_t one = 1;
  if (!FillFile(s->dataFile, 0, recordLength) ||
      !WriteExact(s->dataFile, kHdrOpenFlag, 1, &one)) {
    AbandonCreate(s, StoreError);
    return;
  }

  LayOutKeys(s, keyCount, keys);
  if (keyCount > 0 && !FillFile(s->indexFile, 0, s->rowSize)) {
    AbandonCreate(s, StoreError);
    return;
  }
  EnterStore(s);
  store = s;
}

// ---------------------------------------------------------------------------
// Open

void OpenFileSet(StoreHandle& store, const std::string& name, uint8_t mode,
                 int32_t recordLength) {
  SetOk();
  if (IsOpenStore(store)) {
    Fail(kErrAlreadyOpen);
    return;
  }
  StoreName parts = SplitStoreName(name);
  if (!dos::TakeMemory(kDescriptorMemory)) {
    Fail(kErrOpenNoMemory);
    return;
  }
  StoreDescriptor* s = NewDescriptor();
  NameFiles(s, parts);
  if (!OpenFile(s->dataFile, mode)) {
    int16_t error = StoreError;
    ReleaseDescriptor(s);
    Fail(error);
    return;
  }
  MapIntoMemory(s->dataFile);
  KeyDescriptor data;
  uint8_t keyCount = 0, openFlag = 0;
  if (!ReadDataHeader(s, &data, &keyCount, &openFlag)) {
    AbandonOpen(s, StoreError);
    return;
  }
  if (keyCount > kMaxKeys) {
    AbandonOpen(s, kErrTooManyKeys);
    return;
  }
  // The record length sizes every record transfer: one that is not the
  // caller's layout would read and write past the caller's buffers, and one
  // that no store can have is a damaged header.  Refused like a key's page
  // size that fits no key length.
  bool lengthFits = recordLength == kAnyRecordLength
                        ? data.unitSize >= kMinRecordLength && data.unitSize <= kMaxRecordLength
                        : data.unitSize == recordLength;
  if (!lengthFits) {
    AbandonOpen(s, kErrBadPageSize);
    return;
  }
  if (!TakeFor(s, static_cast<size_t>(keyCount + 1) * kOpenKeyMemory)) {
    AbandonOpen(s, kErrOpenNoKeyMemory);
    return;
  }
  if (keyCount > 0 && !OpenFile(s->indexFile, mode)) {
    AbandonOpen(s, kErrOpenRefused);
    return;
  }
  if (keyCount > 0) MapIntoMemory(s->indexFile);
  s->keyCount = static_cast<int8_t>(keyCount);
  s->keys.resize(keyCount + 1);
  s->keys[0] = data;
  for (int k = 1; k <= keyCount; ++k) {
    KeyDescriptor& d = s->keys[k];
    d.slotOffset = s->rowSize;
    if (!ReadKeyHeader(s, k)) {
      AbandonOpen(s, StoreError);
      return;
    }
    d.keyLength = static_cast<uint8_t>(KeyLengthOfPageSize(d.unitSize));
    if (d.keyLength == 0) {
      AbandonOpen(s, kErrBadPageSize);
      return;
    }
    s->rowSize += d.unitSize;
    s->rowCount = std::max(s->rowCount, d.allocated);
  }
  // The store was changed and never closed: its index cannot be trusted
  // until it is rebuilt.
  if (openFlag != 0) {
    AbandonOpen(s, kErrOpenRefused);
    return;
  }
  s->openFlagWritten = false;
  EnterStore(s);
  store = s;
}

void CheckRecordLength(const std::string& name, int32_t recordLength) {
  SetOk();
  FileEntry data;
  NameFile(data, ForceExtension(SplitStoreName(name).dataBase, "DAT"));
  if (!OpenFile(data, 0)) return;
  uint8_t bytes[kHeaderSize];
  const bool read = ReadExact(data, 0, kHeaderSize, bytes);
  const int16_t error = StoreError;
  Quietly([&] { CloseFile(data); });
  if (!read) {
    Fail(error);
    return;
  }
  if (bbs::GetI32(bytes + kHdrUnitSize) != recordLength) Fail(kErrBadPageSize);
}

void OpenStore(StoreHandle& store, const std::string& name, int32_t recordLength) {
  OpenFileSet(store, name, 2, recordLength);
  if (!StoreOk) return;
  StoreDescriptor* s = store;
  if (!OpenFile(s->coordFile, 2)) {
    if (StoreError == kErrFileNotFound) {
      SetOk();
      return;
    }
    int16_t error = StoreError;
    CloseStore(store);
    Fail(error);
    return;
  }
  // A coordination file left behind may hold the journal of a change that
  // never finished; undo it before the store is used.
  if (!ReplayJournal(s)) {
    int16_t error = StoreError;
    Quietly([&] { CloseFile(s->coordFile); });
    CloseStore(store);
    Fail(error);
    return;
  }
  if (!CloseFile(s->coordFile) || !DeleteFile(s->coordFile)) {
    int16_t error = StoreError;
    CloseStore(store);
    Fail(error);
    return;
  }
  SetOk();
}

// ---------------------------------------------------------------------------
// Close

void CloseStore(StoreHandle& store) {
  SetOk();
  if (!IsOpenStore(store)) {
    Fail(kErrNotOpen);
    return;
  }
  StoreDescriptor* s = store;
  RemoveStore(s);
  bool ok = true;
  // With other nodes, changes reach the disk as they are made; what the
  // buffers hold is only a cache.
  bool sharedWithOthers = s->openedShared && MultiUser();
  if (!FlushRecordRun(s)) ok = false;
  if (sharedWithOthers) {
    DropPages(s, 0);
  } else if (!FlushStore(s)) {
    ok = false;
  }
  if (s->keyCount > 0 && s->indexFile.handle >= 0 &&
      (!CutGrowth(s->indexFile) || !CloseFile(s->indexFile))) {
    ok = false;
  }
  // A store whose rebuild stopped half-way lacks records or index entries:
  // its header says "not closed properly", so that the next open refuses it
  // and asks for a rebuild, which its save file can still give.
  if (!sharedWithOthers && !WriteDataHeader(s, ok && !s->unfinished ? 0 : 1)) ok = false;
  if (!CloseFile(s->dataFile)) ok = false;
  if (s->coordFile.handle >= 0 && !CloseFile(s->coordFile)) ok = false;
  ReleaseDescriptor(s);
  store = nullptr;
  if (ok) {
    SetOk();
  } else {
    Fail(kErrCloseFailed);
  }
}

}  // namespace store
