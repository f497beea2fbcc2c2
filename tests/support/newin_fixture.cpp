/*
 * Builds the bytes of a NEWIN.DAT by hand: NewinRecordBytes lays out one 162-byte description
 * record field by field, NewinHeaderBytes makes record 0 with the data header, and NewinFile joins
 * the header and the records through Concat. The header's allocated count is the number of records
 * given, so the file always holds exactly allocated + 1 records.
 */
#include "tests/support/newin_fixture.h"

namespace testsupport {

Bytes NewinRecordBytes(const NewinFields& f) {
  Bytes b(kNewinBytes, 0);
  // The filler is written before any field, so bytes that no field overwrites keep filler + offset
  // mod 256. For example, with 0xE5, byte 20 inside a short file name holds 0xF9.
  if (f.filler != 0) {
    for (size_t i = 0; i < kNewinBytes; ++i) b[i] = static_cast<uint8_t>(f.filler + i);
  }
  PutLE(b, 0, static_cast<uint32_t>(f.storeLink), 4);
  for (size_t i = 0; i < 6; ++i) b[4 + i] = f.stamp[i];
  b[10] = f.fileState;
  PutCountedString(b, 11, 12, f.fileName);
  PutCountedString(b, 24, 35, f.uploader);
  PutCountedString(b, 60, 12, f.areaName);
  PutCountedString(b, 73, 78, f.description);
  PutLE(b, 152, f.bookkeeping1, 2);
  PutLE(b, 154, f.bookkeeping2, 2);
  for (size_t i = 0; i < 6; ++i) b[156 + i] = f.block[i];
  return b;
}

Bytes NewinHeaderBytes(int32_t allocated) {
  Bytes b(kNewinBytes, 0);
  PutLE(b, 0, 0xFFFFFFFFu, 4);  // first free: none
  PutLE(b, 4, 0, 4);            // free count
  PutLE(b, 8, static_cast<uint32_t>(allocated), 4);
  PutLE(b, 12, kNewinBytes, 4);  // record length
  PutLE(b, 16, 1, 4);            // key count
  b[20] = 0;                     // closed cleanly
  return b;
}

Bytes Concat(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

Bytes NewinFile(const std::vector<NewinFields>& records) {
  std::vector<Bytes> parts{NewinHeaderBytes(static_cast<int32_t>(records.size()))};
  for (const NewinFields& r : records) parts.push_back(NewinRecordBytes(r));
  return Concat(parts);
}

}  // namespace testsupport
