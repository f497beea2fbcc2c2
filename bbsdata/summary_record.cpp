#include "bbsdata/summary_record.h"

namespace bbs {

std::string NumberKeyText(uint16_t value) {
  std::string key(2, '\0');
  key[0] = static_cast<char>(value >> 8);
  key[1] = static_cast<char>(value & 0xFF);
  return key;
}

std::string SummaryKey(const SummaryRecord& record, int k) {
  switch (k) {
    case 1:
      return NumberKeyText(record.number());
    case 2:
      return NumberKeyText(record.area());
    case 3:
      return record.fromName();
    case 4:
      return record.toName();
    default:
      return std::string();
  }
}

}  // namespace bbs
