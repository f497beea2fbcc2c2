/*
 * Reads and writes the message base's fixed-size record files and its text stream directly through
 * DOS handles. A scan starts with StartRecordScan, which skips the header record. It then
 * alternates ReadNextRecord with an optional RewriteRecordInPlace, which steps back over the
 * record just read, so each rewrite must follow a whole-record read. AppendMessage writes a text
 * and its record at the ends of the two files, and ReadMessageText reads a record's text back.
 * Every routine returns the DOS error number and none of them stops the program.
 */
#include "bbsdata/msgbase.h"

#include "dos/dos.h"

namespace bbs {
namespace {

// A write that reports success but writes fewer bytes than asked becomes kBaseShortWrite.
int WriteAll(int handle, const uint8_t* data, size_t count) {
  size_t wrote = 0;
  int error = dos::Write(handle, data, count, &wrote);
  if (error != dos::kOk) return error;
  return wrote == count ? dos::kOk : kBaseShortWrite;
}

}  // namespace

int StartRecordScan(int handle, size_t recordSize) {
  int64_t position = 0;
  // Origin 0 is the start of the file, so position recordSize is the start of record 1.
  return dos::Seek(handle, static_cast<int64_t>(recordSize), 0, &position);
}

int ReadNextRecord(int handle, uint8_t* record, size_t recordSize, bool* got) {
  *got = false;
  size_t total = 0;
  // A read may come back in pieces; only a read of nothing ends the file.
  while (total < recordSize) {
    size_t n = 0;
    int error = dos::Read(handle, record + total, recordSize - total, &n);
    if (error != dos::kOk) return error;
    if (n == 0) break;
    total += n;
  }
  *got = total == recordSize;
  return dos::kOk;
}

int RewriteRecordInPlace(int handle, const uint8_t* record, size_t recordSize) {
  int64_t position = 0;
  // Origin 1 is the current position: stepping back one record lands on the record just read.
  int error = dos::Seek(handle, -static_cast<int64_t>(recordSize), 1, &position);
  if (error == dos::kOk) error = WriteAll(handle, record, recordSize);
  if (error == dos::kOk) error = dos::Seek(handle, 0, 1, &position);
  return error;
}

int CountRecords(int handle, size_t recordSize, int64_t* count) {
  int64_t size = 0;
  // The division drops a trailing piece shorter than a record: 4 x 188 + 7 bytes counts as 4.
  int error = dos::FileSize(handle, &size);
  *count = error == dos::kOk ? size / static_cast<int64_t>(recordSize) : 0;
  return error;
}

int ReadLastSummary(int handle, SummaryRecord* r, bool* got) {
  *got = false;
  int64_t size = 0;
  int error = dos::FileSize(handle, &size);
  if (error != dos::kOk) return error;
  // A file shorter than one record holds no summary; *got stays false and no error is returned.
  if (size < static_cast<int64_t>(kSummaryRecordSize)) return dos::kOk;
  int64_t position = 0;
  // Seeks to one record before the end, then reads that record as an ordinary scan step.
  error = dos::Seek(handle, size - static_cast<int64_t>(kSummaryRecordSize), 0, &position);
  if (error != dos::kOk) return error;
  return ReadNextSummary(handle, r, got);
}

int AppendMessage(int summaryHandle, int textHandle, SummaryRecord* r, const uint8_t* text,
                  size_t length) {
  int64_t offset = 0;
  // Origin 2 is the end of the file, so offset receives where the text starts, for example 3 when
  // message.bb# is three bytes long.
  int error = dos::Seek(textHandle, 0, 2, &offset);
  if (error != dos::kOk) return error;
  // An empty text writes nothing but still records the current end as its offset, for example 8
  // once 3 + 5 bytes are there.
  if (length > 0) {
    error = WriteAll(textHandle, text, length);
    if (error != dos::kOk) return error;
  }
  // The record is filled in only after the text is on disk, so its offset and length describe
  // bytes that were actually written.
  r->setTextOffset(static_cast<uint32_t>(offset));
  r->setTextLength(static_cast<uint16_t>(length));
  int64_t end = 0;
  error = dos::Seek(summaryHandle, 0, 2, &end);
  if (error != dos::kOk) return error;
  return WriteAll(summaryHandle, r->bytes.data(), kSummaryRecordSize);
}

int ReadMessageText(int textHandle, const SummaryRecord& r, uint8_t* text, size_t* got) {
  *got = 0;
  int64_t position = 0;
  int error = dos::Seek(textHandle, r.textOffset(), 0, &position);
  if (error != dos::kOk) return error;
  // Reads until textLength bytes are in or the file ends; a short count is not an error, so
  // callers must go by *got.
  size_t want = r.textLength();
  while (*got < want) {
    size_t n = 0;
    error = dos::Read(textHandle, text + *got, want - *got, &n);
    if (error != dos::kOk) return error;
    if (n == 0) break;
    *got += n;
  }
  return dos::kOk;
}

}  // namespace bbs
