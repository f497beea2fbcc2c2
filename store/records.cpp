// Records of the data file and their free chain.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bbsdata/bytes.h"
#include "store/engine.h"

namespace store {

namespace {

// The run of appended records not yet written (see engine.h): records
// first .. first + count - 1 of its owner, back to back.
struct RecordRun {
  StoreDescriptor* owner = nullptr;
  int32_t first = 0;
  int32_t count = 0;
  std::vector<uint8_t> bytes;  // the capacity
  // The last record deleted, to see deletes that walk through the file.
  const StoreDescriptor* deletedIn = nullptr;
  int32_t deleted = 0;
};

// Never destroyed: stores still open are closed at exit, after static
// objects may be gone, and their held records are written then.
RecordRun& run = *new RecordRun;

// Record n of store s as held in the run, nullptr when it is not there.
uint8_t* InRun(const StoreDescriptor* s, int32_t n) {
  if (run.owner != s || n < run.first || n - run.first >= run.count) return nullptr;
  return run.bytes.data() + static_cast<size_t>(n - run.first) * s->keys[0].unitSize;
}

// A store whose appends may wait in the run: one this node has alone.
bool MayHoldBack(const StoreDescriptor* s) {
  return !s->openedShared && !MultiUser() && s->keys[0].unitSize > 0 &&
         run.bytes.size() >= 2 * static_cast<size_t>(s->keys[0].unitSize);
}

// Deletes that walk through the file record by record (a purge of the
// oldest records) change 4 bytes of each: the records ahead are read into
// the run, changed there and written back together.  True when record n
// is in the run now; false with StoreOk true when the records could not be
// read (the delete then writes its 4 bytes itself), false with the error
// set when the run held before could not be written.
bool TakeIntoRun(StoreDescriptor* s, int32_t n) {
  if (run.owner != nullptr && !FlushRecordRun(run.owner)) return false;
  const KeyDescriptor& d = s->keys[0];
  const int64_t fits = static_cast<int64_t>(run.bytes.size()) / d.unitSize;
  const int32_t count = static_cast<int32_t>(std::min<int64_t>(fits, static_cast<int64_t>(d.allocated) - n + 1));
  if (count < 1) return false;
  if (!ReadExact(s->dataFile, RecordOffset(s, n), count * d.unitSize, run.bytes.data())) {
    // Past the end of a short file, say: nothing held, nothing lost.
    SetOk();
    return false;
  }
  run.owner = s;
  run.first = n;
  run.count = count;
  return true;
}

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
  if (const uint8_t* held = InRun(s, d.firstFree)) {
    std::memcpy(link, held, sizeof link);
  } else if (!ReadExact(s->dataFile, RecordOffset(s, d.firstFree), 4, link)) {
    return false;
  }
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
  const size_t unit = static_cast<size_t>(d.unitSize);
  if (uint8_t* held = InRun(store, n)) {
    // A number from the free chain whose record has not been written yet.
    std::memcpy(held, buffer, unit);
    *recordNumber = n;
    return;
  }
  if (!d.reusedLast && MayHoldBack(store)) {
    if (run.owner != nullptr &&
        (run.owner != store || n != run.first + run.count ||
         (static_cast<size_t>(run.count) + 1) * unit > run.bytes.size()) &&
        !FlushRecordRun(run.owner)) {
      d.allocated -= 1;
      return;
    }
    if (run.owner == nullptr) {
      run.owner = store;
      run.first = n;
      run.count = 0;
    }
    std::memcpy(run.bytes.data() + static_cast<size_t>(run.count) * unit, buffer, unit);
    run.count += 1;
    MovedEnd(&store->dataEnd, RecordOffset(store, n) + d.unitSize, true);
    *recordNumber = n;
    return;
  }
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
  if (const uint8_t* held = InRun(store, recordNumber)) {
    std::memcpy(buffer, held, static_cast<size_t>(store->keys[0].unitSize));
    return;
  }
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
  const bool walking = run.deletedIn == store && recordNumber - 1 == run.deleted;
  run.deletedIn = store;
  run.deleted = recordNumber;
  uint8_t* held = InRun(store, recordNumber);
  if (held == nullptr && walking && MayHoldBack(store) && HandedOut(d, recordNumber) &&
      TakeIntoRun(store, recordNumber)) {
    held = InRun(store, recordNumber);
  }
  if (!StoreOk) return;
  if (held != nullptr) {
    std::memcpy(held, link, sizeof link);
  } else if (!WriteExact(store->dataFile, RecordOffset(store, recordNumber), 4, link)) {
    return;
  }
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

bool FlushRecordRun(StoreDescriptor* s) {
  if (s == nullptr || run.owner != s) return true;
  run.owner = nullptr;
  if (run.count == 0) return true;
  const int32_t count = run.count;
  run.count = 0;
  const int64_t at = RecordOffset(s, run.first);
  const int64_t length = static_cast<int64_t>(count) * s->keys[0].unitSize;
  bool written = WriteExact(s->dataFile, at, static_cast<int32_t>(length), run.bytes.data());
  MovedEnd(&s->dataEnd, at + length, written);
  // Index entries may point at the records that were lost: the store is to
  // be rebuilt.
  if (!written) s->unfinished = true;
  return written;
}

void DropRecordRun(StoreDescriptor* s) {
  if (run.deletedIn == s) run.deletedIn = nullptr;
  if (s == nullptr || run.owner != s) return;
  run.owner = nullptr;
  run.count = 0;
}

void SizeRecordRun(size_t bytes) {
  if (run.owner != nullptr) {
    // What the run holds belongs to a store still open: it goes to its file.
    int16_t error = StoreError;
    bool ok = StoreOk;
    FlushRecordRun(run.owner);
    StoreOk = ok;
    StoreError = error;
  }
  run.bytes.assign(bytes, 0);
  run.bytes.shrink_to_fit();
}

int32_t StoreRecordLength(StoreHandle store) {
  if (!IsOpenStore(store)) return 0;
  return store->keys[0].unitSize;
}

}  // namespace store
