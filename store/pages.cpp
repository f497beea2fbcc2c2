// Index pages: packing, the page free chain, row growth and the page pool.
#include <algorithm>
#include <cstdint>
#include <cstring>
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
// power of two of buckets, at least twice the buffers.
std::vector<PageBuffer*> buckets;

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

constexpr size_t kBufferMemory = sizeof(PageBuffer);

int KeyLengthOf(const PageBuffer* b) { return b->owner->keys[b->key].keyLength; }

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
  std::vector<PageBuffer*> owned;
  PageBuffer* b = head;
  for (int i = 0; i < poolCount; ++i, b = b->next) {
    if (b->owner != nullptr) owned.push_back(b);
  }
  for (PageBuffer* o : owned) MakeMostRecent(o);
}

void MakeFree(PageBuffer* b) {
  Leave(b);
  b->owner = nullptr;
  b->dirty = false;
}

bool WriteBack(PageBuffer* b) {
  StoreDescriptor* s = b->owner;
  std::vector<uint8_t> bytes = PackPage(b->image, KeyLengthOf(b));
  if (!WriteExact(s->indexFile, PageOffset(s, b->key, b->page),
                  static_cast<int32_t>(bytes.size()), bytes.data())) {
    return false;
  }
  b->dirty = false;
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
// Packing

std::vector<uint8_t> PackPage(const PageImage& page, int keyLength) {
  int count = std::clamp<int>(page.itemCount, 0, kMaxItems);
  int32_t itemSize = ItemSize(keyLength);
  std::vector<uint8_t> bytes(kPageHeadSize + count * itemSize);
  bbs::PutI16(bytes.data() + kPageItemCount, static_cast<int16_t>(count));
  bbs::PutI32(bytes.data() + kPageLeftChild, page.leftChild);
  for (int i = 1; i <= count; ++i) {
    uint8_t* p = bytes.data() + kPageHeadSize + (i - 1) * itemSize;
    const PageItem& item = page.items[i];
    bbs::PutI32(p + kItemRecord, item.recordNumber);
    bbs::PutI32(p + kItemRightChild, item.rightChild);
    // The whole field, the bytes after the text's length included, so that
    // they travel with the entry as the BBS keeps them.
    p[kItemText] = std::min<uint8_t>(item.text.length, static_cast<uint8_t>(keyLength));
    std::memcpy(p + kItemText + 1, item.text.chars.data(), keyLength);
  }
  return bytes;
}

void UnpackPage(const uint8_t* bytes, size_t size, int keyLength, PageImage* page) {
  *page = PageImage();
  if (size < static_cast<size_t>(kPageHeadSize)) return;
  int32_t itemSize = ItemSize(keyLength);
  int fits = static_cast<int>((size - kPageHeadSize) / itemSize);
  int count = bbs::GetI16(bytes + kPageItemCount);
  page->itemCount = static_cast<int16_t>(std::clamp(count, 0, std::min(fits, kMaxItems)));
  page->leftChild = bbs::GetI32(bytes + kPageLeftChild);
  for (int i = 1; i <= page->itemCount; ++i) {
    const uint8_t* p = bytes + kPageHeadSize + (i - 1) * itemSize;
    PageItem& item = page->items[i];
    item.recordNumber = bbs::GetI32(p + kItemRecord);
    item.rightChild = bbs::GetI32(p + kItemRightChild);
    item.text.length = std::min<uint8_t>(p[kItemText], static_cast<uint8_t>(keyLength));
    std::memcpy(item.text.chars.data(), p + kItemText + 1, keyLength);
  }
}

// ---------------------------------------------------------------------------
// Pool

int16_t AllocatePageBuffers(int32_t reserve) {
  SetOk();
  // A pool that exists already is kept: replacing it would lose the pages
  // that open stores still hold in it.
  if (poolCount > 0) return static_cast<int16_t>(poolCount);
  std::vector<PageBuffer*> buffers;
  while (buffers.size() < 32767 && dos::LargestFreeBlock() >= kBufferMemory &&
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
  return count;
}

void ReleasePageBuffers() {
  SetOk();
  PageBuffer* b = head;
  for (int i = 0; i < poolCount; ++i) {
    PageBuffer* next = b->next;
    delete b;
    b = next;
  }
  dos::ReturnMemory(static_cast<size_t>(poolCount) * kBufferMemory);
  head = nullptr;
  poolCount = 0;
  buckets.clear();
}

int PoolCount() { return poolCount; }

PageBuffer* LoadPage(StoreDescriptor* s, int key, int32_t page) {
  if (!NeedPool()) return nullptr;
  if (PageBuffer* cached = Cached(s, key, page)) {
    MakeMostRecent(cached);
    return cached;
  }
  // Page numbers come from the file (roots, children): row 0 and rows
  // never handed out to the key are no pages of its tree.
  if (!HandedOut(s->keys[key], page)) {
    FailDamaged();
    return nullptr;
  }
  PageBuffer* b = head;
  if (b->dirty && !WriteBack(b)) return nullptr;
  MakeFree(b);
  int32_t size = s->keys[key].unitSize;
  std::vector<uint8_t> bytes(size);
  if (!ReadExact(s->indexFile, PageOffset(s, key, page), size, bytes.data())) {
    MakeFree(b);
    return nullptr;
  }
  UnpackPage(bytes.data(), bytes.size(), s->keys[key].keyLength, &b->image);
  b->owner = s;
  b->key = static_cast<int16_t>(key);
  b->page = page;
  b->dirty = false;
  Enter(b);
  MakeMostRecent(b);
  return b;
}

PageBuffer* NewPage(StoreDescriptor* s, int key) {
  if (!NeedPool()) return nullptr;
  PageBuffer* b = head;
  if (b->dirty && !WriteBack(b)) return nullptr;
  int32_t page = 0;
  if (!HandOutPage(s, key, &page)) return nullptr;
  MakeFree(b);
  b->image = PageImage();
  b->owner = s;
  b->key = static_cast<int16_t>(key);
  b->page = page;
  b->dirty = false;
  Enter(b);
  MakeMostRecent(b);
  return b;
}

void MarkDirty(PageBuffer* b) { b->dirty = true; }

bool FreePage(PageBuffer* b) {
  StoreDescriptor* s = b->owner;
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
}

}  // namespace store
