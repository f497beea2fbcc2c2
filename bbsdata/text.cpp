#include "bbsdata/text.h"

#include <array>
#include <cstdint>

namespace bbs {
namespace {

// Capitals of the bytes 0x81-0xA7 of code page 437.  Bytes that are
// already capitals or are no letters map to themselves.
constexpr std::array<uint8_t, 0xA7 - 0x81 + 1> kAccentedCapitals = {
    0x9A, 0x90, 0x41, 0x8E, 0x41, 0x8F, 0x80, 0x45,  // 81-88: u" e' a^ a" a` ao c, e^
    0x45, 0x45, 0x49, 0x49, 0x49, 0x8E, 0x8F, 0x90,  // 89-90: e" e` i" i^ i` A" Ao E'
    0x92, 0x92, 0x4F, 0x99, 0x4F, 0x55, 0x55, 0x59,  // 91-98: ae AE o^ o" o` u^ u` y"
    0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0x41,  // 99-A0: O" U" (signs) a'
    0x49, 0x4F, 0x55, 0xA5, 0xA5, 0x41, 0x4F,        // A1-A7: i' o' u' n~ N~ a_ o_
};

constexpr bool IsBlankOrControl(char c) { return static_cast<uint8_t>(c) <= 0x20; }

}  // namespace

std::string UpperCase(const std::string& text) {
  std::string result = text;
  for (char& c : result) {
    uint8_t b = static_cast<uint8_t>(c);
    if (b >= 'a' && b <= 'z') {
      b = static_cast<uint8_t>(b - 'a' + 'A');
    } else if (b >= 0x81 && b <= 0xA7) {
      b = kAccentedCapitals[b - 0x81];
    }
    c = static_cast<char>(b);
  }
  return result;
}

std::string TrimBlanks(const std::string& text) {
  size_t end = text.size();
  while (end > 0 && IsBlankOrControl(text[end - 1])) --end;
  size_t start = 0;
  while (start < end && IsBlankOrControl(text[start])) ++start;
  return text.substr(start, end - start);
}

std::string PadRight(const std::string& text, size_t width) {
  if (text.size() >= width) return text;
  return text + std::string(width - text.size(), ' ');
}

}  // namespace bbs
