// NewinRecord: the description of one file of a file area, as kept in the
// NEWIN store (NEWIN.DAT, keyed by file name).
//
// OFFSET  WIDTH  FIELD
//      0      4  storeLink: 0 while in use; once deleted, the store's chain of
//                free records (next free record number, -1 at the end);
//                32-bit signed
//      4      6  made: DateStamp of when the description was made
//     10      1  fileState (see below)
//     11     13  fileName: counted string, capacity 12, "NAME.EXT" as the
//                directory lists it; the store's key
//     24     36  uploader: counted string, capacity 35
//     60     13  areaName: counted string, capacity 12, the file area
//     73     79  description: counted string, capacity 78
//    152      2  first bookkeeping word
//    154      2  second bookkeeping word
//    156      6  bookkeeping block
//                                              total 162 bytes
//
// File states: 0 the file was missing at a reconciliation; 2 a new
// description whose name the extension swap leaves alone; 3 (and every
// other non-zero value) an ordinary description.
//
// The ten bookkeeping bytes at the end are carried through as they are;
// nothing here reads them.  Record 0 of NEWIN.DAT is the store's header;
// read through this layout it has an empty file name and area name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "bbsdata/bytes.h"
#include "bbsdata/datestamp.h"

namespace bbs {

constexpr size_t kNewinRecordSize = 162;

constexpr size_t kNewinStoreLinkOffset = 0;
constexpr size_t kNewinMadeOffset = 4;
constexpr size_t kNewinFileStateOffset = 10;
constexpr size_t kNewinFileNameOffset = 11;
constexpr size_t kNewinFileNameCapacity = 12;
constexpr size_t kNewinUploaderOffset = 24;
constexpr size_t kNewinUploaderCapacity = 35;
constexpr size_t kNewinAreaNameOffset = 60;
constexpr size_t kNewinAreaNameCapacity = 12;
constexpr size_t kNewinDescriptionOffset = 73;
constexpr size_t kNewinDescriptionCapacity = 78;
constexpr size_t kNewinBookkeeping1Offset = 152;
constexpr size_t kNewinBookkeeping2Offset = 154;
constexpr size_t kNewinBookkeepingBlockOffset = 156;
constexpr size_t kNewinBookkeepingBlockSize = 6;

constexpr uint8_t kFileStateMissing = 0;
constexpr uint8_t kFileStateNew = 2;
constexpr uint8_t kFileStateListed = 3;

// The store: name, record length, and its one key (the file name field
// whole, 12 characters, no duplicates).
constexpr char kNewinStoreName[] = "NEWIN";
constexpr int kNewinRecordLength = 162;
constexpr int kNewinKeyLength = 12;
constexpr bool kNewinKeyDuplicates = false;

// Files around the store, named as the programs create them.
constexpr char kNewinDataFile[] = "NEWIN.DAT";
constexpr char kNewinIndexFile[] = "NEWIN.IX";
constexpr char kNewinBackupFile[] = "NEWIN.BAK";
constexpr char kNewinWorkFile[] = "NEWIN.$$$";
constexpr char kNewinMergeFile[] = "OLD.BB#";

struct NewinRecord {
  std::array<uint8_t, kNewinRecordSize> bytes{};

  uint8_t* data() { return bytes.data(); }
  const uint8_t* data() const { return bytes.data(); }

  int32_t storeLink() const { return GetI32(&bytes[kNewinStoreLinkOffset]); }
  void setStoreLink(int32_t v) { PutI32(&bytes[kNewinStoreLinkOffset], v); }

  DateStamp made() const {
    DateStamp d;
    for (size_t i = 0; i < kDateStampSize; ++i) d[i] = bytes[kNewinMadeOffset + i];
    return d;
  }
  void setMade(const DateStamp& d) {
    for (size_t i = 0; i < kDateStampSize; ++i) bytes[kNewinMadeOffset + i] = d[i];
  }

  uint8_t fileState() const { return GetU8(&bytes[kNewinFileStateOffset]); }
  void setFileState(uint8_t v) { PutU8(&bytes[kNewinFileStateOffset], v); }

  // Texts are cut to the capacity on store; the bytes after the new length
  // keep what they held.
  std::string fileName() const { return GetCounted(&bytes[kNewinFileNameOffset], kNewinFileNameCapacity); }
  void setFileName(const std::string& s) { PutCounted(&bytes[kNewinFileNameOffset], kNewinFileNameCapacity, s); }

  std::string uploader() const { return GetCounted(&bytes[kNewinUploaderOffset], kNewinUploaderCapacity); }
  void setUploader(const std::string& s) { PutCounted(&bytes[kNewinUploaderOffset], kNewinUploaderCapacity, s); }

  std::string areaName() const { return GetCounted(&bytes[kNewinAreaNameOffset], kNewinAreaNameCapacity); }
  void setAreaName(const std::string& s) { PutCounted(&bytes[kNewinAreaNameOffset], kNewinAreaNameCapacity, s); }

  std::string description() const {
    return GetCounted(&bytes[kNewinDescriptionOffset], kNewinDescriptionCapacity);
  }
  void setDescription(const std::string& s) {
    PutCounted(&bytes[kNewinDescriptionOffset], kNewinDescriptionCapacity, s);
  }

  uint16_t bookkeeping1() const { return GetU16(&bytes[kNewinBookkeeping1Offset]); }
  void setBookkeeping1(uint16_t v) { PutU16(&bytes[kNewinBookkeeping1Offset], v); }
  uint16_t bookkeeping2() const { return GetU16(&bytes[kNewinBookkeeping2Offset]); }
  void setBookkeeping2(uint16_t v) { PutU16(&bytes[kNewinBookkeeping2Offset], v); }

  // Zeros the ten bookkeeping bytes, as a freshly made description has them.
  void clearBookkeeping() {
    for (size_t i = kNewinBookkeeping1Offset; i < kNewinRecordSize; ++i) bytes[i] = 0;
  }
};

}  // namespace bbs
