// The message base as plain files: summary.dat as a file of 188-byte
// records (record 0 is the store's header and is skipped), message.bb# as
// one stream of message texts, and user.dat as a file of 392-byte records
// whose lastRead numbers refer to message numbers.
//
// The echomail bridge works on these files directly, without the store
// engine: it scans and rewrites records in place, appends messages, and
// leaves summary.ix to keyfill.  Every procedure returns a DOS error number
// (0 = done); a write that writes fewer bytes than asked returns
// kShortWrite, and none of them stops the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "bbsdata/summary_record.h"
#include "bbsdata/user_record.h"

namespace bbs {

// A write cut short (a full disk).  Same number as the run-time report uses.
constexpr int kBaseShortWrite = 101;

// Fixed-size records of a plain file.

// Positions the file at record 1, just past the header record.
int StartRecordScan(int handle, size_t recordSize);
// Reads the next whole record into `record` (recordSize bytes).  *got is
// false at the end of the file; a trailing piece shorter than a record is
// not a record.
int ReadNextRecord(int handle, uint8_t* record, size_t recordSize, bool* got);
// Writes the record just read back over itself: 188 (or 392) bytes back,
// write, then settle the position again before the next read.
int RewriteRecordInPlace(int handle, const uint8_t* record, size_t recordSize);
// Number of whole records, the header record included.
int CountRecords(int handle, size_t recordSize, int64_t* count);

// summary.dat

inline int StartSummaryScan(int handle) { return StartRecordScan(handle, kSummaryRecordSize); }
inline int ReadNextSummary(int handle, SummaryRecord* r, bool* got) {
  return ReadNextRecord(handle, r->bytes.data(), kSummaryRecordSize, got);
}
inline int RewriteSummary(int handle, const SummaryRecord& r) {
  return RewriteRecordInPlace(handle, r.bytes.data(), kSummaryRecordSize);
}
inline int CountSummaryRecords(int handle, int64_t* count) {
  return CountRecords(handle, kSummaryRecordSize, count);
}

// The last 188 bytes of the file.  With only the header record left this is
// the header itself (its bytes 4-5 then read as the number).  *got is false
// when the file is shorter than one record.
int ReadLastSummary(int handle, SummaryRecord* r, bool* got);

// Appends one message: the text goes at the end of message.bb#, the record
// (its textOffset and textLength set to where the text went) at the end of
// summary.dat.  The text is written first, so a record never points past
// the end of message.bb#.  The store's header record and summary.ix are
// not touched.
// REQUIRES: length <= 65535.
int AppendMessage(int summaryHandle, int textHandle, SummaryRecord* r, const uint8_t* text,
                  size_t length);

// Reads the text of a message: textLength bytes at textOffset.  *got is the
// number of bytes actually there (less only in a damaged base).
// REQUIRES: text has room for r.textLength() bytes.
int ReadMessageText(int textHandle, const SummaryRecord& r, uint8_t* text, size_t* got);

// user.dat

inline int StartUserScan(int handle) { return StartRecordScan(handle, kUserRecordSize); }
inline int ReadNextUser(int handle, UserRecord* r, bool* got) {
  return ReadNextRecord(handle, r->bytes.data(), kUserRecordSize, got);
}
inline int RewriteUser(int handle, const UserRecord& r) {
  return RewriteRecordInPlace(handle, r.bytes.data(), kUserRecordSize);
}

}  // namespace bbs
