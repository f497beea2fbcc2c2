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

// Entry order: unsigned bytes, a prefix before a longer text; equal texts
// by record number when duplicates are allowed, else equal.
inline int Compare(const ItemText& a, int32_t recordA, const ItemText& b, int32_t recordB,
                   bool duplicates) {
  const size_t n = std::min(a.length, b.length);
  // Most texts differ in their first bytes: those are compared here, four
  // at a time as one number with the first byte highest, the rest of a
  // long common start by memcmp.
  size_t i = 0;
  if (n >= 4) {
    uint32_t wordA, wordB;
    std::memcpy(&wordA, a.chars.data(), 4);
    std::memcpy(&wordB, b.chars.data(), 4);
    if (wordA != wordB) {
      if constexpr (std::endian::native == std::endian::little) {
        wordA = __builtin_bswap32(wordA);
        wordB = __builtin_bswap32(wordB);
      }
      return wordA < wordB ? -1 : 1;
    }
    i = 4;
  } else {
    for (; i < n; ++i) {
      if (a.chars[i] != b.chars[i]) return a.chars[i] < b.chars[i] ? -1 : 1;
    }
  }
  if (i < n) {
    if (int c = std::memcmp(a.chars.data() + i, b.chars.data() + i, n - i); c != 0) {
      return c < 0 ? -1 : 1;
    }
  }
  if (a.length != b.length) return a.length < b.length ? -1 : 1;
  if (!duplicates) return 0;
  // The BBS compares by the sign of the 32-bit difference.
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

Search SearchPage(const PageImage& page, const ItemText& text, int32_t record, bool duplicates) {
  Search r;
  int lo = 1, hi = page.itemCount;
  // Entries mostly come in their order (message numbers, one sender's
  // messages by record number): one comparison settles an entry past the
  // last item, where the search below ends as well.
  if (hi > 0 && Compare(text, record, page.items[hi].text, page.items[hi].recordNumber,
                        duplicates) > 0) {
    r.mid = hi;
    r.hi = hi;
    return r;
  }
  int mid = 0;
  while (lo <= hi) {
    mid = (lo + hi) / 2;
    int c = Compare(text, record, page.items[mid].text, page.items[mid].recordNumber, duplicates);
    if (c <= 0) hi = mid - 1;
    if (c >= 0) lo = mid + 1;
  }
  r.exact = lo - hi > 1;
  r.mid = mid;
  r.hi = hi;
  return r;
}

int32_t ChildAt(const PageImage& page, int position) {
  return position == 0 ? page.leftChild : page.items[position].rightChild;
}

// Room for the items of two neighbouring pages and the separator between
// them, in their order, while a redistribution, split or merge lays them
// out anew.  Static: no operation of the engine runs inside another.
PageItem sequence[2 * kMaxItems + 2];

// Copies the items of a page to sequence[at...].
void Gather(const PageImage& page, size_t at) {
  std::memcpy(&sequence[at], &page.items[1],
              static_cast<size_t>(std::max<int16_t>(page.itemCount, 0)) * sizeof(PageItem));
}

// State of one AddKey or DeleteKey.
struct Op {
  StoreDescriptor* s = nullptr;
  int key = 0;
  KeyDescriptor* d = nullptr;
  ItemText text;
  int32_t record = 0;
  bool found = true;    // add: the entry was not there; delete: it was
  bool carry = false;   // add: an item waits to go into the parent
  PageItem carried;
  int level = 0;
};

PageBuffer* Load(Op& op, int32_t page) { return LoadPage(op.s, op.key, page); }

// Stores a page's new contents, `count` items from sequence[from], and
// marks it dirty.
bool StorePage(Op& op, int32_t page, int32_t leftChild, size_t from, size_t count) {
  if (count > static_cast<size_t>(kMaxItems)) return Fail(kErrDos);
  PageBuffer* b = Load(op, page);
  if (b == nullptr) return false;
  b->image.itemCount = static_cast<int16_t>(count);
  b->image.leftChild = leftChild;
  std::memcpy(&b->image.items[1], &sequence[from], count * sizeof(PageItem));
  MarkDirty(b);
  return true;
}

bool StoreSeparator(Op& op, int32_t parent, int index, const PageItem& item) {
  PageBuffer* b = Load(op, parent);
  if (b == nullptr) return false;
  b->image.items[index] = item;
  MarkDirty(b);
  return true;
}

// Cuts the sequence left page, separator, right page anew: the left page
// keeps leftKeep entries, the next one becomes the separator in the parent
// (at separatorIndex), the rest go to the right page.  The items of the
// two pages as they are to be distributed wait in `sequence`: the left
// page's before position leftCount, the right page's after it, `total`
// places with the separator's.
bool Redistribute(Op& op, int32_t parent, int separatorIndex, int32_t leftPage,
                  int32_t leftLeftChild, size_t leftCount, int32_t rightPage,
                  int32_t rightLeftChild, size_t total, size_t leftKeep) {
  PageBuffer* q = Load(op, parent);
  if (q == nullptr) return false;
  PageItem& separator = sequence[leftCount];
  separator = q->image.items[separatorIndex];
  separator.rightChild = rightLeftChild;
  if (leftKeep >= total) return Fail(kErrDos);
  PageItem up = sequence[leftKeep];
  int32_t newRightLeftChild = up.rightChild;
  up.rightChild = rightPage;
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

Pair SiblingOf(const PageImage& parent, int c) {
  Pair p;
  if (c < parent.itemCount) {
    p.sibling = parent.items[c + 1].rightChild;
    p.separatorIndex = c + 1;
    p.childIsLeft = true;
  } else {
    p.sibling = c == 1 ? parent.leftChild : parent.items[c - 1].rightChild;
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
PageItem EntryWithX(const PageImage& full, int h, const PageItem& x, int j) {
  return j < h ? full.items[j + 1] : (j == h ? x : full.items[j]);
}

// Copies entries from .. to - 1 of P with X (as above) to dest, which may
// lie lower in P's own items than the entries it receives.
void CopyWithX(const PageImage& full, int h, const PageItem& x, int from, int to,
               PageItem* dest) {
  const int beforeEnd = std::min(to, h);
  if (from < beforeEnd) {
    std::memmove(dest, &full.items[from + 1],
                 static_cast<size_t>(beforeEnd - from) * sizeof(PageItem));
  }
  const int after = std::max(from, h + 1);
  if (after < to) {
    std::memmove(dest + (after - from), &full.items[after],
                 static_cast<size_t>(to - after) * sizeof(PageItem));
  }
  if (from <= h && h < to) dest[h - from] = x;
}

// P (child c of Q) is full and X goes in after item h: tries to move
// entries into P's sibling instead of splitting P.  The sequence of the
// two pages and their separator is cut anew where it lies: only the
// entries that change pages move, and the page that keeps its first
// entries keeps them in place.
Shift ShiftIntoSibling(Op& op, int32_t p, int h, const PageItem& x, int32_t q, int c) {
  PageBuffer* qb = Load(op, q);
  if (qb == nullptr) return Shift::kFailed;
  if (qb->image.itemCount == 0) return Shift::kNoRoom;
  Pair pair = SiblingOf(qb->image, c);
  PageBuffer* sb = Load(op, pair.sibling);
  if (sb == nullptr) return Shift::kFailed;
  if (sb->image.itemCount >= kMaxItems) return Shift::kNoRoom;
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
  PageImage& parent = qb->image;
  PageImage& left = lb->image;
  PageImage& right = rb->image;
  PageImage& full = pair.childIsLeft ? left : right;
  const int n = pair.childIsLeft ? right.itemCount : left.itemCount;  // the sibling's
  // The separator comes down over the right page's first child.
  PageItem separator = parent.items[pair.separatorIndex];
  separator.rightChild = right.leftChild;
  PageItem up;
  if (pair.childIsLeft) {
    // P keeps the larger half of the n + 63 entries besides the separator;
    // its last m entries with X go ahead of the separator and the sibling's.
    const int keep = (n + 64) / 2;
    const int m = kMaxItems - keep;
    up = EntryWithX(full, h, x, keep);
    std::memmove(&right.items[m + 2], &right.items[1], static_cast<size_t>(n) * sizeof(PageItem));
    CopyWithX(full, h, x, keep + 1, kMaxItems + 1, &right.items[1]);
    right.items[m + 1] = separator;
    right.itemCount = static_cast<int16_t>(n + m + 1);
    if (h < keep) {
      std::memmove(&left.items[h + 2], &left.items[h + 1],
                   static_cast<size_t>(keep - 1 - h) * sizeof(PageItem));
      left.items[h + 1] = x;
    }
    left.itemCount = static_cast<int16_t>(keep);
  } else {
    // The sibling gets the smaller half: its own, the separator and P's
    // first k entries with X.
    const int gets = (n + 63) / 2;
    const int k = gets - n - 1;
    left.items[n + 1] = separator;
    CopyWithX(full, h, x, 0, k, &left.items[n + 2]);
    left.itemCount = static_cast<int16_t>(gets);
    up = EntryWithX(full, h, x, k);
    CopyWithX(full, h, x, k + 1, kMaxItems + 1, &right.items[1]);
    right.itemCount = static_cast<int16_t>(kMaxItems - k);
  }
  right.leftChild = up.rightChild;
  up.rightChild = rightPage;
  parent.items[pair.separatorIndex] = up;
  MarkDirty(lb);
  MarkDirty(rb);
  MarkDirty(qb);
  return Shift::kDone;
}

// Puts the carried item into page P after item h; P is child c of Q (Q is
// 0 for the root).
bool PutItem(Op& op, int32_t p, int h, int32_t q, int c) {
  PageBuffer* pb = Load(op, p);
  if (pb == nullptr) return false;
  PageItem x = op.carried;
  if (pb->image.itemCount < kMaxItems) {
    PageImage& img = pb->image;
    std::memmove(&img.items[h + 2], &img.items[h + 1],
                 static_cast<size_t>(img.itemCount - h) * sizeof(PageItem));
    img.items[h + 1] = x;
    img.itemCount += 1;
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
  PageImage& full = pb->image;
  PageItem median = EntryWithX(full, h, x, kMinItems);
  CopyWithX(full, h, x, kMinItems + 1, kMaxItems + 1, &nb->image.items[1]);
  nb->image.itemCount = static_cast<int16_t>(kMaxItems - kMinItems);
  nb->image.leftChild = median.rightChild;
  if (h < kMinItems) {
    std::memmove(&full.items[h + 2], &full.items[h + 1],
                 static_cast<size_t>(kMinItems - 1 - h) * sizeof(PageItem));
    full.items[h + 1] = x;
  }
  full.itemCount = kMinItems;
  MarkDirty(nb);
  MarkDirty(pb);
  median.rightChild = n;
  op.carried = median;
  op.carry = true;
  return true;
}

// Inserts below page P (child c of Q).
bool Insert(Op& op, int32_t p, int32_t q, int c) {
  if (p == 0) {
    op.carried = PageItem();
    op.carried.recordNumber = op.record;
    op.carried.text = op.text;
    op.carry = true;
    return true;
  }
  if (++op.level > kMaxDepth) return Fail(kErrDos);
  PageBuffer* pb = Load(op, p);
  if (pb == nullptr) return false;
  Search found = SearchPage(pb->image, op.text, op.record, op.d->duplicates);
  if (found.exact) {
    op.found = false;
    op.carry = false;
    return true;
  }
  int32_t child = ChildAt(pb->image, found.hi);
  if (!Insert(op, child, p, found.hi)) return false;
  if (op.carry) return PutItem(op, p, found.hi, q, c);
  return true;
}

// ---------------------------------------------------------------------------
// Deletion

// Child C at position c of P has fallen below 31 items: borrow from its
// sibling, or merge with it when the sibling has none to spare.
bool Repair(Op& op, int32_t p, int c, bool* underflow) {
  *underflow = false;
  PageBuffer* pb = Load(op, p);
  if (pb == nullptr) return false;
  PageImage parent = pb->image;
  if (parent.itemCount == 0) return Fail(kErrDos);
  int32_t cPage = ChildAt(parent, c);
  Pair pair = SiblingOf(parent, c);
  PageBuffer* cb = Load(op, cPage);
  if (cb == nullptr) return false;
  PageImage child = cb->image;
  PageBuffer* sb = Load(op, pair.sibling);
  if (sb == nullptr) return false;
  PageImage sibling = sb->image;
  size_t n = static_cast<size_t>(sibling.itemCount);
  size_t cCount = static_cast<size_t>(child.itemCount);

  const PageImage& left = pair.childIsLeft ? child : sibling;
  const PageImage& right = pair.childIsLeft ? sibling : child;
  int32_t leftPage = pair.childIsLeft ? cPage : pair.sibling;
  int32_t rightPage = pair.childIsLeft ? pair.sibling : cPage;

  const size_t leftCount = static_cast<size_t>(std::max<int16_t>(left.itemCount, 0));
  const size_t total = leftCount + 1 + static_cast<size_t>(std::max<int16_t>(right.itemCount, 0));
  Gather(left, 0);
  Gather(right, leftCount + 1);
  if (n > static_cast<size_t>(kMinItems)) {
    size_t m = (n - 30) / 2;
    size_t leftKeep = pair.childIsLeft ? cCount + m : n - m;
    return Redistribute(op, p, pair.separatorIndex, leftPage, left.leftChild, leftCount,
                        rightPage, right.leftChild, total, leftKeep);
  }
  // Merge: the left page takes the separator and the right page's items.
  PageItem& separator = sequence[leftCount];
  separator = parent.items[pair.separatorIndex];
  separator.rightChild = right.leftChild;
  if (!StorePage(op, leftPage, left.leftChild, 0, total)) return false;
  pb = Load(op, p);
  if (pb == nullptr) return false;
  PageImage& img = pb->image;
  for (int i = pair.separatorIndex; i < img.itemCount; ++i) img.items[i] = img.items[i + 1];
  img.itemCount -= 1;
  MarkDirty(pb);
  *underflow = img.itemCount < kMinItems;
  PageBuffer* rb = Load(op, rightPage);
  if (rb == nullptr) return false;
  return FreePage(rb);
}

// Takes the last entry of the subtree at page P (its rightmost leaf),
// repairing every page on the way back whose child fell short.
bool TakeLast(Op& op, int32_t p, PageItem* item, bool* underflow) {
  if (++op.level > kMaxDepth) return Fail(kErrDos);
  PageBuffer* pb = Load(op, p);
  if (pb == nullptr) return false;
  PageImage& img = pb->image;
  if (img.leftChild == 0) {
    if (img.itemCount == 0) return Fail(kErrDos);
    *item = img.items[img.itemCount];
    img.itemCount -= 1;
    MarkDirty(pb);
    *underflow = img.itemCount < kMinItems;
    return true;
  }
  int position = img.itemCount;
  bool childShort = false;
  if (!TakeLast(op, ChildAt(img, position), item, &childShort)) return false;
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
  Search found = SearchPage(pb->image, op.text, op.record, op.d->duplicates);
  int32_t child = ChildAt(pb->image, found.hi);
  bool childShort = false;
  if (found.exact) {
    int m = found.mid;
    if (child == 0) {
      PageImage& img = pb->image;
      for (int i = m; i < img.itemCount; ++i) img.items[i] = img.items[i + 1];
      img.itemCount -= 1;
      MarkDirty(pb);
      *underflow = img.itemCount < kMinItems;
      return true;
    }
    // An inner entry gives way to its predecessor, the last entry of the
    // subtree to its left.
    PageItem predecessor;
    if (!TakeLast(op, child, &predecessor, &childShort)) return false;
    pb = Load(op, p);
    if (pb == nullptr) return false;
    predecessor.rightChild = pb->image.items[m].rightChild;
    pb->image.items[m] = predecessor;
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
    int index = std::min<int>(d.path[d.depth].index, b->image.itemCount);
    page = ChildAt(b->image, index);
  }
  while (page != 0) {
    if (d.depth >= kMaxDepth) return Fail(kErrDos);
    d.depth += 1;
    SetPath(d, d.depth, page, 0);
    PageBuffer* b = LoadPage(s, key, page);
    if (b == nullptr) return false;
    page = b->image.leftChild;
  }
  d.positionValid = true;
  if (d.depth == 0) return Fail(kErrNoNextEntry);
  PageBuffer* b = LoadPage(s, key, d.path[d.depth].page);
  if (b == nullptr) return false;
  while (d.depth > 1 && d.path[d.depth].index >= b->image.itemCount) {
    d.depth -= 1;
    b = LoadPage(s, key, d.path[d.depth].page);
    if (b == nullptr) return false;
  }
  if (d.path[d.depth].index < b->image.itemCount) {
    d.path[d.depth].index += 1;
    const PageItem& item = b->image.items[d.path[d.depth].index];
    *record = item.recordNumber;
    *text = item.text;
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
    nb->image.itemCount = 1;
    nb->image.leftChild = op.d->root;
    nb->image.items[1] = op.carried;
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
    if (rb->image.itemCount == 0) {
      op.d->root = rb->image.leftChild;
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
    Search r = SearchPage(b->image, sought, 0, d.duplicates);
    if (r.exact) {
      *recordNumber = b->image.items[r.mid].recordNumber;
      SetPath(d, d.depth, page, r.mid);
      found = true;
    } else {
      SetPath(d, d.depth, page, r.hi);
      page = ChildAt(b->image, r.hi);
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
