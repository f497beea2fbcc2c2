#include "echomail/searcher.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace echomail {
namespace {

uint8_t Lower(uint8_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// The plain search the searcher must agree with.
long Naive(const std::string& pattern, bool ignoreCase, const std::string& text, size_t start,
           size_t end) {
  std::string p = pattern.substr(0, 32);
  size_t m = p.size();
  auto matches = [&](size_t at) {
    for (size_t k = 0; k < m; ++k) {
      uint8_t a = text[at + k], b = p[k];
      if (ignoreCase ? Lower(a) != Lower(b) : a != b) return false;
    }
    return true;
  };
  if (m == 0) return kNotFound;
  if (end > start) {
    for (size_t at = start; at + m <= end; ++at)
      if (matches(at)) return static_cast<long>(at);
  } else if (start > end && start >= m) {
    for (size_t at = start - m + 1; at-- > end;)
      if (matches(at)) return static_cast<long>(at);
  }
  return kNotFound;
}

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(SearcherTest, AgreesWithANaiveSearchOnRandomTexts) {
  // Letters of both cases, and characters that share their low five bits
  // with them ('A' 0x41, 'a' 0x61, '!' 0x21, 0x01, 'Q' 0x51 ...), so that
  // shared table entries and the case test are both put to work.
  const std::string alphabet = std::string("aAbB!\x01QqRr \"\xC1\xE1", 14);
  std::mt19937 rng(1990);
  auto pick = [&](size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += alphabet[rng() % alphabet.size()];
    return s;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string text = pick(rng() % 120);
    std::string pattern = pick(1 + rng() % 6);
    if (!text.empty() && rng() % 2) {  // often take the pattern from the text
      size_t at = rng() % text.size();
      pattern = text.substr(at, 1 + rng() % 6);
    }
    bool ignoreCase = rng() % 2;
    PatternSearcher s;
    MakeSearcher(&s, pattern, ignoreCase);
    // Several searches on one searcher, directions mixed, so that the table
    // is rebuilt when the direction turns.
    for (int q = 0; q < 4; ++q) {
      size_t a = text.empty() ? 0 : rng() % (text.size() + 1);
      size_t b = text.empty() ? 0 : rng() % (text.size() + 1);
      if (q == 0) a = 0, b = text.size();
      if (q == 1) a = text.size(), b = 0;
      ASSERT_EQ(Search(&s, Bytes(text), a, b), Naive(pattern, ignoreCase, text, a, b))
          << "text '" << text << "' pattern '" << pattern << "' " << a << "->" << b
          << (ignoreCase ? " ignoring case" : " exact");
    }
  }
}

TEST(SearcherTest, Cases) {
  const std::string text = "Hello\r\n * Origin: one\r\n * origin: two\r\n";
  struct {
    const char* pattern;
    bool ignoreCase;
    size_t start, end;
    long want;
  } cases[] = {
      {" * Origin:", false, 0, text.size(), 7},
      {" * Origin:", false, text.size(), 0, 7},   // the lower-case one is not it
      {" * ORIGIN:", true, text.size(), 0, 23},   // last one, either case
      {" * ORIGIN:", true, 0, text.size(), 7},
      {" * ORIGIN:", false, 0, text.size(), kNotFound},
      {"Hello", false, 1, text.size(), kNotFound},  // starts before the range
      {"Hello", false, 5, 0, 0},                    // wholly inside [0, 5)
      {"Hello", false, 4, 0, kNotFound},
      {"two", false, 0, text.size() - 3, kNotFound},  // runs past the end
      {"", false, 0, text.size(), kNotFound},
      {"x", false, 3, 3, kNotFound},
  };
  for (const auto& c : cases) {
    PatternSearcher s;
    MakeSearcher(&s, c.pattern, c.ignoreCase);
    EXPECT_EQ(Search(&s, Bytes(text), c.start, c.end), c.want)
        << c.pattern << " " << c.start << "->" << c.end;
  }
}

TEST(SearcherTest, PatternsAreCutTo32Characters) {
  std::string first32 = "0123456789abcdefghijklmnopqrstuv";
  std::string text = "xx" + first32 + "DIFFERENT";
  PatternSearcher s;
  MakeSearcher(&s, first32 + "wxyz", false);
  EXPECT_EQ(s.length, 32);
  EXPECT_EQ(Search(&s, Bytes(text), 0, text.size()), 2);
  EXPECT_EQ(Search(&s, Bytes(text), text.size(), 0), 2);
}

}  // namespace
}  // namespace echomail
