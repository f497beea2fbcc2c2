// The opening banner: an empty line, the program's title line, an empty
// line.  The blanks inside the titles, the trailing ones before the version
// included, belong to them.
#pragma once

#include <string>

namespace bbs {

constexpr char kVlmfileTitle[] =
    "VLMFILE   -  A File Area Maintenance Utility  -   Version 6.1 as of 02/10/90.";
constexpr char kVlmncompTitle[] =
    "VLMNCOMP   -  A Nodelist Compiler for Velmora  -   Version 6.1 as of 02/10/90.";
constexpr char kExtSwapTitle[] =
    "EXT-SWAP -  A File Area Maintenance Utility  -  Version 6.0 as of 10/22/89.";
constexpr char kAreaTagTitle[] =
    "AREA-TAG -  A File Area Maintenance Utility  -  Version 6.0 as of 10/22/89.";

// Writes the three banner lines as plain console lines.  The screen
// programs that colour their banner write the same three lines themselves.
void WriteBanner(const std::string& title);

}  // namespace bbs
