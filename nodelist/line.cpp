#include "nodelist/line.h"

namespace nodelist {

std::string NextToken(std::string& line) {
  size_t space = line.find(' ');
  if (space == std::string::npos) return std::string();
  std::string token = line.substr(0, space < kTokenWidth ? space : kTokenWidth);
  line.erase(0, space + 1);
  return token;
}

void ToBlankForm(std::string& line) {
  size_t comma = line.find(',');
  if (comma == std::string::npos || line.find(' ') < comma) return;
  if (comma == 0) line.erase(0, 1);
  for (char& ch : line) {
    if (ch == ',') ch = ' ';
  }
}

namespace {

bool SameLettersIgnoringCase(const std::string& text, size_t length, const char* word) {
  size_t i = 0;
  for (; i < length && word[i] != '\0'; ++i) {
    char a = text[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    char b = word[i];
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    if (a != b) return false;
  }
  return i == length && word[i] == '\0';
}

// A held, private or down node keeps its number and its place in its net;
// reading the keyword as a host line (Hold) or as the number 0 (Pvt, Down)
// would move it and the nodes after it out of their net.
bool TakeStatusKeyword(std::string& line) {
  size_t end = line.find(' ');
  size_t length = end == std::string::npos ? line.size() : end;
  for (const char* word : {"Pvt", "Hold", "Down"}) {
    if (SameLettersIgnoringCase(line, length, word)) {
      line.erase(0, end == std::string::npos ? length : length + 1);
      return true;
    }
  }
  return false;
}

}  // namespace

LineKind TakeKeyword(std::string& line) {
  if (TakeStatusKeyword(line)) return LineKind::kStatus;
  if (line.size() < 2) return LineKind::kNode;
  switch (line[0]) {
    case 'H':
      // Published nodelists write "Hub" in mixed case; taking it for a
      // host would make a net of every hub and cut its number's first
      // digit, so the second letter counts in either case.
      if (line[1] == 'U' || line[1] == 'u') {
        line.erase(0, 4);  // erase() stops at the end of a shorter line
        return LineKind::kHub;
      }
      line.erase(0, 5);
      return LineKind::kHost;
    case 'R':
      NextToken(line);
      return LineKind::kRegion;
    case 'Z':
      NextToken(line);
      return LineKind::kZone;
    default:
      return LineKind::kNode;
  }
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

int16_t ReadNumber(const std::string& token) {
  constexpr int64_t kLimit = int64_t{1} << 31;
  size_t i = 0;
  while (i < token.size() && (token[i] == ' ' || token[i] == '\t')) ++i;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
    negative = token[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < token.size() && token[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == token.size()) return 0;  // no digits at all
  int64_t value = 0;
  for (; i < token.size(); ++i) {
    int digit = HexDigit(token[i]);
    if (digit < 0 || digit >= base) return 0;
    value = value * base + digit;
    if (value >= kLimit) return 0;
  }
  if (negative) value = -value;
  return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF));
}

}  // namespace nodelist
