// The caller counter: the running count of calls to the BBS.
//
// 6.0 keeps it in the text file LCALR# of the BBS directory: the number in
// decimal, digits only, no sign, no leading zeros, no blanks and no line end
// ("0" for none).
//
// 5.x kept it in record 0 of its log file LOG.BB# (OldLogRecord, 22-byte
// records); nothing else of that file is read:
//
// OFFSET  WIDTH  FIELD
//      7      2  caller counter, 16-bit unsigned
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bbs {

constexpr char kCallerCounterFile[] = "LCALR#";
constexpr char kOldLogFile[] = "LOG.BB#";
constexpr size_t kOldLogRecordSize = 22;
constexpr size_t kOldLogCounterOffset = 7;

// Creates (or truncates) `path` and writes the counter's digits.  A failing
// create, write or close ends the program with the run-time error report.
void WriteCallerCounter(const std::string& path, uint16_t counter);

}  // namespace bbs
