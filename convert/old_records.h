// Record layouts of the 5.x data files the converter reads.  Each file is a
// sequence of fixed-size records; record 0 is a header the steps skip
// (except MESSAGE.BB#, whose every record is a line, and SECTION.BB#, which
// has no header).
//
// OldUserRecord, USERDAT.BB#, 285 bytes:
//
// OFFSET  WIDTH  FIELD
//      0      4  in-use mark: 0 in use, anything else deleted
//      4     11  first name: counted string, capacity 10
//     15     16  last name: counted string, capacity 15
//     31     96  settings of the user (to UserRecord userData)
//    127      2  a setting (not carried)
//    129      8  settings of the user (to UserRecord userData2)
//    137    148  rest of the record (not carried)
//
// OldNewinRecord, NEWIN.BB#, 124 bytes:
//
// OFFSET  WIDTH  FIELD
//      0      6  DateStamp: when the description was made
//      6      1  file state
//      7     13  file name: counted string, capacity 12
//     20      2  uploader's user number in USERDAT.BB#, unsigned
//     22     13  file area name: counted string, capacity 12
//     35     79  description: counted string, capacity 78
//    114      2  first bookkeeping word
//    116      2  second bookkeeping word
//    118      6  bookkeeping block
//
// OldSummaryRecord, SUMMARY.BB#, 79 bytes:
//
// OFFSET  WIDTH  FIELD
//      0      6  DateStamp: when the message was written
//      6      1  message status
//      7      1  message area number
//      8      2  (not read)
//     10      2  the value 255 marks the message (bit 13 of the new flags)
//     12      2  (not read)
//     14      2  author's user number, signed
//     16      2  addressee's user number, signed; 0 = all
//     18     57  subject: counted string, capacity 56
//     75      2  first line of the text: record number in MESSAGE.BB#
//     77      2  number of lines of the text
//
// OldMessageLine, MESSAGE.BB#, 73 bytes: one line of text, a counted string
// of capacity 72.  Every record is a line, record 0 included.
//
// OldSectionRecord, SECTION.BB#, 72 bytes: the first 72 bytes of the 6.0
// SectionRecord (bbsdata/section_record.h), without externalMark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "bbsdata/bytes.h"

namespace convert {

constexpr size_t kOldUserRecordSize = 285;
constexpr size_t kOldUserMarkOffset = 0;
constexpr size_t kOldUserFirstNameOffset = 4;
constexpr size_t kOldUserFirstNameCapacity = 10;
constexpr size_t kOldUserLastNameOffset = 15;
constexpr size_t kOldUserLastNameCapacity = 15;
constexpr size_t kOldUserDataOffset = 31;
constexpr size_t kOldUserDataSize = 96;
constexpr size_t kOldUserData2Offset = 129;
constexpr size_t kOldUserData2Size = 8;

constexpr size_t kOldNewinRecordSize = 124;
constexpr size_t kOldNewinMadeOffset = 0;
constexpr size_t kOldNewinFileStateOffset = 6;
constexpr size_t kOldNewinFileNameOffset = 7;
constexpr size_t kOldNewinFileNameCapacity = 12;
constexpr size_t kOldNewinUploaderOffset = 20;
constexpr size_t kOldNewinAreaNameOffset = 22;
constexpr size_t kOldNewinAreaNameCapacity = 12;
constexpr size_t kOldNewinDescriptionOffset = 35;
constexpr size_t kOldNewinDescriptionCapacity = 78;
constexpr size_t kOldNewinBookkeeping1Offset = 114;
constexpr size_t kOldNewinBookkeeping2Offset = 116;
constexpr size_t kOldNewinBookkeepingBlockOffset = 118;

constexpr size_t kOldSummaryRecordSize = 79;
constexpr size_t kOldSummaryWrittenOffset = 0;
constexpr size_t kOldSummaryStatusOffset = 6;
constexpr size_t kOldSummaryAreaOffset = 7;
constexpr size_t kOldSummaryMarkOffset = 10;
constexpr size_t kOldSummaryAuthorOffset = 14;
constexpr size_t kOldSummaryAddresseeOffset = 16;
constexpr size_t kOldSummarySubjectOffset = 18;
constexpr size_t kOldSummarySubjectCapacity = 56;
constexpr size_t kOldSummaryFirstLineOffset = 75;
constexpr size_t kOldSummaryLineCountOffset = 77;

constexpr size_t kOldMessageLineSize = 73;
constexpr size_t kOldMessageLineCapacity = 72;

constexpr size_t kOldSectionRecordSize = 72;

// 5.x file names.
constexpr char kOldUserFile[] = "USERDAT.BB#";
constexpr char kOldUserIndexFile[] = "USERIDX.BB#";
constexpr char kOldNewinFile[] = "NEWIN.BB#";
constexpr char kOldSummaryFile[] = "SUMMARY.BB#";
constexpr char kOldMessageFile[] = "MESSAGE.BB#";
constexpr char kOldSectionFile[] = "SECTION.BB#";

// The user index as the converter opens it.
constexpr uint8_t kOldUserKeyLength = 25;

// Names of a 5.x user record.
inline int32_t OldUserMark(const uint8_t* r) { return bbs::GetI32(r + kOldUserMarkOffset); }
inline std::string OldUserFirstName(const uint8_t* r) {
  return bbs::GetCounted(r + kOldUserFirstNameOffset, kOldUserFirstNameCapacity);
}
inline std::string OldUserLastName(const uint8_t* r) {
  return bbs::GetCounted(r + kOldUserLastNameOffset, kOldUserLastNameCapacity);
}

}  // namespace convert
