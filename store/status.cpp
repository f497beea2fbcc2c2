// Engine status, settings, start and stop, and the open-store list.
#include <cstdint>
#include <cstdlib>

#include "dos/dos.h"
#include "store/engine.h"

namespace store {

bool StoreOk = true;
int16_t StoreError = 0;

uint8_t NewSpaceFill = 0;
uint8_t SharedOpenMode = 0x42;
int16_t LockRetries = 2;
int32_t LockRetryDelay = 0;
int16_t NodeNumber = -1;

namespace {

StoreDescriptor* openStores = nullptr;  // in the order of opening
bool sharedMode = false;                // started with other nodes

void CloseAllAtExit() { CloseAllStores(); }

// Runs before the program's own code: every store still open when the
// program ends, for whatever reason it ends, is closed properly.
struct EngineInit {
  EngineInit() {
    // The DOS layer's state must outlive the exit handler: touching it here
    // makes sure it is set up before the handler is registered.
    dos::ClearIoFailure();
    std::atexit(CloseAllAtExit);
  }
};
EngineInit engineInit;

}  // namespace

void SetOk() {
  StoreOk = true;
  StoreError = kErrNone;
  dos::ClearIoFailure();
}

bool Fail(int16_t error) {
  StoreOk = false;
  StoreError = error;
  return false;
}

bool FailDamaged() { return Fail(kErrDos); }

bool StepCounter(int32_t* counter, int delta) {
  int64_t next = static_cast<int64_t>(*counter) + delta;
  if (next > INT32_MAX || next < INT32_MIN) return FailDamaged();
  *counter = static_cast<int32_t>(next);
  return true;
}

bool NextUnit(KeyDescriptor* d) {
  // A negative count would hand out the header (record 0, row 0) next.
  if (d->allocated < 0) return FailDamaged();
  return StepCounter(&d->allocated, 1);
}

bool AppendsAtEnd(FileEntry& file, int64_t* end, int64_t offset) {
  if (MultiUser()) return true;
  if (*end < 0) {
    int32_t size = 0;
    if (!SeekFileEnd(file, &size)) return false;
    *end = size;
  }
  if (offset > *end) return FailDamaged();
  return true;
}

void MovedEnd(int64_t* end, int64_t to, bool ok) {
  if (!ok) {
    *end = -1;
  } else if (*end >= 0 && to > *end) {
    *end = to;
  }
}

bool MultiUser() { return sharedMode; }
int MaxNodes() { return sharedMode ? 10 : 0; }
int OwnNode() { return sharedMode ? NodeNumber : 0; }

void StartEngine(bool shared) {
  SetOk();
  if (shared && (NodeNumber < 1 || NodeNumber > 10)) {
    Fail(kErrNodeNumber);
    return;
  }
  // On the host the device-error hook is the DOS layer's I/O failure flag,
  // which is always there; starting shared only switches the locking on.
  sharedMode = shared;
}

void StopEngine() { SetOk(); }

bool IsOpenStore(StoreDescriptor* store) {
  if (store == nullptr) return false;
  for (StoreDescriptor* s = openStores; s != nullptr; s = s->next) {
    if (s == store) return true;
  }
  return false;
}

void EnterStore(StoreDescriptor* store) {
  store->next = nullptr;
  StoreDescriptor** link = &openStores;
  while (*link != nullptr) link = &(*link)->next;
  *link = store;
}

void RemoveStore(StoreDescriptor* store) {
  for (StoreDescriptor** link = &openStores; *link != nullptr; link = &(*link)->next) {
    if (*link == store) {
      *link = store->next;
      store->next = nullptr;
      return;
    }
  }
}

void CloseAllStores() {
  SetOk();
  int16_t first = kErrNone;
  while (openStores != nullptr) {
    StoreHandle handle = openStores;
    if (handle->openedShared) {
      CloseSharedStore(handle);
    } else {
      CloseStore(handle);
    }
    if (!StoreOk && first == kErrNone) first = StoreError;
  }
  if (first != kErrNone) {
    Fail(first);
  } else {
    SetOk();
  }
}

}  // namespace store
