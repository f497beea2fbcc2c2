// Taking a line of NODELIST.BBS apart: tokens, the keyword that decides the
// line's kind, and numbers.
//
// Fields are separated by single spaces.  A token is taken from the front of
// the line only when a space follows it, so the last field of a line is never
// a token: it stays in the line and ends up in the remainder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace nodelist {

constexpr size_t kLineWidth = 180;   // characters of a line that count
constexpr size_t kTokenWidth = 40;   // characters of a token that count

enum class LineKind {
  kNode,    // an ordinary line without keyword (also comments, empty lines)
  kHub,     // "HU...": an ordinary node line
  kHost,    // "H" and anything else: a net line
  kRegion,  // "R...": a net line
  kZone,    // "Z...": a net line
};

inline bool IsNetLine(LineKind kind) {
  return kind == LineKind::kHost || kind == LineKind::kRegion || kind == LineKind::kZone;
}

// Returns the text before the first space (its first 40 characters) and
// removes that text and the space from `line`.  A line without a space gives
// the empty token and stays as it is; two spaces in a row give an empty token.
std::string NextToken(std::string& line);

// Decides the line's kind by its first two characters (case-sensitive) and
// removes its keyword: 4 characters for a hub, 5 for a host, one token for a
// region or zone line, nothing otherwise.  A line shorter than two characters
// is an ordinary line and keeps what it has.
LineKind TakeKeyword(std::string& line);

// The number a token holds: leading blanks, an optional sign, then decimal
// digits or "$" and hexadecimal digits, the value below 2^31; the low 16 bits
// count.  Anything else (the empty token included) is 0.
int16_t ReadNumber(const std::string& token);

}  // namespace nodelist
