/*
 * Lays out SECTION.BB# area records by hand. FileArea and MessageArea fill the fields that set the
 * two kinds apart. SectionRecordBytes writes one 74-byte record at fixed offsets, and SectionFile
 * appends the records with no header.
 */
#include "tests/support/section_fixture.h"

namespace testsupport {

SectionFields FileArea(const std::string& name, char drive, int16_t newFileSetting) {
  SectionFields f;
  f.drive = drive;
  f.areaName = name;
  f.newFileSetting = newFileSetting;
  f.areaKind = 'F';
  return f;
}

SectionFields MessageArea(const std::string& name, int16_t number) {
  SectionFields f;
  f.areaName = name;
  f.areaNumber = number;
  f.areaKind = 'M';
  return f;
}

Bytes SectionRecordBytes(const SectionFields& f) {
  Bytes b(kSectionBytes, 0);
  b[0] = static_cast<uint8_t>(f.drive);
  // Signed values are cast to unsigned for PutLE, so -3 is stored as the two's-complement bytes FD
  // FF.
  PutLE(b, 1, static_cast<uint16_t>(f.areaNumber), 2);
  PutLE(b, 3, static_cast<uint16_t>(f.areaSetting3), 2);
  PutLE(b, 5, static_cast<uint16_t>(f.newFileSetting), 2);
  PutCountedString(b, 7, 12, f.areaName);
  PutCountedString(b, 20, 50, f.areaTitle);
  b[71] = static_cast<uint8_t>(f.areaKind);
  PutLE(b, 72, static_cast<uint16_t>(f.externalMark), 2);
  return b;
}

Bytes SectionFile(const std::vector<SectionFields>& areas) {
  Bytes file;
  for (const SectionFields& area : areas) {
    Bytes record = SectionRecordBytes(area);
    file.insert(file.end(), record.begin(), record.end());
  }
  return file;
}

}  // namespace testsupport
