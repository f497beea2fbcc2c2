// Text and file helpers every program shares.  Texts are code page 437
// bytes; each helper returns a new text.
#pragma once

#include <cstddef>
#include <string>

namespace bbs {

// Each byte on its own: a-z to A-Z, the accented small letters of the code
// page to their capital (or to the plain capital where the code page has
// no accented one), every other byte unchanged.  Same length as the input.
std::string UpperCase(const std::string& text);

// Drops every byte <= 0x20 from the end, then from the start; blanks inside
// the text stay.
std::string TrimBlanks(const std::string& text);

// Appends spaces up to `width`; a text already that long comes back whole
// (never cut).
std::string PadRight(const std::string& text, size_t width);

// True when the file opens for reading and writing (mode 2); it is closed
// again at once.  A read-only or locked file counts as absent, and the
// empty path is false without touching the disk.
bool FileExists(const std::string& path);

}  // namespace bbs
