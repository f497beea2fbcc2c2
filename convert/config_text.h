// The 5.x configuration: a text file CONFIG.BB# read item by item from its
// start, the way the 5.x BBS wrote it.
//
//   N1 .. N37   whole numbers: optional "+" or "-", then decimal digits or
//               "$" and hexadecimal digits; blanks, tabs and line ends
//               (codes up to 0x20) before each are skipped, and the number
//               ends before the next such character.  At the end: 0.
//   F1 .. F14   the next 14 characters one by one, whatever they are (a line
//               end counts as its CR and LF; past the end 0x1A).  F1 is the
//               character that ended N37.
//   menu list   the rest of that line, cut to 80 characters.
//   L1 .. L21   the following 21 lines, each cut to its field's capacity;
//               a missing line is empty.
//
// A Ctrl-Z (0x1A) ends the text, as DOS editors mark the end of a text file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace convert {

constexpr size_t kOldConfigNumbers = 37;
constexpr size_t kOldConfigFlags = 14;
constexpr size_t kOldConfigLines = 21;
constexpr size_t kOldConfigMenuCapacity = 80;

// Capacity of the field each line L1..L21 goes to.
constexpr std::array<size_t, kOldConfigLines> kOldConfigLineCapacity = {
    35, 80, 80, 72, 8, 80, 50, 50, 50, 50, 50, 50, 50, 50, 50, 80, 14, 14, 14, 50, 50};

struct OldConfigText {
  std::array<int16_t, kOldConfigNumbers> numbers{};  // N1..N37 as 16-bit values
  std::array<uint8_t, kOldConfigFlags> flags{};      // F1..F14
  std::string menuList;                              // rest of the flag line
  std::array<std::string, kOldConfigLines> lines;    // L1..L21, cut
};

// The error number of a malformed number (the run-time error report's).
constexpr int kBadNumericFormat = 106;

// Reads the items from the file's bytes.  Returns 0, or 106 when a number
// is malformed or does not fit in 16 bits (then *config is partly filled).
int ParseOldConfig(const std::string& text, OldConfigText* config);

}  // namespace convert
