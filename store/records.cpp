// Records of the data file and their free chain.
#include <algorithm>
#include <cstdint>

#include "bbsdata/bytes.h"
#include "store/engine.h"

namespace store {

namespace {

// A handle that refers to no store would make every step below read freed
// memory; it is refused as a close of such a handle is.
bool Usable(StoreHandle store) {
  if (store != nullptr) return true;
  return Fail(kErrNotOpen);
}

// Hands out a record number: the head of the free chain, else a new one at
// the end (which comes into being when it is written).
bool HandOutRecord(StoreDescriptor* s, int32_t* number) {
  KeyDescriptor& d = s->keys[0];
  if (d.firstFree == -1) {
    int64_t at = (static_cast<int64_t>(d.allocated) + 1) * d.unitSize;
    if (d.allocated >= 0 && !AppendsAtEnd(s->dataFile, &s->dataEnd, at)) return false;
    if (!NextUnit(&d)) return false;
    d.headerDirty = true;
    d.reusedLast = false;
    *number = d.allocated;
    return true;
  }
  // The chain comes from the file: a head that is not a record handed out
  // (the header record 0 above all) would have the caller's record written
  // over it.
  if (!HandedOut(d, d.firstFree)) return FailDamaged();
  int32_t freeCount = d.freeCount;
  if (!StepCounter(&freeCount, -1)) return false;
  uint8_t link[4];
  if (!ReadExact(s->dataFile, RecordOffset(s, d.firstFree), 4, link)) return false;
  d.headerDirty = true;
  *number = d.firstFree;
  d.firstFree = bbs::GetI32(link);
  d.reusedLast = true;
  d.freeCount = freeCount;
  return true;
}

}  // namespace

void AddRecord(StoreHandle store, int32_t* recordNumber, const uint8_t* buffer) {
  SetOk();
  if (!Usable(store) || !MarkChanged(store)) return;
  int32_t n = 0;
  if (!HandOutRecord(store, &n)) return;
  KeyDescriptor& d = store->keys[0];
  bool written = WriteExact(store->dataFile, RecordOffset(store, n), d.unitSize, buffer);
  MovedEnd(&store->dataEnd, RecordOffset(store, n) + d.unitSize, written);
  if (!written) {
    // A new number is taken back; one from the free chain stays lost until
    // the next rebuild.
    if (!d.reusedLast) d.allocated -= 1;
  }
  *recordNumber = n;
}

void GetRecord(StoreHandle store, int32_t recordNumber, uint8_t* buffer) {
  SetOk();
  if (!Usable(store)) return;
  ReadExact(store->dataFile, RecordOffset(store, recordNumber), store->keys[0].unitSize, buffer);
}

void DeleteRecord(StoreHandle store, int32_t recordNumber) {
  SetOk();
  if (!Usable(store) || !MarkChanged(store)) return;
  KeyDescriptor& d = store->keys[0];
  d.headerDirty = true;
  int32_t freeCount = d.freeCount;
  if (!StepCounter(&freeCount, 1)) return;
  uint8_t link[4];
  bbs::PutI32(link, d.firstFree);
  if (!WriteExact(store->dataFile, RecordOffset(store, recordNumber), 4, link)) return;
  d.firstFree = recordNumber;
  d.freeCount = freeCount;
}

int32_t UsedRecords(StoreHandle store) {
  SetOk();
  if (!Usable(store)) return 0;
  // Counters from a damaged header may lie anywhere; the difference is
  // kept within what a count can be.
  int64_t used = static_cast<int64_t>(store->keys[0].allocated) - store->keys[0].freeCount;
  return static_cast<int32_t>(std::clamp<int64_t>(used, 0, INT32_MAX));
}

int32_t StoreRecordLength(StoreHandle store) {
  if (!IsOpenStore(store)) return 0;
  return store->keys[0].unitSize;
}

}  // namespace store
