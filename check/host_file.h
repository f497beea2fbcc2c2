// Read-only access to a file of the host, for the checks.  Nothing here
// writes, locks or creates: a file is opened for reading only, read at
// given offsets or streamed record by record, and closed.  A check reads
// files of any size this way while holding only a small buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace check {

struct HostFile {
  int fd = -1;        // -1 while closed
  int64_t size = 0;   // size when opened
  int readError = 0;  // errno of the first failed read, 0 when none failed
};

// Opens a regular file for reading.  Returns 0, or an errno: ENOENT when
// there is no such file, EISDIR for a directory, ENODEV for anything else
// that is not a regular file (a FIFO, a device).  Never blocks.
int OpenHostFile(const std::string& path, HostFile* file);
void CloseHostFile(HostFile* file);

// Reads exactly `count` bytes at `offset`.  False when the file ends first
// or the read fails (the failure is kept in readError).
bool ReadAt(HostFile& file, int64_t offset, void* buffer, size_t count);
// Reads up to `count` bytes at `offset`; the number read (0 at the end or
// after a failure, which is kept in readError).
size_t ReadSome(HostFile& file, int64_t offset, void* buffer, size_t count);

// Fixed-size records of a file, front to back, through one buffer of a few
// dozen kilobytes.  A trailing piece shorter than a record is not a record.
struct RecordStream {
  HostFile* file = nullptr;
  size_t recordSize = 0;
  int64_t next = 0;              // number of the record NextRecord gives next
  std::vector<uint8_t> buffer;
  size_t have = 0;               // bytes in buffer
  size_t used = 0;               // bytes of buffer already given out
  int64_t bufferAt = 0;          // file offset of buffer[0]
};

// Starts a stream at record `first`.
void StartRecordStream(HostFile& file, size_t recordSize, int64_t first, RecordStream* stream);
// The next record, or nullptr at the end of the file (or after a read
// failure: see the file's readError).  *number is its record number.
const uint8_t* NextRecord(RecordStream& stream, int64_t* number);

// The text of an errno for messages.
std::string ErrorText(int error);

}  // namespace check
