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
//
// The text is read a block at a time from its start: nothing is held but
// one block and the items themselves, which have their capacities, so a
// file of any size (a number of a million digits included) costs the same
// memory.  Nothing after the last item is read.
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

// Bytes of the text the reader asks its source for at a time.
constexpr size_t kOldConfigBlockSize = 512;

// Hands the reader the next piece of the text: at most `size` bytes into
// `buffer`.  Returns how many it gave; 0 only at the end of the text.  A
// source that cannot read ends the program itself (the run-time error
// report), so the reader knows no failure of its own but a bad number.
using OldConfigSource = size_t (*)(void* context, uint8_t* buffer, size_t size);

// Reads the items from the text the source gives.  Returns 0, or 106 when
// a number is malformed or does not fit in 16 bits (then *config is partly
// filled).
int ParseOldConfig(OldConfigSource source, void* context, OldConfigText* config);
// The same for a text held in memory.
int ParseOldConfig(const std::string& text, OldConfigText* config);

}  // namespace convert
