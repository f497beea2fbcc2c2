// SECTION.BB# fixtures built from the record format by hand, independently
// of the suite's own record code.
//
// An area record is 74 bytes: drive (1) at 0, areaNumber (16-bit signed LE)
// at 1, a third setting (16-bit) at 3, newFileSetting (16-bit) at 5,
// areaName (counted, 12) at 7, areaTitle (counted, 50) at 20, areaKind (1)
// at 71, externalMark (16-bit) at 72.  The file is the records one after
// the other, no header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/e2e.h"

namespace testsupport {

constexpr size_t kSectionBytes = 74;

struct SectionFields {
  char drive = 'C';
  int16_t areaNumber = 0;
  int16_t areaSetting3 = 0;
  int16_t newFileSetting = 0;
  std::string areaName;
  std::string areaTitle = "An area";
  char areaKind = 'F';
  int16_t externalMark = 0;
};

// A file area on `drive` with the given new-file setting.
SectionFields FileArea(const std::string& name, char drive = 'C', int16_t newFileSetting = 0);
// Message area number `number`.
SectionFields MessageArea(const std::string& name, int16_t number);

Bytes SectionRecordBytes(const SectionFields& fields);
// A whole SECTION.BB#.
Bytes SectionFile(const std::vector<SectionFields>& areas);

}  // namespace testsupport
