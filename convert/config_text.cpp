#include "convert/config_text.h"

namespace convert {

namespace {

constexpr uint8_t kEndOfText = 0x1A;

// A cursor over the text that never looks past its end.
struct TextReader {
  const std::string& text;
  size_t end;
  size_t pos = 0;

  bool AtEnd() const { return pos >= end; }
  uint8_t Peek() const { return static_cast<uint8_t>(text[pos]); }

  // One character as it stands; 0x1A past the end.
  uint8_t ReadChar() { return AtEnd() ? kEndOfText : static_cast<uint8_t>(text[pos++]); }

  // The rest of the line, cut to `capacity`; the line end (CR LF, CR or LF)
  // is consumed.
  std::string ReadLine(size_t capacity) {
    std::string line;
    while (!AtEnd() && Peek() != '\r' && Peek() != '\n') {
      if (line.size() < capacity) line.push_back(text[pos]);
      ++pos;
    }
    if (!AtEnd() && Peek() == '\r') ++pos;
    if (!AtEnd() && Peek() == '\n') ++pos;
    return line;
  }

  // A whole number; false when the characters are not one.
  bool ReadNumber(int16_t* value) {
    while (!AtEnd() && Peek() <= 0x20) ++pos;
    std::string token;
    while (!AtEnd() && Peek() > 0x20) token.push_back(text[pos++]);
    *value = 0;
    if (token.empty()) return true;  // at the end of the text
    size_t i = 0;
    bool negative = false;
    if (token[i] == '+' || token[i] == '-') negative = token[i++] == '-';
    if (i < token.size() && token[i] == '$') {
      ++i;
      if (i == token.size()) return false;
      uint32_t v = 0;
      for (; i < token.size(); ++i) {
        char c = token[i];
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                           : -1;
        if (digit < 0) return false;
        v = v * 16 + static_cast<uint32_t>(digit);
        if (v > 0xFFFF) return false;
      }
      // Hexadecimal gives the 16 bits as written: $FFFF is -1.
      uint16_t bits = static_cast<uint16_t>(negative ? 0x10000 - v : v);
      *value = static_cast<int16_t>(bits);
      return true;
    }
    if (i == token.size()) return false;
    int32_t v = 0;
    for (; i < token.size(); ++i) {
      if (token[i] < '0' || token[i] > '9') return false;
      v = v * 10 + (token[i] - '0');
      if (v > 32768) return false;
    }
    if (negative) v = -v;
    if (v > 32767) return false;
    *value = static_cast<int16_t>(v);
    return true;
  }
};

}  // namespace

int ParseOldConfig(const std::string& text, OldConfigText* config) {
  *config = OldConfigText{};
  size_t end = text.find(static_cast<char>(kEndOfText));
  TextReader reader{text, end == std::string::npos ? text.size() : end};
  for (int16_t& number : config->numbers) {
    if (!reader.ReadNumber(&number)) return kBadNumericFormat;
  }
  for (uint8_t& flag : config->flags) flag = reader.ReadChar();
  config->menuList = reader.ReadLine(kOldConfigMenuCapacity);
  for (size_t i = 0; i < kOldConfigLines; ++i) {
    config->lines[i] = reader.ReadLine(kOldConfigLineCapacity[i]);
  }
  return 0;
}

}  // namespace convert
