// NEWIN.DAT fixtures built from the record format by hand, independently of
// the suite's own record code.
//
// A description record is 162 bytes: storeLink (4, signed LE) at 0, date
// stamp (6) at 4, file state (1) at 10, file name (counted, 12) at 11,
// uploader (counted, 35) at 24, area name (counted, 12) at 60, description
// (counted, 78) at 73, two 16-bit bookkeeping words at 152 and 154, a
// 6-byte bookkeeping block at 156.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/e2e.h"

namespace testsupport {

constexpr size_t kNewinBytes = 162;

struct NewinFields {
  int32_t storeLink = 0;
  uint8_t stamp[6] = {12, 34, 13, 22, 10, 89};  // 13:34:12 on 22/10/1989
  uint8_t fileState = 3;
  std::string fileName;
  std::string uploader = "Sysop";
  std::string areaName;
  std::string description = "A file";
  uint16_t bookkeeping1 = 0x1122;
  uint16_t bookkeeping2 = 0x3344;
  uint8_t block[6] = {0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6};
  // Filler for the bytes after each text's length, so that a program that
  // clears or shifts them shows; 0 gives zeros throughout.
  uint8_t filler = 0xE5;
};

// One record's bytes.  The character bytes after each counted string's
// text hold filler + their offset (or 0 when filler is 0).
Bytes NewinRecordBytes(const NewinFields& fields);

// Record 0 of a NEWIN store's data file: the 26-byte data header (free
// chain head -1, no free records, `allocated` records, record length 162,
// one key, closed) and zeros to the end of the record.
Bytes NewinHeaderBytes(int32_t allocated);

// A whole NEWIN.DAT: the header record, then the records in order.
Bytes NewinFile(const std::vector<NewinFields>& records);

// The parts one after the other.
Bytes Concat(const std::vector<Bytes>& parts);

}  // namespace testsupport
