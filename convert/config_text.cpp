#include "convert/config_text.h"

#include <cstring>

namespace convert {

namespace {

constexpr uint8_t kEndOfText = 0x1A;

// A cursor over the text, a block at a time, that never looks past its end
// (the end of the source or the first Ctrl-Z, whichever comes first).
struct TextReader {
  OldConfigSource source;
  void* context;
  uint8_t block[kOldConfigBlockSize];
  size_t length = 0;   // bytes of the text in block
  size_t pos = 0;      // the next of them
  bool ended = false;  // no bytes follow those in block

  // Brings in the next block when this one is used up.
  bool AtEnd() {
    if (pos < length) return false;
    pos = 0;
    length = 0;
    if (ended) return true;
    size_t got = source(context, block, sizeof block);
    if (got > sizeof block) got = sizeof block;  // a source that overstates
    if (got == 0) {
      ended = true;
      return true;
    }
    const void* stop = std::memchr(block, kEndOfText, got);
    if (stop != nullptr) {
      got = static_cast<size_t>(static_cast<const uint8_t*>(stop) - block);
      ended = true;
    }
    length = got;
    return length == 0;
  }
  // The next character; only after AtEnd() said false.
  uint8_t Peek() const { return block[pos]; }

  // One character as it stands; 0x1A past the end.
  uint8_t ReadChar() { return AtEnd() ? kEndOfText : block[pos++]; }

  // The rest of the line, cut to `capacity`; the line end (CR LF, CR or LF)
  // is consumed.
  std::string ReadLine(size_t capacity) {
    std::string line;
    while (!AtEnd() && Peek() != '\r' && Peek() != '\n') {
      if (line.size() < capacity) line.push_back(static_cast<char>(block[pos]));
      ++pos;
    }
    if (!AtEnd() && Peek() == '\r') ++pos;
    if (!AtEnd() && Peek() == '\n') ++pos;
    return line;
  }

  // A whole number: the characters above 0x20 up to the next one that is
  // not.  False when they are not a number; the reading stops there.
  bool ReadNumber(int16_t* value) {
    while (!AtEnd() && Peek() <= 0x20) ++pos;
    *value = 0;
    if (AtEnd()) return true;  // at the end of the text
    bool negative = false;
    if (Peek() == '+' || Peek() == '-') negative = block[pos++] == '-';
    if (!AtEnd() && Peek() == '$') {
      ++pos;
      bool digits = false;
      uint32_t v = 0;
      for (; !AtEnd() && Peek() > 0x20; ++pos) {
        uint8_t c = Peek();
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                           : -1;
        if (digit < 0) return false;
        v = v * 16 + static_cast<uint32_t>(digit);
        if (v > 0xFFFF) return false;
        digits = true;
      }
      if (!digits) return false;
      // Hexadecimal gives the 16 bits as written: $FFFF is -1.
      uint16_t bits = static_cast<uint16_t>(negative ? 0x10000 - v : v);
      *value = static_cast<int16_t>(bits);
      return true;
    }
    bool digits = false;
    int32_t v = 0;
    for (; !AtEnd() && Peek() > 0x20; ++pos) {
      uint8_t c = Peek();
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
      if (v > 32768) return false;
      digits = true;
    }
    if (!digits) return false;
    if (negative) v = -v;
    if (v > 32767) return false;
    *value = static_cast<int16_t>(v);
    return true;
  }
};

// A text in memory as a source.
struct TextInMemory {
  const std::string& text;
  size_t given = 0;
};

size_t GiveFromMemory(void* context, uint8_t* buffer, size_t size) {
  TextInMemory& t = *static_cast<TextInMemory*>(context);
  size_t n = t.text.size() - t.given;
  if (n > size) n = size;
  std::memcpy(buffer, t.text.data() + t.given, n);
  t.given += n;
  return n;
}

}  // namespace

int ParseOldConfig(OldConfigSource source, void* context, OldConfigText* config) {
  *config = OldConfigText{};
  TextReader reader{source, context, {}};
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

int ParseOldConfig(const std::string& text, OldConfigText* config) {
  TextInMemory t{text};
  return ParseOldConfig(GiveFromMemory, &t, config);
}

}  // namespace convert
