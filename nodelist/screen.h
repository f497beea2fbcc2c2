// What VLMNCOMP shows: the green banner, the zone/region/net display on row
// 6 while the text is compiled, and the index and completion lines on row 9.
#pragma once

#include <cstdint>
#include <string>

#include "nodelist/passes.h"

namespace nodelist {

// Text mode, the banner in green, the cursor hidden.  On a terminal the
// normal cursor and colour come back when the program ends, however it ends.
void StartScreen();

// The stop when the text nodelist (NODELIST.BBS or the file named on the
// command line) cannot be opened.
void ShowMissingNodelist(const std::string& name);

// Row 6: the heading of the net display.
void ShowNetHeading();

// Row 6: the values after a net line, each at its column as a decimal number
// followed by three blanks.  Without a terminal the row is written whole as
// one line, the heading with the values at their columns, and only when the
// zone changes: a log gets a few lines, not one per net.
void ShowNetValues(int16_t zone, int16_t region, int16_t net);

// Row 9: the second pass begins.
void ShowCreatingIndex();

// Row 9: the run is complete; the normal cursor comes back.  When groups
// had to be left out of NETLIST.VLM or cut short, says how many and why
// instead, and returns false: the BBS will not find every node.
bool ShowCompleted(const NetListTally& tally);

}  // namespace nodelist
