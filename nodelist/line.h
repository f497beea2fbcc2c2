// Taking a line of NODELIST.BBS apart: tokens, the keyword that decides the
// line's kind, and numbers.  The parts are views into the line's own
// characters: a nodelist has a hundred thousand lines and more, and a copy
// of every token would cost more than reading them.
//
// Fields are separated by single spaces.  A token is taken from the front of
// the line only when a space follows it, so the last field of a line is never
// a token: it stays in the line and ends up in the remainder.
//
// The weekly list as the network distributes it separates its fields with
// commas and starts an ordinary line with a comma (",105,Name,...").  Such a
// line is turned into the blank form before anything else is read from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace nodelist {

constexpr size_t kLineWidth = 180;   // characters of a line that count
constexpr size_t kTokenWidth = 40;   // characters of a token that count

enum class LineKind {
  kNode,    // an ordinary line without keyword (also comments, empty lines)
  kHub,     // "HU...": an ordinary node line
  kStatus,  // "Pvt", "Hold" or "Down", any letter case: an ordinary node line
  kHost,    // "H" and anything else: a net line
  kRegion,  // "R...": a net line
  kZone,    // "Z...": a net line
};

inline bool IsNetLine(LineKind kind) {
  return kind == LineKind::kHost || kind == LineKind::kRegion || kind == LineKind::kZone;
}

// A line in which a comma comes before the first blank is in the
// distributed form: its copy in `scratch`, every comma a blank, the leading
// one left out, is returned.  Any other line is returned as it is.
// REQUIRES: scratch points at line.size() writable characters.
std::string_view ToBlankForm(std::string_view line, char* scratch);

// Returns the text before the first space (its first 40 characters) and
// takes that text and the space off the front of `line`.  A line without a
// space gives the empty token and stays as it is; two spaces in a row give
// an empty token.  The token is a view into the line's characters.
// Inline, with a loop of its own rather than a library search: it runs six
// times a line, and most tokens are a few characters long.
inline std::string_view NextToken(std::string_view& line) {
  const char* p = line.data();
  size_t size = line.size();
  size_t space = 0;
  while (space < size && p[space] != ' ') ++space;
  if (space == size) return std::string_view();
  std::string_view token(p, space < kTokenWidth ? space : kTokenWidth);
  line = std::string_view(p + space + 1, size - space - 1);
  return token;
}

// Decides the line's kind and removes its keyword.  A first field of Pvt,
// Hold or Down in any letter case marks a node whose status is all that is
// special about it: the field and its blank go and the line is an ordinary
// node line.  Otherwise the first two characters decide (case-sensitive, but
// for the hub's "u"): 4 characters go for a hub, 5 for a host, one token for
// a region or zone line, nothing otherwise.  A line shorter than two
// characters is an ordinary line and keeps what it has.
LineKind TakeKeyword(std::string_view& line);

// The number a token holds: leading blanks, an optional sign, then decimal
// digits or "$" and hexadecimal digits, the value below 2^31; the low 16 bits
// count.  Anything else (the empty token included) is 0.
int16_t ReadNumber(std::string_view token);

}  // namespace nodelist
