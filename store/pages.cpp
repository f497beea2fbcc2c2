// Index pages: the page free chain, row growth and the page pool.
//
// The pool has two tiers.  The tree code works on the working buffers
// (PageBuffer, a ring in least-recently-used order, at most
// kWorkingBuffers of them), each with room for the longest page; the
// memory the pool was given beyond those holds pages packed tight, 6 +
// itemCount * (L + 9) bytes each, about a third of what the pool charges
// for a working buffer in the description store.  Both tiers keep a page
// in the form the index file stores it, so moving a page between them,
// or between a tier and the file, is one copy of its bytes.  A page read
// from the file enters both tiers; a buffer that leaves the ring unchanged
// just lets go of it, a changed one is copied into the packed tier (no
// system call).  Only a changed page that leaves the packed tier, or one
// too large for it, is written to the index file.  So the pool holds
// about three times as many pages in the same memory, and a page is
// written once when it finally leaves, not each time the tree code's small
// working set moves on.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "bbsdata/bytes.h"
#include "dos/dos.h"
#include "store/engine.h"

namespace store {

namespace {

PageBuffer* head = nullptr;  // least recently used; head->prev the most
int poolCount = 0;

// The owned buffers by store, key and page, so that finding a page costs
// the same whatever the size of the pool.  Chained through hashNext; a
// power of two of buckets, at least twice the buffers.  Never destroyed:
// stores still open are closed at exit, after static objects may be gone.
std::vector<PageBuffer*>& buckets = *new std::vector<PageBuffer*>;

size_t BucketOf(const StoreDescriptor* s, int key, int32_t page) {
  uint64_t h = reinterpret_cast<uintptr_t>(s) >> 4;
  h = h * 0x9E3779B97F4A7C15ULL + static_cast<uint64_t>(key);
  h = h * 0x9E3779B97F4A7C15ULL + static_cast<uint32_t>(page);
  return static_cast<size_t>((h ^ (h >> 29)) & (buckets.size() - 1));
}

void Enter(PageBuffer* b) {
  PageBuffer*& first = buckets[BucketOf(b->owner, b->key, b->page)];
  b->hashNext = first;
  first = b;
}

void Leave(PageBuffer* b) {
  if (b->owner == nullptr) return;
  PageBuffer** link = &buckets[BucketOf(b->owner, b->key, b->page)];
  while (*link != nullptr && *link != b) link = &(*link)->hashNext;
  if (*link == b) *link = b->hashNext;
  b->hashNext = nullptr;
}

PageBuffer* Cached(const StoreDescriptor* s, int key, int32_t page) {
  for (PageBuffer* b = buckets[BucketOf(s, key, page)]; b != nullptr; b = b->hashNext) {
    if (b->owner == s && b->key == key && b->page == page) return b;
  }
  return nullptr;
}

constexpr size_t kBufferMemory = kPageBufferMemory;

// Working buffers the pool sets up at most: the tree code needs four,
// the rest keep the upper levels of a tree at hand.  Memory beyond them
// goes to the packed tier.
constexpr int kWorkingBuffers = 64;

}  // namespace

// A page in its stored form.
struct PackedPage {
  StoreDescriptor* owner = nullptr;
  int16_t key = 0;
  int32_t page = 0;
  bool dirty = false;           // the index file does not hold these bytes yet
  uint32_t size = 0;            // bytes of the page
  // The page's bytes.  A page just read stays in its working buffer alone
  // (nullptr here) until the buffer lets go of it unchanged: most pages
  // read are changed at once, and their packed copy would only be thrown
  // away.
  uint8_t* bytes = nullptr;
  uint32_t capacity = 0;        // of the block at bytes
  PageBuffer* shadow = nullptr;  // the working buffer holding the page too
  PackedPage* prev = nullptr;    // least recently used first, from packedHead
  PackedPage* next = nullptr;
  PackedPage* hashNext = nullptr;
};

namespace {

// What the pool charges for one packed page besides its bytes (the entry
// and the heap's bookkeeping, as the pool has always counted them).  Fixed
// for the same reason as kPageBufferMemory.
constexpr size_t kPackedOverhead = 112;

size_t packedTaken = 0;   // taken from the memory budget for the tier
size_t packedBudget = 0;  // of them for pages (the rest is the bucket table)
size_t packedUsed = 0;    // of them in use
PackedPage* packedHead = nullptr;  // least recently used; ->prev the most
// Never destroyed, as the buckets above: stores still open are closed at
// exit, after static objects may be gone.
std::vector<PackedPage*>& packedBuckets = *new std::vector<PackedPage*>;

size_t CostOf(size_t bytes) { return kPackedOverhead + bytes; }

// Blocks of packed pages that left the tier, kept for the next ones: the
// tier takes in a page of about the size of the one it let go at nearly
// every step, and the heap's path for blocks of this size costs more than
// copying the page.  A block serves a page a little smaller than itself
// too, so that its waste stays small.
constexpr int kSpareBlocks = 4;
constexpr uint32_t kSpareSlack = 256;
struct SpareBlock {
  uint8_t* bytes = nullptr;
  uint32_t capacity = 0;
};
SpareBlock spareBlocks[kSpareBlocks];
int spareCount = 0;

void TakeBlock(PackedPage* e) {
  int best = -1;
  for (int i = 0; i < spareCount; ++i) {
    const uint32_t c = spareBlocks[i].capacity;
    if (c >= e->size && c <= e->size + kSpareSlack &&
        (best < 0 || c < spareBlocks[best].capacity)) {
      best = i;
    }
  }
  if (best < 0) {
    e->bytes = new uint8_t[e->size];
    e->capacity = e->size;
    return;
  }
  e->bytes = spareBlocks[best].bytes;
  e->capacity = spareBlocks[best].capacity;
  spareBlocks[best] = spareBlocks[--spareCount];
}

void GiveBlock(PackedPage* e) {
  if (e->bytes == nullptr) return;
  SpareBlock block{e->bytes, e->capacity};
  e->bytes = nullptr;
  if (spareCount < kSpareBlocks) {
    spareBlocks[spareCount++] = block;
    return;
  }
  // Full: the smallest block goes, which is the one least often of use.
  int smallest = 0;
  for (int i = 1; i < spareCount; ++i) {
    if (spareBlocks[i].capacity < spareBlocks[smallest].capacity) smallest = i;
  }
  if (spareBlocks[smallest].capacity < block.capacity) std::swap(spareBlocks[smallest], block);
  delete[] block.bytes;
}

// A few entries that left the tier, chained through hashNext, for the
// next pages that enter it.
constexpr int kSpareEntries = 8;
PackedPage* spareEntries = nullptr;
int spareEntryCount = 0;

void ReleaseSpares() {
  for (int i = 0; i < spareCount; ++i) delete[] spareBlocks[i].bytes;
  spareCount = 0;
  while (PackedPage* e = spareEntries) {
    spareEntries = e->hashNext;
    delete e;
  }
  spareEntryCount = 0;
}

// A packed page of `size` bytes, not in the tier yet; with bytes nullptr
// they stay in the working buffer that is to be its shadow.
PackedPage* NewPacked(StoreDescriptor* s, int key, int32_t page, const uint8_t* bytes,
                      size_t size, bool dirty) {
  PackedPage* e = spareEntries;
  if (e != nullptr) {
    spareEntries = e->hashNext;
    --spareEntryCount;
    *e = PackedPage();
  } else {
    e = new PackedPage;
  }
  e->owner = s;
  e->key = static_cast<int16_t>(key);
  e->page = page;
  e->dirty = dirty;
  e->size = static_cast<uint32_t>(size);
  if (bytes != nullptr) {
    TakeBlock(e);
    std::memcpy(e->bytes, bytes, size);
  }
  return e;
}

PackedPage*& PackedBucket(const StoreDescriptor* s, int key, int32_t page) {
  uint64_t h = reinterpret_cast<uintptr_t>(s) >> 4;
  h = h * 0x9E3779B97F4A7C15ULL + static_cast<uint64_t>(key);
  h = h * 0x9E3779B97F4A7C15ULL + static_cast<uint32_t>(page);
  return packedBuckets[static_cast<size_t>((h ^ (h >> 29)) & (packedBuckets.size() - 1))];
}

PackedPage* FindPacked(const StoreDescriptor* s, int key, int32_t page) {
  if (packedBuckets.empty()) return nullptr;
  for (PackedPage* e = PackedBucket(s, key, page); e != nullptr; e = e->hashNext) {
    if (e->owner == s && e->key == key && e->page == page) return e;
  }
  return nullptr;
}

void UnlinkPacked(PackedPage* e) {
  if (e->next == e) {
    packedHead = nullptr;
  } else {
    e->prev->next = e->next;
    e->next->prev = e->prev;
    if (packedHead == e) packedHead = e->next;
  }
}

void LinkPackedMostRecent(PackedPage* e) {
  if (packedHead == nullptr) {
    e->prev = e->next = e;
    packedHead = e;
  } else {
    e->next = packedHead;
    e->prev = packedHead->prev;
    packedHead->prev->next = e;
    packedHead->prev = e;
  }
}

void RemovePacked(PackedPage* e) {
  if (e->shadow != nullptr) e->shadow->packed = nullptr;
  PackedPage** link = &PackedBucket(e->owner, e->key, e->page);
  while (*link != nullptr && *link != e) link = &(*link)->hashNext;
  if (*link == e) *link = e->hashNext;
  UnlinkPacked(e);
  packedUsed -= CostOf(e->size);
  GiveBlock(e);
  if (spareEntryCount < kSpareEntries) {
    e->hashNext = spareEntries;
    spareEntries = e;
    ++spareEntryCount;
  } else {
    delete e;
  }
}

// Adds a page as the most recently used of the tier; the room is there.
void AddPacked(PackedPage* e) {
  PackedPage*& first = PackedBucket(e->owner, e->key, e->page);
  e->hashNext = first;
  first = e;
  LinkPackedMostRecent(e);
  packedUsed += CostOf(e->size);
}

bool WritePacked(PackedPage* e) {
  StoreDescriptor* s = e->owner;
  if (!WriteExact(s->indexFile, PageOffset(s, e->key, e->page),
                  static_cast<int32_t>(e->size),
                  e->bytes != nullptr ? e->bytes : e->shadow->bytes.data())) {
    return false;
  }
  e->dirty = false;
  return true;
}

// Makes room for `cost` bytes in the packed tier, writing the least
// recently used pages that leave it.  A failed write leaves that page
// dirty where it was.
bool MakeRoom(size_t cost) {
  while (packedHead != nullptr && packedUsed + cost > packedBudget) {
    PackedPage* e = packedHead;
    if (e->dirty && !WritePacked(e)) return false;
    RemovePacked(e);
  }
  return true;
}

// Bytes of the page in b as stored: its head and items.  The tree code
// keeps the count within 0 to 62; one outside would be stored cut to that.
size_t StoredSize(PageBuffer* b) {
  uint8_t* count = b->bytes.data() + kPageItemCount;
  const int n = std::clamp<int>(bbs::GetI16(count), 0, kMaxItems);
  bbs::PutI16(count, static_cast<int16_t>(n));
  return kPageHeadSize + static_cast<size_t>(n) * static_cast<size_t>(b->itemSize);
}

// Makes the page just read into b (the key's full page size) what a write
// of it would store: the item count within what the page holds, every
// text length within the key length.
void CutToStored(PageBuffer* b, int keyLength) {
  uint8_t* bytes = b->bytes.data();
  const int count = std::clamp<int>(bbs::GetI16(bytes + kPageItemCount), 0, kMaxItems);
  bbs::PutI16(bytes + kPageItemCount, static_cast<int16_t>(count));
  // Lengths past the key length come only from a damaged file: looked for
  // first, without a branch per item.
  const uint8_t* length = bytes + kPageHeadSize + kItemText;
  uint8_t longest = 0;
  for (int i = 0; i < count; ++i) longest = std::max(longest, length[i * b->itemSize]);
  if (longest <= keyLength) return;
  for (int i = 0; i < count; ++i) {
    uint8_t& l = bytes[kPageHeadSize + kItemText + i * b->itemSize];
    if (l > keyLength) l = static_cast<uint8_t>(keyLength);
  }
}

void Unlink(PageBuffer* b) {
  b->prev->next = b->next;
  b->next->prev = b->prev;
}

void InsertBeforeHead(PageBuffer* b) {
  b->next = head;
  b->prev = head->prev;
  head->prev->next = b;
  head->prev = b;
}

void MakeMostRecent(PageBuffer* b) {
  if (b == head->prev) return;
  if (b == head) {
    head = head->next;
    return;
  }
  Unlink(b);
  InsertBeforeHead(b);
}

// Moves every buffer that has an owner to the most recently used end, in
// ring order, so that free buffers are the first to be reused.
void FreeBuffersFirst() {
  std::array<PageBuffer*, kWorkingBuffers> owned;
  int count = 0;
  PageBuffer* b = head;
  for (int i = 0; i < poolCount; ++i, b = b->next) {
    if (b->owner != nullptr) owned[count++] = b;
  }
  for (int i = 0; i < count; ++i) MakeMostRecent(owned[i]);
}

void MakeFree(PageBuffer* b) {
  if (PackedPage* e = b->packed) {
    // The packed page keeps the bytes the buffer held for it.
    if (e->bytes == nullptr) {
      TakeBlock(e);
      std::memcpy(e->bytes, b->bytes.data(), e->size);
    }
    e->shadow = nullptr;
    b->packed = nullptr;
  }
  Leave(b);
  b->owner = nullptr;
  b->dirty = false;
}

bool WriteBack(PageBuffer* b) {
  StoreDescriptor* s = b->owner;
  const size_t size = StoredSize(b);
  if (!WriteExact(s->indexFile, PageOffset(s, b->key, b->page), static_cast<int32_t>(size),
                  b->bytes.data())) {
    return false;
  }
  b->dirty = false;
  return true;
}

// Moves the page of buffer b, which is leaving the ring, into the packed
// tier (unless it is there already); one that cannot fit there even alone
// is written back if dirty.
// The buffer is free afterwards.  On a failed write nothing has moved.
bool Stash(PageBuffer* b) {
  if (b->owner == nullptr) return true;
  if (b->packed != nullptr) {
    // Unchanged since it came: the packed tier has it already.
    MakeFree(b);
    return true;
  }
  const size_t size = StoredSize(b);
  const size_t cost = CostOf(size);
  if (cost > packedBudget) {
    if (b->dirty && !WriteBack(b)) return false;
    MakeFree(b);
    return true;
  }
  if (!MakeRoom(cost)) return false;
  AddPacked(NewPacked(b->owner, b->key, b->page, b->bytes.data(), size, b->dirty));
  MakeFree(b);
  return true;
}

bool NeedPool() {
  if (poolCount > 0) return true;
  return Fail(kErrTooFewBuffers);
}

// Hands out a page number of the key: the head of its free chain, else a new
// one; a new page past the last row adds a row to the file.
bool HandOutPage(StoreDescriptor* s, int key, int32_t* page) {
  KeyDescriptor& d = s->keys[key];
  if (d.firstFree == -1) {
    const int64_t rowAt = (static_cast<int64_t>(s->rowCount) + 1) * s->rowSize;
    if (d.allocated >= s->rowCount && s->rowCount >= 0 &&
        !AppendsAtEnd(s->indexFile, &s->indexEnd, rowAt)) {
      return false;
    }
    if (!NextUnit(&d)) return false;
    d.headerDirty = true;
    d.reusedLast = false;
    if (d.allocated > s->rowCount) {
      bool filled = FillFile(s->indexFile, rowAt, s->rowSize);
      MovedEnd(&s->indexEnd, rowAt + s->rowSize, filled);
      if (!filled) {
        d.allocated -= 1;
        return false;
      }
      s->rowCount += 1;
    }
    *page = d.allocated;
    return true;
  }
  // A chain head that is no page handed out (row 0 holds the key headers)
  // comes from a damaged file.
  if (!HandedOut(d, d.firstFree)) return FailDamaged();
  int32_t freeCount = d.freeCount;
  if (!StepCounter(&freeCount, -1)) return false;
  uint8_t link[4];
  if (!ReadExact(s->indexFile, PageOffset(s, key, d.firstFree), 4, link)) return false;
  d.headerDirty = true;
  *page = d.firstFree;
  d.firstFree = bbs::GetI32(link);
  d.reusedLast = true;
  d.freeCount = freeCount;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Pool

int16_t AllocatePageBuffers(int32_t reserve) {
  SetOk();
  // A pool that exists already is kept: replacing it would lose the pages
  // that open stores still hold in it.
  if (poolCount > 0) return static_cast<int16_t>(poolCount);
  // Working buffers get an eighth of what the pool may take (at least the
  // four the tree code needs): enough for the upper levels of a large
  // tree; pages are held three times as densely in the packed tier.
  const int64_t poolBytes = static_cast<int64_t>(dos::FreeMemory()) - std::max<int64_t>(reserve, 0);
  const size_t working = static_cast<size_t>(std::clamp<int64_t>(
      poolBytes / 8 / static_cast<int64_t>(kBufferMemory), 4, kWorkingBuffers));
  std::vector<PageBuffer*> buffers;
  while (buffers.size() < working && dos::LargestFreeBlock() >= kBufferMemory &&
         static_cast<int64_t>(dos::FreeMemory()) >=
             static_cast<int64_t>(reserve) + static_cast<int64_t>(kBufferMemory)) {
    if (!dos::TakeMemory(kBufferMemory)) break;
    buffers.push_back(new PageBuffer);
  }
  int16_t count = static_cast<int16_t>(buffers.size());
  if (buffers.size() < 4) {
    for (PageBuffer* b : buffers) delete b;
    dos::ReturnMemory(buffers.size() * kBufferMemory);
    Fail(kErrTooFewBuffers);
    return count;
  }
  for (size_t i = 0; i < buffers.size(); ++i) {
    buffers[i]->next = buffers[(i + 1) % buffers.size()];
    buffers[i]->prev = buffers[(i + buffers.size() - 1) % buffers.size()];
  }
  head = buffers[0];
  poolCount = count;
  size_t bucketCount = 1;
  while (bucketCount < buffers.size() * 2) bucketCount *= 2;
  buckets.assign(bucketCount, nullptr);

  // The rest of what may be taken holds packed pages and the run of
  // appended records.  It stops one working buffer short of the reserve,
  // where buffer by buffer the pool always stopped: callers that reserve
  // nothing still have room for their stores' descriptors.
  const int64_t rest = static_cast<int64_t>(dos::FreeMemory()) - std::max<int64_t>(reserve, 0) -
                       static_cast<int64_t>(kBufferMemory);
  if (rest > 0 && dos::TakeMemory(static_cast<size_t>(rest))) {
    packedTaken = static_cast<size_t>(rest);
    size_t run = std::min<size_t>(kRecordRunBytes, packedTaken / 8);
    SizeRecordRun(run);
    // A bucket for every 512 bytes: chains stay short even when the pages
    // are small.
    size_t packedBucketCount = 1;
    while (packedBucketCount * 512 < packedTaken - run) packedBucketCount *= 2;
    const size_t table = packedBucketCount * sizeof(PackedPage*);
    if (packedTaken - run > table) {
      packedBuckets.assign(packedBucketCount, nullptr);
      packedBudget = packedTaken - run - table;
    }
  }
  return count;
}

void ReleasePageBuffers() {
  SetOk();
  PageBuffer* b = head;
  for (int i = 0; i < poolCount; ++i) {
    PageBuffer* next = b->next;
    // A packed page must not point at a buffer that is gone when it is
    // let go below (a store may still be open: its changes are lost).
    if (b->packed != nullptr) b->packed->shadow = nullptr;
    delete b;
    b = next;
  }
  dos::ReturnMemory(static_cast<size_t>(poolCount) * kBufferMemory);
  head = nullptr;
  poolCount = 0;
  buckets.clear();
  while (packedHead != nullptr) RemovePacked(packedHead);
  ReleaseSpares();
  packedBuckets.clear();
  packedBuckets.shrink_to_fit();
  packedBudget = 0;
  packedUsed = 0;
  SizeRecordRun(0);
  dos::ReturnMemory(packedTaken);
  packedTaken = 0;
}

int PoolCount() { return poolCount; }

namespace {

bool Holds(const PageBuffer* b, const StoreDescriptor* s, int key, int32_t page) {
  return b->page == page && b->owner == s && b->key == key;
}

// LoadPage of a page that is not in the ring.
[[gnu::noinline]] PageBuffer* LoadMissing(StoreDescriptor* s, int key, int32_t page) {
  // Page numbers come from the file (roots, children): row 0 and rows
  // never handed out to the key are no pages of its tree.
  if (!HandedOut(s->keys[key], page)) {
    FailDamaged();
    return nullptr;
  }
  PageBuffer* b = head;
  if (!Stash(b)) return nullptr;
  const int keyLength = s->keys[key].keyLength;
  b->itemSize = ItemSize(keyLength);
  PackedPage* e = FindPacked(s, key, page);
  if (e != nullptr) {
    UnlinkPacked(e);
    LinkPackedMostRecent(e);
    std::memcpy(b->bytes.data(), e->bytes, e->size);
  } else {
    const int32_t size = s->keys[key].unitSize;
    const size_t fits = static_cast<size_t>(std::max(size, 0));
    // The open refuses a page size that fits no key length, so every page
    // fits a buffer.
    if (fits < static_cast<size_t>(kPageHeadSize) || fits > b->bytes.size()) {
      FailDamaged();
      return nullptr;
    }
    // Room for the page in the packed tier first, so that a failed write
    // of a page leaving it fails this load before anything changed.
    const size_t most = CostOf(fits);
    const bool keep = most <= packedBudget;
    if (keep && !MakeRoom(most)) return nullptr;
    if (!ReadExact(s->indexFile, PageOffset(s, key, page), size, b->bytes.data())) return nullptr;
    CutToStored(b, keyLength);
    if (keep) {
      // Only what a write of the page would store: head and items.
      e = NewPacked(s, key, page, nullptr, StoredSize(b), false);
      AddPacked(e);
    }
  }
  if (e != nullptr) {
    e->shadow = b;
    b->packed = e;
  }
  b->dirty = false;
  b->owner = s;
  b->key = static_cast<int16_t>(key);
  b->page = page;
  Enter(b);
  MakeMostRecent(b);
  return b;
}

}  // namespace

PageBuffer* LoadPage(StoreDescriptor* s, int key, int32_t page) {
  if (!NeedPool()) return nullptr;
  // The tree code works on three pages at most and takes them again and
  // again: the most recently used buffers are looked at first.
  PageBuffer* b = head->prev;
  if (Holds(b, s, key, page)) return b;
  for (int i = 1; i < 3 && i < poolCount; ++i) {
    b = b->prev;
    if (Holds(b, s, key, page)) {
      MakeMostRecent(b);
      return b;
    }
  }
  if (PageBuffer* cached = Cached(s, key, page)) {
    MakeMostRecent(cached);
    return cached;
  }
  return LoadMissing(s, key, page);
}

void GrowIndexAhead(StoreHandle store) {
  SetOk();
  if (!IsOpenStore(store)) {
    Fail(kErrNotOpen);
    return;
  }
  if (store->keyCount == 0 || store->openedShared || MultiUser()) return;
  if (store->indexFile.askedEnd >= 0) return;  // growing in steps already
  GrowInSteps(store->indexFile, (static_cast<int64_t>(store->rowCount) + 1) * store->rowSize);
}

PageBuffer* NewPage(StoreDescriptor* s, int key) {
  if (!NeedPool()) return nullptr;
  PageBuffer* b = head;
  if (!Stash(b)) return nullptr;
  int32_t page = 0;
  if (!HandOutPage(s, key, &page)) return nullptr;
  // Only the items up to the count are ever read or stored: the rest of
  // the buffer is left as it is, not cleared.
  bbs::PutI16(b->bytes.data() + kPageItemCount, 0);
  bbs::PutI32(b->bytes.data() + kPageLeftChild, 0);
  b->itemSize = ItemSize(s->keys[key].keyLength);
  b->owner = s;
  b->key = static_cast<int16_t>(key);
  b->page = page;
  b->dirty = false;
  Enter(b);
  MakeMostRecent(b);
  return b;
}

void MarkDirty(PageBuffer* b) {
  b->dirty = true;
  // The packed copy no longer holds the page; the buffer is the page now.
  if (b->packed != nullptr) RemovePacked(b->packed);
}

bool FreePage(PageBuffer* b) {
  StoreDescriptor* s = b->owner;
  // A copy left in the packed tier would one day be written over the link
  // of the free chain.
  if (b->packed != nullptr) RemovePacked(b->packed);
  KeyDescriptor& d = s->keys[b->key];
  d.headerDirty = true;
  uint8_t link[4];
  bbs::PutI32(link, d.firstFree);
  int32_t freeCount = d.freeCount;
  bool ok = StepCounter(&freeCount, 1) &&
            WriteExact(s->indexFile, PageOffset(s, b->key, b->page), 4, link);
  if (ok) {
    d.firstFree = b->page;
    d.freeCount = freeCount;
  }
  MakeFree(b);
  FreeBuffersFirst();
  return ok;
}

namespace {

// The packed pages of the store (of one key, or of all for key 0), in the
// order of their places in the index file.
std::vector<PackedPage*> PackedOf(const StoreDescriptor* s, int key) {
  std::vector<PackedPage*> pages;
  PackedPage* e = packedHead;
  for (size_t i = 0; e != nullptr && (i == 0 || e != packedHead); ++i, e = e->next) {
    if (e->owner == s && (key == 0 || e->key == key)) pages.push_back(e);
  }
  std::sort(pages.begin(), pages.end(), [](const PackedPage* a, const PackedPage* b) {
    return a->page != b->page ? a->page < b->page : a->key < b->key;
  });
  return pages;
}

}  // namespace

bool FlushStore(StoreDescriptor* s) {
  bool ok = true;
  PageBuffer* b = head;
  for (int i = 0; i < poolCount; ++i, b = b->next) {
    if (b->owner != s) continue;
    // After a failed write the rest of the store's pages are dropped: the
    // close marks the store as not closed properly, and no buffer may keep
    // pointing at a store that is going away.
    if (ok && b->dirty && !WriteBack(b)) ok = false;
    MakeFree(b);
  }
  if (poolCount > 0) FreeBuffersFirst();
  // In file order, so that the writes move through the file once.
  for (PackedPage* e : PackedOf(s, 0)) {
    if (ok && e->dirty && !WritePacked(e)) ok = false;
    RemovePacked(e);
  }
  if (!ok) return false;
  for (int k = 1; k <= s->keyCount; ++k) {
    KeyDescriptor& d = s->keys[k];
    if (!d.headerDirty) continue;
    d.headerDirty = false;
    if (!WriteKeyHeader(s, k)) return false;
  }
  return true;
}

void DropPages(StoreDescriptor* s, int key) {
  PageBuffer* b = head;
  for (int i = 0; i < poolCount; ++i, b = b->next) {
    if (b->owner == s && (key == 0 || b->key == key)) MakeFree(b);
  }
  if (poolCount > 0) FreeBuffersFirst();
  for (PackedPage* e : PackedOf(s, key)) RemovePacked(e);
}

}  // namespace store
