// Reading the 5.x files: front to back in blocks, or at random through a
// mapping.
//
// The steps read their 5.x files whole, record after record; a read per
// record would cost a system call each (a hundred thousand users: a
// hundred thousand calls).  The reader takes as many whole records as fit
// in one block per call and hands them out one by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace convert {

// Bytes a reader asks for at a time, rounded down to whole records.
constexpr size_t kOldBlockSize = 32768;

struct OldRecordReader {
  int handle = -1;             // open, positioned at the first record to read
  size_t recordSize = 0;
  std::vector<uint8_t> block;  // whole records read and not all handed out
  size_t length = 0;           // bytes of them in block
  size_t next = 0;             // offset of the next record to hand out
  bool ended = false;          // the file has no more whole records
};

// A second handle on the 5.x file `name`, read-only and mapped into memory,
// for reads at random places that cost no system call each (user records
// looked up by number, message texts).  Read-only, so that mapping it needs
// and changes nothing on disk.  -1 when it cannot be opened or mapped: the
// caller then reads through its own handle.  The caller closes it.
int OpenMappedForReading(const std::string& name);

// A reader of `handle`'s records of `recordSize` bytes (1 to kOldBlockSize)
// from its current position on.
OldRecordReader StartOldRecords(int handle, size_t recordSize);

// The next record, valid until the next call; nullptr at the end of the
// file.  A piece shorter than a record at the end is no record.  A failing
// read ends the run with the run-time error report.
const uint8_t* NextOldRecord(OldRecordReader& reader);

}  // namespace convert
