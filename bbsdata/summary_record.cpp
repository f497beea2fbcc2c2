/*
 * Builds the key texts the SUMMARY store indexes a record by, reading each field straight from the
 * record's bytes.
 */
#include "bbsdata/summary_record.h"

namespace bbs {

std::string NumberKeyText(uint16_t value) {
  std::string key(2, '\0');
  // For example, 258 gives the bytes 1 then 2.
  key[0] = static_cast<char>(value >> 8);
  key[1] = static_cast<char>(value & 0xFF);
  return key;
}

std::string SummaryKey(const uint8_t* record, int k) {
  switch (k) {
    case 1:
      return NumberKeyText(GetU16(record + kSumNumber));
    case 2:
      // The one-byte area is widened to 16 bits, so area 7 keys as "\0\x07".
      return NumberKeyText(GetU8(record + kSumArea));
    case 3:
      return GetCounted(record + kSumFromName, 35);
    case 4:
      return GetCounted(record + kSumToName, 35);
    default:
      return std::string();
  }
}

std::string SummaryKey(const SummaryRecord& record, int k) {
  return SummaryKey(record.bytes.data(), k);
}

}  // namespace bbs
