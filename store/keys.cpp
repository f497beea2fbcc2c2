// Key operations: B-trees of order 62 in the index pages.
//
// Every page but the root holds 31 to 62 items, all leaves are at the same
// depth, entries in inner pages are real entries.  Insertion first shifts
// entries into the one sibling next to a full page and splits only when that
// sibling is full as well; deletion borrows from a sibling or merges with it.
//
// The tree code works on at most three pages at a time (a page, its parent
// and one sibling), and takes every page it touches through LoadPage again
// after another page was loaded, so four buffers are always enough.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bbsdata/bytes.h"
#include "store/engine.h"

namespace store {

namespace {

// Deeper than any tree of order 62 can grow; a page chain that goes further
// comes from a damaged index and would otherwise never end.
constexpr int kMaxDepth = 32;

// The entry text of a caller's key text: cut to the key's length (and
// never past the longest key), the bytes after it zero.
ItemText MakeText(const std::string& text, int keyLength) {
  ItemText t;
  size_t length = std::min({text.size(), static_cast<size_t>(std::max(keyLength, 0)),
                            static_cast<size_t>(kMaxKeyLength)});
  t.length = static_cast<uint8_t>(length);
  std::memcpy(t.chars.data(), text.data(), length);
  return t;
}

std::string TextOf(const ItemText& t) {
  return std::string(reinterpret_cast<const char*>(t.chars.data()), t.length);
}

// The tree code works on pages in their stored form (layout.h): item i
// (1 to itemCount) of a page lies at 6 + (i - 1) * (L + 9).

int CountOf(const uint8_t* page) { return bbs::GetI16(page + kPageItemCount); }
void SetCount(uint8_t* page, int count) {
  bbs::PutI16(page + kPageItemCount, static_cast<int16_t>(count));
}
int32_t LeftChildOf(const uint8_t* page) { return bbs::GetI32(page + kPageLeftChild); }
void SetLeftChild(uint8_t* page, int32_t child) { bbs::PutI32(page + kPageLeftChild, child); }
int32_t RecordOf(const uint8_t* item) { return bbs::GetI32(item + kItemRecord); }
int32_t RightChildOf(const uint8_t* item) { return bbs::GetI32(item + kItemRightChild); }
void SetRightChild(uint8_t* item, int32_t child) { bbs::PutI32(item + kItemRightChild, child); }

uint8_t* ItemAt(uint8_t* page, int i, int32_t itemSize) {
  return page + kPageHeadSize + static_cast<ptrdiff_t>(i - 1) * itemSize;
}
const uint8_t* ItemAt(const uint8_t* page, int i, int32_t itemSize) {
  return page + kPageHeadSize + static_cast<ptrdiff_t>(i - 1) * itemSize;
}

// The text of a stored item (its length is within the key length: pages
// are cut so when they are read).
ItemText TextOfItem(const uint8_t* item, int keyLength) {
  ItemText t;
  t.length = item[kItemText];
  std::memcpy(t.chars.data(), item + kItemText + 1, static_cast<size_t>(keyLength));
  return t;
}

// Bytes p[0..7] as one number, the first byte highest.
inline uint64_t Word(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
  return w;
}

// Entry order: unsigned bytes, a prefix before a longer text; equal texts
// by record number when duplicates are allowed, else equal.  `item` is a
// stored item of a key of length keyLength.
inline int Compare(const ItemText& a, int32_t recordA, const uint8_t* item, int keyLength,
                   bool duplicates) {
  const uint8_t lengthB = item[kItemText];
  const uint8_t* b = item + kItemText + 1;
  const size_t n = std::min(a.length, lengthB);
  // Eight bytes at a time as one number; a last piece of fewer is read
  // whole as well where the key's room holds eight bytes, the bytes past
  // the common length shifted out.
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const uint64_t wordA = Word(a.chars.data() + i), wordB = Word(b + i);
    if (wordA != wordB) return wordA < wordB ? -1 : 1;
  }
  if (i < n) {
    if (i + 8 <= static_cast<size_t>(keyLength)) {
      const int drop = static_cast<int>(8 - (n - i)) * 8;
      const uint64_t wordA = Word(a.chars.data() + i) >> drop, wordB = Word(b + i) >> drop;
      if (wordA != wordB) return wordA < wordB ? -1 : 1;
    } else {
      for (; i < n; ++i) {
        if (a.chars[i] != b[i]) return a.chars[i] < b[i] ? -1 : 1;
      }
    }
  }
  if (a.length != lengthB) return a.length < lengthB ? -1 : 1;
  if (!duplicates) return 0;
  // The BBS compares by the sign of the 32-bit difference.
  const int32_t recordB = RecordOf(item);
  int32_t difference = static_cast<int32_t>(static_cast<uint32_t>(recordA) -
                                            static_cast<uint32_t>(recordB));
  return difference > 0 ? 1 : (difference < 0 ? -1 : 0);
}

bool SameText(const ItemText& a, const ItemText& b) {
  return a.length == b.length && std::equal(a.chars.begin(), a.chars.begin() + a.length,
                                            b.chars.begin());
}

struct Search {
  bool exact = false;
  int mid = 0;  // the matching item on an exact match
  int hi = 0;   // otherwise the entry lies between item hi and hi + 1
};

Search SearchPage(const uint8_t* page, int32_t itemSize, const ItemText& text, int32_t record,
                  bool duplicates) {
  Search r;
  const int keyLength = itemSize - kItemOverhead;
  int lo = 1, hi = CountOf(page);
  // Entries mostly come in their order (message numbers, one sender's
  // messages by record number): one comparison settles an entry past the
  // last item, where the search below ends as well.
  if (hi > 0 && Compare(text, record, ItemAt(page, hi, itemSize), keyLength, duplicates) > 0) {
    r.mid = hi;
    r.hi = hi;
    return r;
  }
  int mid = 0;
  while (lo <= hi) {
    mid = (lo + hi) / 2;
    int c = Compare(text, record, ItemAt(page, mid, itemSize), keyLength, duplicates);
    if (c <= 0) hi = mid - 1;
    if (c >= 0) lo = mid + 1;
  }
  r.exact = lo - hi > 1;
  r.mid = mid;
  r.hi = hi;
  return r;
}

int32_t ChildAt(const uint8_t* page, int position, int32_t itemSize) {
  return position == 0 ? LeftChildOf(page) : RightChildOf(ItemAt(page, position, itemSize));
}

// Room for the items of two neighbouring pages and the separator between
// them, in their order, while a redistribution, split or merge lays them
// out anew; entry j (from 0) at j * itemSize.  Static: no operation of the
// engine runs inside another.
uint8_t sequence[(2 * kMaxItems + 2) * kLongestItem];

// State of one AddKey or DeleteKey.
struct Op {
  StoreDescriptor* s = nullptr;
  int key = 0;
  KeyDescriptor* d = nullptr;
  int32_t itemSize = 0;
  ItemText text;
  int32_t record = 0;
  bool found = true;    // add: the entry was not there; delete: it was
  bool carry = false;   // add: an item waits to go into the parent
  uint8_t carried[kLongestItem] = {};
  int level = 0;
};

uint8_t* Entry(const Op& op, size_t j) { return sequence + j * static_cast<size_t>(op.itemSize); }

// Copies the items of a page to the sequence from entry `at` on.
void Gather(const Op& op, const uint8_t* page, size_t at) {
  const int count = std::max(CountOf(page), 0);
  std::memcpy(Entry(op, at), ItemAt(page, 1, op.itemSize),
              static_cast<size_t>(count) * static_cast<size_t>(op.itemSize));
}

PageBuffer* Load(Op& op, int32_t page) { return LoadPage(op.s, op.key, page); }

// Stores a page's new contents, `count` items from the sequence's entry
// `from` on, and marks it dirty.
bool StorePage(Op& op, int32_t page, int32_t leftChild, size_t from, size_t count) {
  if (count > static_cast<size_t>(kMaxItems)) return Fail(kErrDos);
  PageBuffer* b = Load(op, page);
  if (b == nullptr) return false;
  SetCount(b->bytes.data(), static_cast<int>(count));
  SetLeftChild(b->bytes.data(), leftChild);
  std::memcpy(ItemAt(b->bytes.data(), 1, op.itemSize), Entry(op, from),
              count * static_cast<size_t>(op.itemSize));
  MarkDirty(b);
  return true;
}

bool StoreSeparator(Op& op, int32_t parent, int index, const uint8_t* item) {
  PageBuffer* b = Load(op, parent);
  if (b == nullptr) return false;
  std::memcpy(ItemAt(b->bytes.data(), index, op.itemSize), item, static_cast<size_t>(op.itemSize));
  MarkDirty(b);
  return true;
}

// Cuts the sequence left page, separator, right page anew: the left page
// keeps leftKeep entries, the next one becomes the separator in the parent
// (at separatorIndex), the rest go to the right page.  The items of the
// two pages as they are to be distributed wait in `sequence`: the left
// page's before entry leftCount, the right page's after it, `total`
// entries with the separator's.
bool Redistribute(Op& op, int32_t parent, int separatorIndex, int32_t leftPage,
                  int32_t leftLeftChild, size_t leftCount, int32_t rightPage,
                  int32_t rightLeftChild, size_t total, size_t leftKeep) {
  PageBuffer* q = Load(op, parent);
  if (q == nullptr) return false;
  uint8_t* separator = Entry(op, leftCount);
  std::memcpy(separator, ItemAt(q->bytes.data(), separatorIndex, op.itemSize),
              static_cast<size_t>(op.itemSize));
  SetRightChild(separator, rightLeftChild);
  if (leftKeep >= total) return Fail(kErrDos);
  uint8_t up[kLongestItem];
  std::memcpy(up, Entry(op, leftKeep), static_cast<size_t>(op.itemSize));
  int32_t newRightLeftChild = RightChildOf(up);
  SetRightChild(up, rightPage);
  return StorePage(op, leftPage, leftLeftChild, 0, leftKeep) &&
         StorePage(op, rightPage, newRightLeftChild, leftKeep + 1, total - leftKeep - 1) &&
         StoreSeparator(op, parent, separatorIndex, up);
}

// The one sibling a child at position c of the parent is paired with: the
// right one when there is one, else the left one.
struct Pair {
  int32_t sibling = 0;
  int separatorIndex = 0;
  bool childIsLeft = true;
};

Pair SiblingOf(const uint8_t* parent, int c, int32_t itemSize) {
  Pair p;
  if (c < CountOf(parent)) {
    p.sibling = RightChildOf(ItemAt(parent, c + 1, itemSize));
    p.separatorIndex = c + 1;
    p.childIsLeft = true;
  } else {
    p.sibling = c == 1 ? LeftChildOf(parent) : RightChildOf(ItemAt(parent, c - 1, itemSize));
    p.separatorIndex = c;
    p.childIsLeft = false;
  }
  return p;
}

// ---------------------------------------------------------------------------
// Insertion

enum class Shift { kDone, kNoRoom, kFailed };

// The full page P with X after item h holds kMaxItems + 1 entries,
// numbered from 0 here: entry j is item j + 1 before X, item j after it.
const uint8_t* EntryWithX(const uint8_t* full, int h, const uint8_t* x, int j, int32_t itemSize) {
  return j < h ? ItemAt(full, j + 1, itemSize) : (j == h ? x : ItemAt(full, j, itemSize));
}

// Copies entries from .. to - 1 of P with X (as above) to dest, which may
// lie lower in P's own items than the entries it receives.  X is not in P.
void CopyWithX(const uint8_t* full, int h, const uint8_t* x, int from, int to, uint8_t* dest,
               int32_t itemSize) {
  const size_t size = static_cast<size_t>(itemSize);
  const int beforeEnd = std::min(to, h);
  if (from < beforeEnd) {
    std::memmove(dest, ItemAt(full, from + 1, itemSize),
                 static_cast<size_t>(beforeEnd - from) * size);
  }
  const int after = std::max(from, h + 1);
  if (after < to) {
    std::memmove(dest + static_cast<size_t>(after - from) * size, ItemAt(full, after, itemSize),
                 static_cast<size_t>(to - after) * size);
  }
  if (from <= h && h < to) std::memcpy(dest + static_cast<size_t>(h - from) * size, x, size);
}

// Makes room for one item after item h of a page holding `count` items
// and puts x there.
void InsertItem(uint8_t* page, int count, int h, const uint8_t* x, int32_t itemSize) {
  const size_t size = static_cast<size_t>(itemSize);
  uint8_t* at = ItemAt(page, h + 1, itemSize);
  std::memmove(at + size, at, static_cast<size_t>(count - h) * size);
  std::memcpy(at, x, size);
}

// Takes item m out of a page holding `count` items.
void RemoveItem(uint8_t* page, int count, int m, int32_t itemSize) {
  if (m >= count) return;
  uint8_t* at = ItemAt(page, m, itemSize);
  std::memmove(at, at + itemSize, static_cast<size_t>(count - m) * static_cast<size_t>(itemSize));
}

// P (child c of Q) is full and X goes in after item h: tries to move
// entries into P's sibling instead of splitting P.  The sequence of the
// two pages and their separator is cut anew where it lies: only the
// entries that change pages move, and the page that keeps its first
// entries keeps them in place.
Shift ShiftIntoSibling(Op& op, int32_t p, int h, const uint8_t* x, int32_t q, int c) {
  const int32_t itemSize = op.itemSize;
  const size_t size = static_cast<size_t>(itemSize);
  PageBuffer* qb = Load(op, q);
  if (qb == nullptr) return Shift::kFailed;
  if (CountOf(qb->bytes.data()) == 0) return Shift::kNoRoom;
  Pair pair = SiblingOf(qb->bytes.data(), c, itemSize);
  PageBuffer* sb = Load(op, pair.sibling);
  if (sb == nullptr) return Shift::kFailed;
  if (CountOf(sb->bytes.data()) >= kMaxItems) return Shift::kNoRoom;
  if (Load(op, p) == nullptr) return Shift::kFailed;
  // The parent, then the left and the right page and the parent again, as
  // a redistribution uses them: the pool's order of use stays that of
  // one.  The three pages are the most recently used now, so no buffer
  // goes in between.
  const int32_t leftPage = pair.childIsLeft ? p : pair.sibling;
  const int32_t rightPage = pair.childIsLeft ? pair.sibling : p;
  if (Load(op, q) == nullptr) return Shift::kFailed;
  PageBuffer* lb = Load(op, leftPage);
  if (lb == nullptr) return Shift::kFailed;
  PageBuffer* rb = Load(op, rightPage);
  if (rb == nullptr) return Shift::kFailed;
  qb = Load(op, q);
  if (qb == nullptr) return Shift::kFailed;
  uint8_t* parent = qb->bytes.data();
  uint8_t* left = lb->bytes.data();
  uint8_t* right = rb->bytes.data();
  const uint8_t* full = pair.childIsLeft ? left : right;
  const int n = pair.childIsLeft ? CountOf(right) : CountOf(left);  // the sibling's
  // The separator comes down over the right page's first child.
  uint8_t separator[kLongestItem];
  std::memcpy(separator, ItemAt(parent, pair.separatorIndex, itemSize), size);
  SetRightChild(separator, LeftChildOf(right));
  uint8_t up[kLongestItem];
  if (pair.childIsLeft) {
    // P keeps the larger half of the n + 63 entries besides the separator;
    // its last m entries with X go ahead of the separator and the sibling's.
    const int keep = (n + 64) / 2;
    const int m = kMaxItems - keep;
    std::memcpy(up, EntryWithX(full, h, x, keep, itemSize), size);
    std::memmove(ItemAt(right, m + 2, itemSize), ItemAt(right, 1, itemSize),
                 static_cast<size_t>(n) * size);
    CopyWithX(full, h, x, keep + 1, kMaxItems + 1, ItemAt(right, 1, itemSize), itemSize);
    std::memcpy(ItemAt(right, m + 1, itemSize), separator, size);
    SetCount(right, n + m + 1);
    if (h < keep) InsertItem(left, keep - 1, h, x, itemSize);
    SetCount(left, keep);
  } else {
    // The sibling gets the smaller half: its own, the separator and P's
    // first k entries with X.
    const int gets = (n + 63) / 2;
    const int k = gets - n - 1;
    std::memcpy(ItemAt(left, n + 1, itemSize), separator, size);
    CopyWithX(full, h, x, 0, k, ItemAt(left, n + 2, itemSize), itemSize);
    SetCount(left, gets);
    std::memcpy(up, EntryWithX(full, h, x, k, itemSize), size);
    CopyWithX(full, h, x, k + 1, kMaxItems + 1, ItemAt(right, 1, itemSize), itemSize);
    SetCount(right, kMaxItems - k);
  }
  SetLeftChild(right, RightChildOf(up));
  SetRightChild(up, rightPage);
  std::memcpy(ItemAt(parent, pair.separatorIndex, itemSize), up, size);
  MarkDirty(lb);
  MarkDirty(rb);
  MarkDirty(qb);
  return Shift::kDone;
}

// Puts the carried item into page P after item h; P is child c of Q (Q is
// 0 for the root).
bool PutItem(Op& op, int32_t p, int h, int32_t q, int c) {
  const int32_t itemSize = op.itemSize;
  const size_t size = static_cast<size_t>(itemSize);
  PageBuffer* pb = Load(op, p);
  if (pb == nullptr) return false;
  uint8_t x[kLongestItem];
  std::memcpy(x, op.carried, size);
  const int count = CountOf(pb->bytes.data());
  if (count < kMaxItems) {
    InsertItem(pb->bytes.data(), count, h, x, itemSize);
    SetCount(pb->bytes.data(), count + 1);
    MarkDirty(pb);
    op.carry = false;
    return true;
  }
  if (q != 0) {
    Shift shift = ShiftIntoSibling(op, p, h, x, q, c);
    if (shift == Shift::kFailed) return false;
    if (shift == Shift::kDone) {
      op.carry = false;
      return true;
    }
    if (Load(op, p) == nullptr) return false;
  }
  // Split: of the 63 entries the first 31 stay, the 32nd goes up, the rest
  // move to a new page.  The new page, then P twice, as a split uses them.
  PageBuffer* nb = NewPage(op.s, op.key);
  if (nb == nullptr) return false;
  const int32_t n = nb->page;
  nb = Load(op, n);
  if (nb == nullptr || Load(op, p) == nullptr) return false;
  pb = Load(op, p);
  if (pb == nullptr) return false;
  uint8_t* full = pb->bytes.data();
  uint8_t median[kLongestItem];
  std::memcpy(median, EntryWithX(full, h, x, kMinItems, itemSize), size);
  CopyWithX(full, h, x, kMinItems + 1, kMaxItems + 1, ItemAt(nb->bytes.data(), 1, itemSize),
            itemSize);
  SetCount(nb->bytes.data(), kMaxItems - kMinItems);
  SetLeftChild(nb->bytes.data(), RightChildOf(median));
  if (h < kMinItems) InsertItem(full, kMinItems - 1, h, x, itemSize);
  SetCount(full, kMinItems);
  MarkDirty(nb);
  MarkDirty(pb);
  SetRightChild(median, n);
  std::memcpy(op.carried, median, size);
  op.carry = true;
  return true;
}

// Inserts below page P (child c of Q).
bool Insert(Op& op, int32_t p, int32_t q, int c) {
  if (p == 0) {
    std::memset(op.carried, 0, sizeof op.carried);
    bbs::PutI32(op.carried + kItemRecord, op.record);
    op.carried[kItemText] = op.text.length;
    std::memcpy(op.carried + kItemText + 1, op.text.chars.data(),
                static_cast<size_t>(op.d->keyLength));
    op.carry = true;
    return true;
  }
  if (++op.level > kMaxDepth) return Fail(kErrDos);
  PageBuffer* pb = Load(op, p);
  if (pb == nullptr) return false;
  Search found = SearchPage(pb->bytes.data(), op.itemSize, op.text, op.record, op.d->duplicates);
  if (found.exact) {
    op.found = false;
    op.carry = false;
    return true;
  }
  int32_t child = ChildAt(pb->bytes.data(), found.hi, op.itemSize);
  if (!Insert(op, child, p, found.hi)) return false;
  if (op.carry) return PutItem(op, p, found.hi, q, c);
  return true;
}

// ---------------------------------------------------------------------------
// Deletion

// Child C at position c of P has fallen below 31 items: borrow from its
// sibling, or merge with it when the sibling has none to spare.
bool Repair(Op& op, int32_t p, int c, bool* underflow) {
  const int32_t itemSize = op.itemSize;
  *underflow = false;
  PageBuffer* pb = Load(op, p);
  if (pb == nullptr) return false;
  const uint8_t* parent = pb->bytes.data();
  if (CountOf(parent) == 0) return Fail(kErrDos);
  const int32_t cPage = ChildAt(parent, c, itemSize);
  const Pair pair = SiblingOf(parent, c, itemSize);
  // What the rest needs of the parent, before other pages come in.
  uint8_t parentSeparator[kLongestItem];
  std::memcpy(parentSeparator, ItemAt(parent, pair.separatorIndex, itemSize),
              static_cast<size_t>(itemSize));
  PageBuffer* cb = Load(op, cPage);
  if (cb == nullptr) return false;
  const int cCount = CountOf(cb->bytes.data());
  const int32_t cLeftChild = LeftChildOf(cb->bytes.data());
  PageBuffer* sb = Load(op, pair.sibling);
  if (sb == nullptr) return false;
  // The child and its sibling as they are now (three pages are at hand;
  // a pool of four keeps them all).
  const uint8_t* child = cb->bytes.data();
  const uint8_t* sibling = sb->bytes.data();
  const size_t n = static_cast<size_t>(CountOf(sibling));

  const uint8_t* left = pair.childIsLeft ? child : sibling;
  const uint8_t* right = pair.childIsLeft ? sibling : child;
  const int32_t leftLeftChild = pair.childIsLeft ? cLeftChild : LeftChildOf(sibling);
  const int32_t rightLeftChild = pair.childIsLeft ? LeftChildOf(sibling) : cLeftChild;
  int32_t leftPage = pair.childIsLeft ? cPage : pair.sibling;
  int32_t rightPage = pair.childIsLeft ? pair.sibling : cPage;

  const size_t leftCount = static_cast<size_t>(std::max(CountOf(left), 0));
  const size_t total = leftCount + 1 + static_cast<size_t>(std::max(CountOf(right), 0));
  Gather(op, left, 0);
  Gather(op, right, leftCount + 1);
  if (n > static_cast<size_t>(kMinItems)) {
    size_t m = (n - 30) / 2;
    size_t leftKeep = pair.childIsLeft ? static_cast<size_t>(cCount) + m : n - m;
    return Redistribute(op, p, pair.separatorIndex, leftPage, leftLeftChild, leftCount,
                        rightPage, rightLeftChild, total, leftKeep);
  }
  // Merge: the left page takes the separator and the right page's items.
  uint8_t* separator = Entry(op, leftCount);
  std::memcpy(separator, parentSeparator, static_cast<size_t>(itemSize));
  SetRightChild(separator, rightLeftChild);
  if (!StorePage(op, leftPage, leftLeftChild, 0, total)) return false;
  pb = Load(op, p);
  if (pb == nullptr) return false;
  uint8_t* img = pb->bytes.data();
  const int count = CountOf(img);
  RemoveItem(img, count, pair.separatorIndex, itemSize);
  SetCount(img, count - 1);
  MarkDirty(pb);
  *underflow = count - 1 < kMinItems;
  PageBuffer* rb = Load(op, rightPage);
  if (rb == nullptr) return false;
  return FreePage(rb);
}

// Takes the last entry of the subtree at page P (its rightmost leaf) into
// `item`, repairing every page on the way back whose child fell short.
bool TakeLast(Op& op, int32_t p, uint8_t* item, bool* underflow) {
  if (++op.level > kMaxDepth) return Fail(kErrDos);
  PageBuffer* pb = Load(op, p);
  if (pb == nullptr) return false;
  uint8_t* img = pb->bytes.data();
  const int count = CountOf(img);
  if (LeftChildOf(img) == 0) {
    if (count == 0) return Fail(kErrDos);
    std::memcpy(item, ItemAt(img, count, op.itemSize), static_cast<size_t>(op.itemSize));
    SetCount(img, count - 1);
    MarkDirty(pb);
    *underflow = count - 1 < kMinItems;
    return true;
  }
  int position = count;
  bool childShort = false;
  if (!TakeLast(op, ChildAt(img, position, op.itemSize), item, &childShort)) return false;
  *underflow = false;
  if (childShort) return Repair(op, p, position, underflow);
  return true;
}

bool Remove(Op& op, int32_t p, bool* underflow) {
  *underflow = false;
  if (p == 0) {
    op.found = false;
    return true;
  }
  if (++op.level > kMaxDepth) return Fail(kErrDos);
  PageBuffer* pb = Load(op, p);
  if (pb == nullptr) return false;
  Search found = SearchPage(pb->bytes.data(), op.itemSize, op.text, op.record, op.d->duplicates);
  int32_t child = ChildAt(pb->bytes.data(), found.hi, op.itemSize);
  bool childShort = false;
  if (found.exact) {
    int m = found.mid;
    if (child == 0) {
      uint8_t* img = pb->bytes.data();
      const int count = CountOf(img);
      RemoveItem(img, count, m, op.itemSize);
      SetCount(img, count - 1);
      MarkDirty(pb);
      *underflow = count - 1 < kMinItems;
      return true;
    }
    // An inner entry gives way to its predecessor, the last entry of the
    // subtree to its left.
    uint8_t predecessor[kLongestItem];
    if (!TakeLast(op, child, predecessor, &childShort)) return false;
    pb = Load(op, p);
    if (pb == nullptr) return false;
    uint8_t* at = ItemAt(pb->bytes.data(), m, op.itemSize);
    SetRightChild(predecessor, RightChildOf(at));
    std::memcpy(at, predecessor, static_cast<size_t>(op.itemSize));
    MarkDirty(pb);
  } else {
    if (!Remove(op, child, &childShort)) return false;
    if (!op.found) return true;
  }
  if (childShort) return Repair(op, p, found.hi, underflow);
  return true;
}

// ---------------------------------------------------------------------------
// Positions

void SetPath(KeyDescriptor& d, int depth, int32_t page, int index) {
  if (static_cast<int>(d.path.size()) <= depth) d.path.resize(depth + 1);
  d.path[depth].page = page;
  d.path[depth].index = static_cast<int16_t>(index);
}

// Moves the key's position to the next entry.
bool Advance(StoreDescriptor* s, int key, int32_t* record, ItemText* text) {
  SetOk();
  KeyDescriptor& d = s->keys[key];
  d.positionValid = false;
  int32_t page;
  if (d.depth == 0) {
    page = d.root;
  } else {
    PageBuffer* b = LoadPage(s, key, d.path[d.depth].page);
    if (b == nullptr) return false;
    int index = std::min<int>(d.path[d.depth].index, CountOf(b->bytes.data()));
    page = ChildAt(b->bytes.data(), index, b->itemSize);
  }
  while (page != 0) {
    if (d.depth >= kMaxDepth) return Fail(kErrDos);
    d.depth += 1;
    SetPath(d, d.depth, page, 0);
    PageBuffer* b = LoadPage(s, key, page);
    if (b == nullptr) return false;
    page = LeftChildOf(b->bytes.data());
  }
  d.positionValid = true;
  if (d.depth == 0) return Fail(kErrNoNextEntry);
  PageBuffer* b = LoadPage(s, key, d.path[d.depth].page);
  if (b == nullptr) return false;
  while (d.depth > 1 && d.path[d.depth].index >= CountOf(b->bytes.data())) {
    d.depth -= 1;
    b = LoadPage(s, key, d.path[d.depth].page);
    if (b == nullptr) return false;
  }
  if (d.path[d.depth].index < CountOf(b->bytes.data())) {
    d.path[d.depth].index += 1;
    const uint8_t* item = ItemAt(b->bytes.data(), d.path[d.depth].index, b->itemSize);
    *record = RecordOf(item);
    *text = TextOfItem(item, d.keyLength);
    return true;
  }
  // Exhausted: the next advance starts again at the first entry.
  d.depth = 0;
  return Fail(kErrNoNextEntry);
}

bool CheckKey(StoreHandle store, int16_t keyNumber, int16_t error) {
  if (store == nullptr) return Fail(kErrNotOpen);
  if (keyNumber < 1 || keyNumber > store->keyCount) return Fail(error);
  return true;
}

// Sets up a change of key `keyNumber`: status, the key number's check, the
// open flag, and the operation's entry.  False when the change must not go
// on (the status says why).
bool StartKeyChange(Op& op, StoreHandle store, int16_t keyNumber, int32_t recordNumber,
                    const std::string& keyText, int16_t badKeyError, int entriesDelta) {
  SetOk();
  if (!CheckKey(store, keyNumber, badKeyError)) return false;
  // The entry count comes from the file; one that cannot take the change
  // is refused before the tree is touched.
  int32_t entries = store->keys[keyNumber].entries;
  if (!StepCounter(&entries, entriesDelta)) return false;
  if (!MarkChanged(store)) return false;
  op.s = store;
  op.key = keyNumber;
  op.d = &store->keys[keyNumber];
  op.d->positionValid = false;
  op.text = MakeText(keyText, op.d->keyLength);
  op.itemSize = ItemSize(op.d->keyLength);
  op.record = recordNumber;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Public operations

void AddKey(StoreHandle store, int16_t keyNumber, int32_t recordNumber,
            const std::string& keyText) {
  Op op;
  if (!StartKeyChange(op, store, keyNumber, recordNumber, keyText, kErrAddKeyNumber, 1)) {
    return;
  }
  if (!Insert(op, op.d->root, 0, 0)) return;
  if (op.carry) {
    // A new root: the first entry of an empty index, or a root split.
    PageBuffer* nb = NewPage(store, keyNumber);
    if (nb == nullptr) return;
    SetCount(nb->bytes.data(), 1);
    SetLeftChild(nb->bytes.data(), op.d->root);
    std::memcpy(ItemAt(nb->bytes.data(), 1, op.itemSize), op.carried,
                static_cast<size_t>(op.itemSize));
    MarkDirty(nb);
    op.d->root = nb->page;
    op.d->headerDirty = true;
  }
  if (!op.found) {
    Fail(kErrDuplicateKey);
    return;
  }
  op.d->entries += 1;
  op.d->headerDirty = true;
}

void DeleteKey(StoreHandle store, int16_t keyNumber, int32_t recordNumber,
               const std::string& keyText) {
  Op op;
  if (!StartKeyChange(op, store, keyNumber, recordNumber, keyText, kErrDeleteKeyNumber, -1)) {
    return;
  }
  bool underflow = false;
  if (!Remove(op, op.d->root, &underflow)) return;
  if (underflow) {
    // A root left without items gives way to its only child (or leaves the
    // index empty).
    PageBuffer* rb = LoadPage(store, keyNumber, op.d->root);
    if (rb == nullptr) return;
    if (CountOf(rb->bytes.data()) == 0) {
      op.d->root = LeftChildOf(rb->bytes.data());
      op.d->headerDirty = true;
      if (!FreePage(rb)) return;
    }
  }
  if (!op.found) {
    Fail(kErrNoSuchEntry);
    return;
  }
  op.d->entries -= 1;
  op.d->headerDirty = true;
}

void FindKey(StoreHandle store, int16_t keyNumber, int32_t* recordNumber,
             const std::string& keyText) {
  SetOk();
  if (!CheckKey(store, keyNumber, kErrFindKeyNumber)) return;
  *recordNumber = 0;
  KeyDescriptor& d = store->keys[keyNumber];
  d.positionValid = false;
  ItemText sought = MakeText(keyText, d.keyLength);
  d.depth = 0;
  int32_t page = d.root;
  bool found = false;
  while (page != 0 && !found) {
    if (d.depth >= kMaxDepth) {
      Fail(kErrDos);
      return;
    }
    d.depth += 1;
    PageBuffer* b = LoadPage(store, keyNumber, page);
    if (b == nullptr) {
      d.depth = 0;
      return;
    }
    // Record number 0 comes before every real entry, so with duplicates the
    // search stops just before the first entry with this text.
    const uint8_t* bytes = b->bytes.data();
    Search r = SearchPage(bytes, b->itemSize, sought, 0, d.duplicates);
    if (r.exact) {
      *recordNumber = RecordOf(ItemAt(bytes, r.mid, b->itemSize));
      SetPath(d, d.depth, page, r.mid);
      found = true;
    } else {
      SetPath(d, d.depth, page, r.hi);
      page = ChildAt(bytes, r.hi, b->itemSize);
    }
  }
  if (!found) {
    while (d.depth > 0 && d.path[d.depth].index == 0) d.depth -= 1;
  }
  d.positionValid = true;
  if (!found && d.duplicates) {
    int32_t record = 0;
    ItemText next;
    if (Advance(store, keyNumber, &record, &next)) {
      if (SameText(next, sought)) {
        *recordNumber = record;
        found = true;
      }
    }
  }
  if (found) {
    SetOk();
    return;
  }
  if (StoreOk || StoreError == kErrNone || (StoreError >= 10200 && StoreError <= 10299)) {
    Fail(kErrKeyNotFound);
  }
}

void NextKey(StoreHandle store, int16_t keyNumber, int32_t* recordNumber,
             std::string* keyText) {
  SetOk();
  if (!CheckKey(store, keyNumber, kErrFindKeyNumber)) return;
  KeyDescriptor& d = store->keys[keyNumber];
  // A position spoilt by a change starts over at the first entry.
  if (!d.positionValid) d.depth = 0;
  ItemText text;
  if (Advance(store, keyNumber, recordNumber, &text)) *keyText = TextOf(text);
}

}  // namespace store
