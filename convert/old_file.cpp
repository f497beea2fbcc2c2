#include "convert/old_file.h"

#include "bbsdata/runerror.h"
#include "dos/dos.h"

namespace convert {

int OpenMappedForReading(const std::string& name) {
  int handle = -1;
  if (dos::Open(name, 0, &handle) != dos::kOk) return -1;
  if (dos::MapFile(handle, name) != dos::kOk) {
    dos::Close(handle);
    return -1;
  }
  bbs::NameHandle(handle, name);
  return handle;
}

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
    size_t n =
        bbs::CheckedRead(reader.handle, reader.block.data() + got, reader.block.size() - got);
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
