#include "echomail/searcher.h"

namespace echomail {
namespace {

uint8_t Lower(uint8_t c) { return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + 32) : c; }

// Pattern character k counted from the front.
uint8_t PatternAt(const PatternSearcher& s, size_t k) { return s.reversed[s.length - 1 - k]; }

bool Same(const PatternSearcher& s, uint8_t a, uint8_t b) {
  if (!s.ignoreCase) return a == b;
  // A quick test that lets only case-equal pairs through, then the real one.
  if (((a ^ b) & ~0x20) != 0) return false;
  return Lower(a) == Lower(b);
}

bool MatchesAt(const PatternSearcher& s, const uint8_t* text, size_t at) {
  // From the last character to the first, as the window was aligned by it.
  for (size_t k = s.length; k-- > 0;) {
    if (!Same(s, text[at + k], PatternAt(s, k))) return false;
  }
  return true;
}

void BuildTable(PatternSearcher* s, int direction) {
  const size_t m = s->length;
  for (uint8_t& entry : s->shift) entry = static_cast<uint8_t>(m);
  if (direction > 0) {
    // Aligned by the window's last character: distance to the pattern's end.
    for (size_t j = 0; j + 1 < m; ++j) {
      s->shift[PatternAt(*s, j) & 0x1F] = static_cast<uint8_t>(m - 1 - j);
    }
  } else {
    // Aligned by the window's first character: distance from the front.
    for (size_t j = m - 1; j >= 1; --j) {
      s->shift[PatternAt(*s, j) & 0x1F] = static_cast<uint8_t>(j);
    }
  }
  s->direction = direction;
}

}  // namespace

void MakeSearcher(PatternSearcher* searcher, const std::string& pattern, bool ignoreCase) {
  *searcher = PatternSearcher();
  searcher->ignoreCase = ignoreCase;
  size_t m = pattern.size() < kMaxPatternLength ? pattern.size() : kMaxPatternLength;
  searcher->length = static_cast<uint8_t>(m);
  for (size_t k = 0; k < m; ++k) searcher->reversed[k] = static_cast<uint8_t>(pattern[m - 1 - k]);
  searcher->reversed[m] = 0;
}

long Search(PatternSearcher* searcher, const uint8_t* text, size_t start, size_t end) {
  const size_t m = searcher->length;
  if (m == 0 || start == end) return kNotFound;
  int direction = end > start ? 1 : -1;
  if (searcher->direction != direction) BuildTable(searcher, direction);

  if (direction > 0) {
    if (end - start < m) return kNotFound;
    for (size_t at = start; at + m <= end;) {
      if (MatchesAt(*searcher, text, at)) return static_cast<long>(at);
      at += searcher->shift[text[at + m - 1] & 0x1F];
    }
    return kNotFound;
  }
  if (start - end < m) return kNotFound;
  for (size_t at = start - m;;) {
    if (MatchesAt(*searcher, text, at)) return static_cast<long>(at);
    size_t step = searcher->shift[text[at] & 0x1F];
    if (at < end + step) return kNotFound;
    at -= step;
  }
}

}  // namespace echomail
