#include "convert/old_file.h"

#include "bbsdata/runerror.h"

namespace convert {

OldRecordReader StartOldRecords(int handle, size_t recordSize) {
  OldRecordReader reader;
  reader.handle = handle;
  reader.recordSize = recordSize;
  reader.block.resize(kOldBlockSize / recordSize * recordSize);
  return reader;
}

const uint8_t* NextOldRecord(OldRecordReader& reader) {
  if (reader.next + reader.recordSize <= reader.length) {
    const uint8_t* record = reader.block.data() + reader.next;
    reader.next += reader.recordSize;
    return record;
  }
  if (reader.ended) return nullptr;
  // A file gives a whole block unless it ends; something else (a pipe)
  // may give less at a time, so it is asked until the block is full.
  size_t got = 0;
  while (got < reader.block.size()) {
    size_t n = bbs::CheckedRead(reader.handle, reader.block.data() + got, reader.block.size() - got);
    if (n == 0) {
      reader.ended = true;
      break;
    }
    got += n;
  }
  reader.length = got / reader.recordSize * reader.recordSize;
  if (reader.length < got) reader.ended = true;  // the piece at the end
  reader.next = 0;
  if (reader.length == 0) return nullptr;
  reader.next = reader.recordSize;
  return reader.block.data();
}

}  // namespace convert
