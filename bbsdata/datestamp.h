// The record date-and-time stamp.
//
// OFFSET  WIDTH  FIELD
//      0      1  second (0-59)
//      1      1  minute (0-59)
//      2      1  hour (0-23)
//      3      1  day of month (1-31)
//      4      1  month (1-12)
//      5      1  year - 1900 (1990 is 90)
//
// The order runs from the second to the year, the reverse of reading order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "dos/dos.h"

namespace bbs {

constexpr size_t kDateStampSize = 6;
using DateStamp = std::array<uint8_t, kDateStampSize>;

// The stamp of a given clock reading.
DateStamp MakeDateStamp(const dos::DateTime& when);

// The stamp of the system clock and calendar now.
DateStamp DateStampNow();

}  // namespace bbs
