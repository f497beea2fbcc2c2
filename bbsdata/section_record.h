// SECTION.BB#: the table of areas, one record per file area and per message
// area, no header, read in file order.
//
//   OFFSET WIDTH FIELD           CONTENTS
//        0     1 drive           drive letter of a file area's disk
//        1     2 areaNumber      message area number (1, 2, 3 ...; 0 COMBINED)
//        3     2 areaSetting3    carried, not interpreted
//        5     2 newFileSetting  file area: > 0 new files get state 2, else 3
//        7    13 areaName        counted string, capacity 12
//       20    51 areaTitle       counted string, capacity 50, carried
//       71     1 areaKind        'M' message area, 'F' file area
//       72     2 externalMark    nonzero: external (echomail) message area
//
// All integers are little-endian and signed.  The accessors touch only the
// bytes of their own field, so a record read from disk and written back with
// one field changed keeps every other byte as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "bbsdata/bytes.h"

namespace bbs {

constexpr size_t kSectionRecordSize = 74;

constexpr size_t kSectionDriveOffset = 0;
constexpr size_t kSectionAreaNumberOffset = 1;
constexpr size_t kSectionAreaSetting3Offset = 3;
constexpr size_t kSectionNewFileSettingOffset = 5;
constexpr size_t kSectionAreaNameOffset = 7;
constexpr size_t kSectionAreaNameCapacity = 12;
constexpr size_t kSectionAreaTitleOffset = 20;
constexpr size_t kSectionAreaTitleCapacity = 50;
constexpr size_t kSectionAreaKindOffset = 71;
constexpr size_t kSectionExternalMarkOffset = 72;

// The file's own name in the BBS directory.
constexpr const char* kSectionFileName = "SECTION.BB#";

// What the converter writes into externalMark of an external message area.
constexpr int16_t kSectionExternalMarkValue = 100;

// One area record.  A fresh record is all zero bytes.
struct SectionRecord {
  uint8_t bytes[kSectionRecordSize] = {};
};

inline char SectionDrive(const SectionRecord& r) {
  return static_cast<char>(GetU8(r.bytes + kSectionDriveOffset));
}
inline void SetSectionDrive(SectionRecord& r, char drive) {
  PutU8(r.bytes + kSectionDriveOffset, static_cast<uint8_t>(drive));
}

inline int16_t SectionAreaNumber(const SectionRecord& r) {
  return GetI16(r.bytes + kSectionAreaNumberOffset);
}
inline void SetSectionAreaNumber(SectionRecord& r, int16_t n) {
  PutI16(r.bytes + kSectionAreaNumberOffset, n);
}

inline int16_t SectionAreaSetting3(const SectionRecord& r) {
  return GetI16(r.bytes + kSectionAreaSetting3Offset);
}
inline void SetSectionAreaSetting3(SectionRecord& r, int16_t v) {
  PutI16(r.bytes + kSectionAreaSetting3Offset, v);
}

inline int16_t SectionNewFileSetting(const SectionRecord& r) {
  return GetI16(r.bytes + kSectionNewFileSettingOffset);
}
inline void SetSectionNewFileSetting(SectionRecord& r, int16_t v) {
  PutI16(r.bytes + kSectionNewFileSettingOffset, v);
}

inline std::string SectionAreaName(const SectionRecord& r) {
  return GetCounted(r.bytes + kSectionAreaNameOffset, kSectionAreaNameCapacity);
}
inline void SetSectionAreaName(SectionRecord& r, const std::string& name) {
  PutCounted(r.bytes + kSectionAreaNameOffset, kSectionAreaNameCapacity, name);
}

inline std::string SectionAreaTitle(const SectionRecord& r) {
  return GetCounted(r.bytes + kSectionAreaTitleOffset, kSectionAreaTitleCapacity);
}
inline void SetSectionAreaTitle(SectionRecord& r, const std::string& title) {
  PutCounted(r.bytes + kSectionAreaTitleOffset, kSectionAreaTitleCapacity, title);
}

inline char SectionAreaKind(const SectionRecord& r) {
  return static_cast<char>(GetU8(r.bytes + kSectionAreaKindOffset));
}
inline void SetSectionAreaKind(SectionRecord& r, char kind) {
  PutU8(r.bytes + kSectionAreaKindOffset, static_cast<uint8_t>(kind));
}

inline int16_t SectionExternalMark(const SectionRecord& r) {
  return GetI16(r.bytes + kSectionExternalMarkOffset);
}
inline void SetSectionExternalMark(SectionRecord& r, int16_t v) {
  PutI16(r.bytes + kSectionExternalMarkOffset, v);
}

inline bool IsFileArea(const SectionRecord& r) { return SectionAreaKind(r) == 'F'; }
inline bool IsMessageArea(const SectionRecord& r) { return SectionAreaKind(r) == 'M'; }

}  // namespace bbs
