/*
 * Builds the six-byte stamp from a clock reading, second first, with the year stored as an offset
 * from 1900, so 2026 becomes 126.
 */
#include "bbsdata/datestamp.h"

namespace bbs {

DateStamp MakeDateStamp(const dos::DateTime& when) {
  return DateStamp{static_cast<uint8_t>(when.second), static_cast<uint8_t>(when.minute),
                   static_cast<uint8_t>(when.hour),   static_cast<uint8_t>(when.day),
                   static_cast<uint8_t>(when.month),  static_cast<uint8_t>(when.year - 1900)};
}

DateStamp DateStampNow() { return MakeDateStamp(dos::Now()); }

}  // namespace bbs
