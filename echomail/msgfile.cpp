#include "echomail/msgfile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace echomail {
namespace {

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool IsUpperLetter(uint8_t c) { return c >= 'A' && c <= 'Z'; }
bool IsLetter(uint8_t c) { return IsUpperLetter(c) || (c >= 'a' && c <= 'z'); }
bool IsSpace(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
uint8_t Upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c; }
uint8_t Lower(uint8_t c) { return IsUpperLetter(c) ? static_cast<uint8_t>(c + 32) : c; }

// The byte at i, or 0 past the end: a zero byte and the end both end a
// text for the scanners below, so none of them reads past the buffer.
uint8_t At(TextView t, size_t i) {
  if (i >= t.length) return 0;
  if (t.data != nullptr) return t.data[i];
  TextSource* s = t.source;
  if (s == nullptr || s->failed) return 0;
  if (i < s->start || i >= s->start + s->filled) {
    const size_t count = std::min(TextSource::kWindow, t.length - i);
    if (!s->read(i, s->window, count)) {
      s->failed = true;
      s->filled = 0;
      return 0;
    }
    s->start = i;
    s->filled = count;
  }
  return s->window[i - s->start];
}

// A run of decimal digits at *i.  value saturates (a run of digits longer
// than any field is no use); low8 is the number's low eight bits.
struct Number {
  uint64_t value = 0;
  uint8_t low8 = 0;
};
Number ReadDigits(TextView t, size_t* i) {
  Number n;
  while (IsDigit(At(t, *i))) {
    unsigned d = At(t, *i) - '0';
    if (n.value < 1000000000000ull) n.value = n.value * 10 + d;
    n.low8 = static_cast<uint8_t>(n.low8 * 10 + d);
    ++*i;
  }
  return n;
}

// A 16-bit field takes the number's low sixteen bits, as a 16-bit int
// would have.
int16_t Low16(uint64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }

// One "%d" conversion: blanks skipped, an optional sign, at least one digit.
bool ScanInt(TextView t, size_t* i, int16_t* out) {
  size_t p = *i;
  while (IsSpace(At(t, p))) ++p;
  bool negative = false;
  if (At(t, p) == '+' || At(t, p) == '-') {
    negative = At(t, p) == '-';
    ++p;
  }
  if (!IsDigit(At(t, p))) return false;
  uint64_t v = 0;
  while (IsDigit(At(t, p))) {
    v = (v * 10 + (At(t, p) - '0')) & 0xFFFFFFFFull;
    ++p;
  }
  if (negative) v = (0 - v) & 0xFFFFFFFFull;
  *out = Low16(v);
  *i = p;
  return true;
}

bool ScanChar(TextView t, size_t* i, char c) {
  if (At(t, *i) != static_cast<uint8_t>(c)) return false;
  ++*i;
  return true;
}

// Tries "%d:%d/%d.%d", "%d:%d/%d", "%d/%d.%d" and "%d/%d" at i, in that
// order; true with the address of the first that converts all its numbers.
bool ScanAddress(TextView t, size_t i, FidoAddress* a) {
  for (int form = 0; form < 4; ++form) {
    FidoAddress f;
    size_t p = i;
    bool ok = true;
    if (form < 2) ok = ScanInt(t, &p, &f.zone) && ScanChar(t, &p, ':');
    ok = ok && ScanInt(t, &p, &f.net) && ScanChar(t, &p, '/') && ScanInt(t, &p, &f.node);
    if (form == 0 || form == 2) ok = ok && ScanChar(t, &p, '.') && ScanInt(t, &p, &f.point);
    if (ok) {
      *a = f;
      return true;
    }
  }
  return false;
}

// Position of the next c at or after i before a zero byte or the end.
bool FindChar(TextView t, size_t i, uint8_t c, size_t* found) {
  for (; At(t, i) != 0; ++i) {
    if (At(t, i) == c) {
      *found = i;
      return true;
    }
  }
  return false;
}

constexpr char kMonths[] = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";
constexpr char kMonthNames[] = "JanFebMarAprMayJunJulAugSepOctNovDec";

}  // namespace

std::string GetZeroText(const uint8_t* field, size_t width) {
  size_t n = 0;
  while (n < width && field[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(field), n);
}

void PutZeroText(uint8_t* field, size_t width, const std::string& text) {
  size_t n = text.size() < width - 1 ? text.size() : width - 1;
  for (size_t i = 0; i < width; ++i) field[i] = i < n ? static_cast<uint8_t>(text[i]) : 0;
}

std::string AsciiUpper(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(Upper(static_cast<uint8_t>(c)));
  return out;
}

std::string ProperCase(const std::string& text) {
  std::string out = text;
  bool startOfWord = true;
  for (char& ch : out) {
    uint8_t c = static_cast<uint8_t>(ch);
    if (IsLetter(c)) ch = static_cast<char>(startOfWord ? Upper(c) : Lower(c));
    startOfWord = c == ' ' || c == ',' || c == '-' || c == '.' || c == '/' || c == '_';
  }
  return out;
}

std::string DateText(const uint8_t* stamp) {
  int month = stamp[4];
  std::string name = (month >= 1 && month <= 12) ? std::string(&kMonthNames[3 * (month - 1)], 3)
                                                 : std::string("???");
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%i %s %02i  %02i:%02i", stamp[3], name.c_str(),
                stamp[5] % 100, stamp[2], stamp[1]);
  return buffer;
}

bool ParseDateText(const uint8_t* field, size_t width, uint8_t* stamp) {
  std::string copy = AsciiUpper(GetZeroText(field, width));
  TextView t{reinterpret_cast<const uint8_t*>(copy.data()), copy.size()};
  size_t i = 0;

  while (At(t, i) != 0 && !IsDigit(At(t, i))) ++i;
  Number day = ReadDigits(t, &i);
  if (day.value < 1 || day.value > 31) return false;

  while (At(t, i) != 0 && !IsLetter(At(t, i))) ++i;
  int month = 0;
  for (int m = 0; m < 12 && month == 0; ++m) {
    if (At(t, i) == kMonths[3 * m] && At(t, i + 1) == kMonths[3 * m + 1] &&
        At(t, i + 2) == kMonths[3 * m + 2]) {
      month = m + 1;
    }
  }
  if (month == 0) return false;
  i += 3;

  while (At(t, i) != 0 && !IsDigit(At(t, i))) ++i;
  if (!IsDigit(At(t, i))) return false;
  Number year = ReadDigits(t, &i);
  uint8_t yearByte;
  if (year.value < 80) {
    yearByte = static_cast<uint8_t>(100 + year.value);  // 2000 to 2079
  } else if (year.value <= 255) {
    yearByte = static_cast<uint8_t>(year.value);
  } else if (year.value >= 1900 && year.value <= 2155) {
    yearByte = static_cast<uint8_t>(year.value - 1900);
  } else {
    yearByte = year.low8;
  }

  while (At(t, i) != 0 && !IsDigit(At(t, i))) ++i;
  Number hour = ReadDigits(t, &i);
  if (At(t, i) != 0) ++i;  // the colon
  Number minute = ReadDigits(t, &i);

  stamp[0] = 0;
  stamp[1] = minute.low8;
  stamp[2] = hour.low8;
  stamp[3] = static_cast<uint8_t>(day.value);
  stamp[4] = static_cast<uint8_t>(month);
  stamp[5] = yearByte;
  return true;
}

std::string RemoveReplyPrefixes(const std::string& subject) {
  std::string upper = AsciiUpper(subject);
  size_t position = 0;
  bool removed = false;
  for (;;) {
    size_t found = upper.find("RE:", position);
    if (found == std::string::npos || found != position) break;
    position = found + 3;
    while (position < upper.size() && upper[position] == ' ') ++position;
    removed = true;
  }
  return removed ? subject.substr(position) : subject;
}

std::string NetmailControlLines(const FidoAddress& destination, const FidoAddress& ours) {
  std::string lines;
  char buffer[96];
  if (destination.zone != ours.zone) {
    std::snprintf(buffer, sizeof buffer, "\x01INTL %i:%i/%i %i:%i/%i\r\n", destination.zone,
                  destination.net, destination.node, ours.zone, ours.net, ours.node);
    lines += buffer;
  }
  if (ours.point != 0) {
    std::snprintf(buffer, sizeof buffer, "\x01" "FMPT %i\r\n", ours.point);
    lines += buffer;
  }
  if (destination.point != 0) {
    std::snprintf(buffer, sizeof buffer, "\x01TOPT %i\r\n", destination.point);
    lines += buffer;
  }
  return lines;
}

void MakeControlSearchers(ControlSearchers* searchers) {
  MakeSearcher(&searchers->origin, " * Origin:", false);
  MakeSearcher(&searchers->fmpt, "\x01" "FMPT", false);
  MakeSearcher(&searchers->intl, "\x01INTL", false);
}

FidoAddress ParseIntlOrigin(ControlSearchers* searchers, TextView text) {
  return IntlOriginAt(text, Search(&searchers->intl, text.data, 0, text.length));
}

FidoAddress IntlOriginAt(TextView text, long found) {
  FidoAddress a;
  if (found == kNotFound) return a;
  // Past 0x01, "INTL", the blank and the destination's first character,
  // then past the blank that ends the destination.
  size_t i = static_cast<size_t>(found) + 7;
  size_t blank = 0;
  if (!FindChar(text, i, ' ', &blank)) return a;
  i = blank + 1;
  if (IsDigit(At(text, i))) {
    Number zone = ReadDigits(text, &i);
    if (At(text, i) != ':') return a;
    a.zone = Low16(zone.value);
    ++i;
    if (IsDigit(At(text, i))) {
      Number net = ReadDigits(text, &i);
      if (At(text, i) == '/') {
        a.net = Low16(net.value);
        ++i;
      }
    }
  }
  if (IsDigit(At(text, i))) a.node = Low16(ReadDigits(text, &i).value);
  return a;
}

int16_t ParseFmptPoint(ControlSearchers* searchers, TextView text) {
  return FmptPointAt(text, Search(&searchers->fmpt, text.data, 0, text.length));
}

int16_t FmptPointAt(TextView text, long found) {
  if (found == kNotFound) return 0;
  size_t i = static_cast<size_t>(found) + 6;
  if (!IsDigit(At(text, i))) return 0;
  return Low16(ReadDigits(text, &i).value);
}

FidoAddress ParseOriginAddress(ControlSearchers* searchers, TextView text) {
  const size_t m = searchers->origin.length;
  size_t start = text.length;
  long found = kNotFound;
  for (;;) {
    found = Search(&searchers->origin, text.data, start, 0);
    if (found == kNotFound) return FidoAddress();
    uint8_t before = found > 0 ? text.data[found - 1] : 0;
    if (before == '\r' || before == '\n') break;
    // Any earlier occurrence ends before this one's last character.
    start = static_cast<size_t>(found) + m - 1;
  }
  return OriginAddressAt(text, found);
}

FidoAddress OriginAddressAt(TextView text, long found) {
  FidoAddress none;
  if (found == kNotFound) return none;
  size_t paren = 0;
  if (!FindChar(text, static_cast<size_t>(found), '(', &paren)) return none;
  size_t i = paren + 1;
  for (;;) {
    FidoAddress a;
    if (ScanAddress(text, i, &a)) {
      if (a.net != 0 || a.node != 0) return a;
      // "(0:0/0)" says nothing; look on from the next character.
      ++i;
      continue;
    }
    if (!FindChar(text, i, '(', &paren)) return none;
    i = paren + 1;
  }
}

namespace {

bool LineBreak(uint8_t c) { return c == '\r' || c == '\n'; }

// Calls found(p) for every occurrence that lies wholly in bytes[0, n) and
// begins in [from, to), in order.
template <typename Found>
void EachOccurrence(PatternSearcher* searcher, const uint8_t* bytes, size_t n, size_t from,
                    size_t to, Found found) {
  for (size_t start = from; start < to && start < n;) {
    const long at = Search(searcher, bytes, start, n);
    if (at == kNotFound || static_cast<size_t>(at) >= to) return;
    found(static_cast<size_t>(at));
    start = static_cast<size_t>(at) + 1;
  }
}

}  // namespace

void ScanControlBlock(ControlSearchers* searchers, ControlScan* scan, const uint8_t* block,
                      size_t length) {
  if (length == 0) return;
  // Occurrences that begin in the carried bytes and end in this block.  The
  // carry is longer than any pattern, so one that begins at its first byte
  // lies wholly in it (and was seen before) unless the carry is the whole
  // text so far: a first byte of the joint needs no byte before it.
  uint8_t joint[2 * ControlScan::kCarry];
  const size_t fromBlock = std::min(length, ControlScan::kCarry);
  std::memcpy(joint, scan->carry, scan->carried);
  std::memcpy(joint + scan->carried, block, fromBlock);
  const size_t jointLength = scan->carried + fromBlock;
  const size_t jointStart = scan->seen - scan->carried;  // text position of joint[0]
  const size_t carried = scan->carried;

  auto first = [&](PatternSearcher* searcher, long* place) {
    if (*place != kNotFound) return;
    const size_t m = searcher->length;
    EachOccurrence(searcher, joint, jointLength, 0, carried, [&](size_t p) {
      if (*place == kNotFound && p + m > carried) *place = static_cast<long>(jointStart + p);
    });
    if (*place != kNotFound) return;
    EachOccurrence(searcher, block, length, 0, length, [&](size_t p) {
      if (*place == kNotFound) *place = static_cast<long>(scan->seen + p);
    });
  };
  first(&searchers->intl, &scan->intl);
  first(&searchers->fmpt, &scan->fmpt);

  const size_t m = searchers->origin.length;
  EachOccurrence(&searchers->origin, joint, jointLength, 0, carried, [&](size_t p) {
    if (p + m > carried && p > 0 && LineBreak(joint[p - 1])) {
      scan->origin = static_cast<long>(jointStart + p);
    }
  });
  EachOccurrence(&searchers->origin, block, length, 0, length, [&](size_t p) {
    const uint8_t before = p > 0 ? block[p - 1] : (carried > 0 ? scan->carry[carried - 1] : 0);
    if (LineBreak(before)) scan->origin = static_cast<long>(scan->seen + p);
  });

  // The carry: the last bytes seen, up to its size.
  if (length >= ControlScan::kCarry) {
    std::memcpy(scan->carry, block + length - ControlScan::kCarry, ControlScan::kCarry);
    scan->carried = ControlScan::kCarry;
  } else {
    const size_t keep = std::min(ControlScan::kCarry - length, scan->carried);
    std::memmove(scan->carry, scan->carry + scan->carried - keep, keep);
    std::memcpy(scan->carry + keep, block, length);
    scan->carried = keep + length;
  }
  scan->seen += length;
}

}  // namespace echomail
