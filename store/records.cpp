// Records of the data file and their free chain.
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
  d.headerDirty = true;
  if (d.firstFree == -1) {
    d.reusedLast = false;
    d.allocated += 1;
    *number = d.allocated;
    return true;
  }
  uint8_t link[4];
  if (!ReadExact(s->dataFile, RecordOffset(s, d.firstFree), 4, link)) return false;
  *number = d.firstFree;
  d.firstFree = bbs::GetI32(link);
  d.reusedLast = true;
  d.freeCount -= 1;
  return true;
}

}  // namespace

void AddRecord(StoreHandle store, int32_t* recordNumber, const uint8_t* buffer) {
  SetOk();
  if (!Usable(store) || !MarkChanged(store)) return;
  int32_t n = 0;
  if (!HandOutRecord(store, &n)) return;
  KeyDescriptor& d = store->keys[0];
  if (!WriteExact(store->dataFile, RecordOffset(store, n), d.unitSize, buffer)) {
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
  uint8_t link[4];
  bbs::PutI32(link, d.firstFree);
  if (!WriteExact(store->dataFile, RecordOffset(store, recordNumber), 4, link)) return;
  d.firstFree = recordNumber;
  d.freeCount += 1;
}

int32_t UsedRecords(StoreHandle store) {
  SetOk();
  if (!Usable(store)) return 0;
  return store->keys[0].allocated - store->keys[0].freeCount;
}

}  // namespace store
