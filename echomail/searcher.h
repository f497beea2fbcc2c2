// Boyer-Moore-Horspool search for the short patterns the importer looks
// for in message texts (" * Origin:", the kludge lines).
//
// The shift table has 32 one-byte entries indexed by the low five bits of a
// character: characters that share those bits share an entry, which keeps
// the smallest shift of them and so never skips an occurrence.  Bit 0x20 is
// not among the five, so one table serves both letter cases.  The table is
// built for one direction and rebuilt when a search runs the other way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace echomail {

constexpr size_t kMaxPatternLength = 32;
constexpr size_t kShiftTableSize = 32;
constexpr long kNotFound = -1;

struct PatternSearcher {
  bool ignoreCase = false;  // compare letters without regard to case
  int direction = 0;        // +1 forward, -1 backward: what shift was built for
  uint8_t length = 0;       // pattern length, at most 32
  uint8_t reversed[kMaxPatternLength + 1] = {};  // the pattern back to front, zero after
  uint8_t shift[kShiftTableSize] = {};
};

// Sets the searcher up for a pattern; a longer pattern is cut to its first
// 32 characters.  With ignoreCase, ASCII letters match either case.
void MakeSearcher(PatternSearcher* searcher, const std::string& pattern, bool ignoreCase);

// Searches text between start and end (byte positions).  When end > start:
// the first occurrence that lies wholly in [start, end).  When end < start:
// the last occurrence that lies wholly in [end, start), scanning backward.
// kNotFound when there is none, when start == end, and for an empty
// pattern.
// REQUIRES: text holds max(start, end) readable bytes.
long Search(PatternSearcher* searcher, const uint8_t* text, size_t start, size_t end);

}  // namespace echomail
