#include "nodelist/line.h"

namespace nodelist {

std::string_view ToBlankForm(std::string_view line, char* scratch) {
  size_t size = line.size();
  size_t i = 0;
  while (i < size && line[i] != ',' && line[i] != ' ') ++i;
  if (i == size || line[i] == ' ') return line;
  for (size_t j = 0; j < size; ++j) scratch[j] = line[j] == ',' ? ' ' : line[j];
  if (i == 0) return std::string_view(scratch + 1, size - 1);
  return std::string_view(scratch, size);
}

namespace {

bool SameLettersIgnoringCase(std::string_view text, const char* word) {
  size_t i = 0;
  for (; i < text.size() && word[i] != '\0'; ++i) {
    char a = text[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    char b = word[i];
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    if (a != b) return false;
  }
  return i == text.size() && word[i] == '\0';
}

// A held, private or down node keeps its number and its place in its net;
// reading the keyword as a host line (Hold) or as the number 0 (Pvt, Down)
// would move it and the nodes after it out of their net.
bool TakeStatusKeyword(std::string_view& line) {
  size_t end = line.find(' ');
  size_t length = end == std::string_view::npos ? line.size() : end;
  // Every status word is three or four letters long.
  if (length != 3 && length != 4) return false;
  for (const char* word : {"Pvt", "Hold", "Down"}) {
    if (SameLettersIgnoringCase(line.substr(0, length), word)) {
      line.remove_prefix(end == std::string_view::npos ? length : length + 1);
      return true;
    }
  }
  return false;
}

// Takes off the first `count` characters, or all of a shorter line.
void Drop(std::string_view& line, size_t count) {
  line.remove_prefix(count < line.size() ? count : line.size());
}

}  // namespace

LineKind TakeKeyword(std::string_view& line) {
  if (TakeStatusKeyword(line)) return LineKind::kStatus;
  if (line.size() < 2) return LineKind::kNode;
  switch (line[0]) {
    case 'H':
      // Published nodelists write "Hub" in mixed case; taking it for a
      // host would make a net of every hub and cut its number's first
      // digit, so the second letter counts in either case.
      if (line[1] == 'U' || line[1] == 'u') {
        Drop(line, 4);
        return LineKind::kHub;
      }
      Drop(line, 5);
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

int16_t ReadNumber(std::string_view token) {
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
