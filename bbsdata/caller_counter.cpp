/*
 * Stores the 6.0 caller counter as bare decimal digits, with no line end, in a newly created file.
 */
#include "bbsdata/caller_counter.h"

#include "bbsdata/runerror.h"

namespace bbs {

void WriteCallerCounter(const std::string& path, uint16_t counter) {
  std::string digits = std::to_string(counter);
  // Creating truncates any old counter file, so a shorter number leaves no stale digits after it.
  int handle = CheckedCreate(path);
  CheckedWrite(handle, digits.data(), digits.size());
  CheckedClose(handle);
}

}  // namespace bbs
