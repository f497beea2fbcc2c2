// On-disk layouts of the record store.  All integers little-endian.
//
// Data file (NAME.DAT): records of unitSize bytes, record n at n * unitSize.
// Record 0 begins with the data FileHeader; bytes 26 to unitSize - 1 of it
// are NewSpaceFill from the creation on and never touched again.
//
//   Data FileHeader, 26 bytes
//   OFFSET WIDTH FIELD
//        0     4 firstFree   first record of the free chain, -1 when empty
//        4     4 freeCount   records on the free chain
//        8     4 allocated   highest record number handed out
//       12     4 unitSize    record length
//       16     4 keyCount    number of keys (only the low byte is read)
//       20     1 openFlag    1 while open and changed (or new), 0 after close
//       21     5 (unused)    carried through as read
//
//   Data record n >= 1
//        0     4 storeLink   0 while in use; deleted: next free record, -1
//        4     .. (owner's bytes)
//
// Index file (NAME.IX): rows of rowSize bytes (the page sizes of all keys
// side by side); key k owns the slot at slotOffset(k) of every row.  Row 0
// holds the key FileHeaders, row p >= 1 holds page p of every key.  Page
// size of a key of length L: 6 + 62 * (L + 9).
//
//   Key FileHeader, 26 bytes, at slotOffset(k) of row 0
//        0     4 firstFree   first page of the free chain, -1 when empty
//        4     4 freeCount   pages on the free chain
//        8     4 allocated   highest page number handed out
//       12     4 unitSize    page size
//       16     4 root        root page, 0 when the index is empty
//       20     1 duplicates  non-zero: equal key texts allowed
//       21     1 (unused)    carried through as read
//       22     4 entries     entries in the index
//
//   IndexPage, at the start of its slot; only 6 + itemCount * (L + 9) bytes
//   are ever written, the rest of the slot keeps what it held
//        0     2 itemCount   0 to 62
//        2     4 leftChild   page of the keys below item 1; 0 in a leaf
//        6     .. items      itemCount PageItems of L + 9 bytes
//
//   PageItem, L + 9 bytes
//        0     4 recordNumber
//        4     4 rightChild  page of the keys above this item; 0 in a leaf
//        8 1 + L keyText     counted string of capacity L
//
//   A page on the key's free chain holds the next free page (-1 for the
//   last) in its first 4 bytes.
//
// Coordination file (NAME.DIA)
//        0     1 lock byte   locked as the global change lock; never read
//        1     2 CleanMark   2000 when no change is in progress
//        3    .. maps        node n's change map at 3 + n * mapSize
//   While a journal is pending its records start at offset 1 instead of the
//   mark, each with a 16-bit type:
//     1..62  page image: key (2), 2 unused, type * (L + 9) item bytes,
//            page number (4), leftChild (4)
//     1000   header image: 2 unused, key (2, 0 = data file), FileHeader
//            (26), free link (4, -2 = none)
//     2000   end of the journal
#pragma once

#include <cstdint>

namespace store {

constexpr int kHeaderSize = 26;

// Data FileHeader.
constexpr int kHdrFirstFree = 0;
constexpr int kHdrFreeCount = 4;
constexpr int kHdrAllocated = 8;
constexpr int kHdrUnitSize = 12;
constexpr int kHdrKeyCount = 16;
constexpr int kHdrOpenFlag = 20;
constexpr int kHdrDataSpare = 21;
constexpr int kHdrDataSpareSize = 5;
// Key FileHeader (first four as above).
constexpr int kHdrRoot = 16;
constexpr int kHdrDuplicates = 20;
constexpr int kHdrKeySpare = 21;
constexpr int kHdrEntries = 22;

// Index pages.
constexpr int kMaxItems = 62;
constexpr int kMinItems = 31;  // every page but the root
constexpr int kPageHeadSize = 6;
constexpr int kPageItemCount = 0;
constexpr int kPageLeftChild = 2;
constexpr int kItemRecord = 0;
constexpr int kItemRightChild = 4;
constexpr int kItemText = 8;
constexpr int kItemOverhead = 9;  // item size is key length + 9

constexpr int32_t ItemSize(int keyLength) { return keyLength + kItemOverhead; }
constexpr int32_t PageSize(int keyLength) {
  return kPageHeadSize + kMaxItems * ItemSize(keyLength);
}

// Coordination file.
constexpr int kCoordLockByte = 0;
constexpr int kCoordMark = 1;
constexpr int kCoordMaps = 3;
constexpr uint16_t kCleanMark = 2000;
constexpr uint16_t kJournalHeader = 1000;
constexpr uint16_t kJournalEnd = 2000;

}  // namespace store
