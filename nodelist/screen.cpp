/*
 * Draws the compiler's progress on the DOS console: a green title, the net heading on row 6 whose
 * zone, region and net are rewritten in place as net lines pass, then the index message and the
 * outcome on row 9. StartScreen registers RestoreScreen with atexit, so the colour and cursor it
 * changes are put back however the program ends. When the console is not a terminal, the row is
 * written whole instead, only when the zone first appears or changes.
 */
#include "nodelist/screen.h"

#include <cstdlib>
#include <string>

#include "bbsdata/banner.h"
#include "dos/dos.h"

namespace nodelist {
namespace {

constexpr int kGreen = 2;
constexpr int kLightGrey = 7;  // the normal DOS text colour
constexpr int kYellow = 14;
constexpr int kWhite = 15;

constexpr int kNetRow = 6;
constexpr int kIndexRow = 9;
constexpr int kZoneColumn = 7;
constexpr int kRegionColumn = 26;
constexpr int kNetColumn = 44;

constexpr char kNetHeading[] = "Zone:            Region:              Net: ";

// The three trailing blanks wipe a number written there before that was up to three characters
// longer: 1000 and then 5 shows as 5, not 5000.
std::string ShownNumber(int16_t value) { return std::to_string(value) + "   "; }

void Overlay(std::string* row, int column, const std::string& text) {
  // Columns count from 1, as GotoXY takes them, and the row is padded with blanks when the text
  // would run past its end; zone 2 at column 7 goes to index 6 of the heading.
  size_t at = static_cast<size_t>(column - 1);
  if (row->size() < at + text.size()) row->resize(at + text.size(), ' ');
  row->replace(at, text.size(), text);
}

// A hidden cursor or a yellow prompt must not outlive the program, whether
// it ends normally, at the missing-nodelist stop or with a run-time error.
void RestoreScreen() {
  if (!dos::ConsoleIsTerminal()) return;
  dos::SetColour(kLightGrey);
  dos::ShowCursor();
  dos::Flush();
}

// Row 6 as one line for a console without a screen: the heading with the
// values at their columns.
std::string NetDisplayRow(int16_t zone, int16_t region, int16_t net) {
  std::string row = kNetHeading;
  Overlay(&row, kZoneColumn, std::to_string(zone));
  Overlay(&row, kRegionColumn, std::to_string(region));
  Overlay(&row, kNetColumn, std::to_string(net));
  return row;
}

}  // namespace

void StartScreen() {
  dos::DisableBreak();
  std::atexit(RestoreScreen);
  dos::SetVideoMode();
  dos::WriteLine("");
  dos::SetColour(kGreen);
  dos::HideCursor();
  dos::WriteLine(bbs::kVlmncompTitle);
  dos::WriteLine("");
}

void ShowMissingNodelist(const std::string& name) {
  dos::SetColour(kYellow);
  dos::WriteFailureLine("Couldn't find file '" + name + "'");
  dos::WriteFailureLine("Program aborted.");
}

void ShowNetHeading() {
  dos::GotoXY(1, kNetRow);
  dos::SetColour(kWhite);
  dos::Write(kNetHeading);
}

void ShowNetValues(int16_t zone, int16_t region, int16_t net) {
  if (dos::ConsoleIsTerminal()) {
    dos::GotoXY(kZoneColumn, kNetRow);
    dos::Write(ShownNumber(zone));
    dos::GotoXY(kRegionColumn, kNetRow);
    dos::Write(ShownNumber(region));
    dos::GotoXY(kNetColumn, kNetRow);
    dos::Write(ShownNumber(net));
    return;
  }
  // These statics live for the whole run; without them every net line would add a line of output,
  // so only the first call and each change of zone write the row, and region and net changes in
  // between are not shown.
  static bool shown = false;
  static int16_t zoneShown = 0;
  if (shown && zone == zoneShown) return;
  shown = true;
  zoneShown = zone;
  dos::GotoXY(1, kNetRow);
  dos::Write(NetDisplayRow(zone, region, net));
}

void ShowCreatingIndex() {
  dos::GotoXY(1, kIndexRow);
  dos::SetColour(kYellow);
  dos::Write("Creating index file...");
}

bool ShowCompleted(const NetListTally& tally) {
  dos::GotoXY(1, kIndexRow);
  // Any net left out or cut short makes the result false: NETLIST.VLM then lacks groups that
  // NODELIST.VLM holds.
  bool whole = tally.leftOut == 0 && tally.cutShort == 0;
  if (whole) {
    dos::Write("Process completed. New NODELIST.VLM and NETLIST.VLM created.");
  } else {
    const std::string limit = std::to_string(kLastListedRecord);
    // Clears the rest of row 9, where "Creating index file..." still stands.
    dos::ClearToEndOfLine();
    dos::WriteFailureLine("New NODELIST.VLM holds every line, but NETLIST.VLM not every net:");
    if (tally.leftOut > 0) {
      dos::WriteFailureLine(std::to_string(tally.leftOut) + (tally.leftOut == 1 ? " net" : " nets") +
                     " left out of NETLIST.VLM: " + (tally.leftOut == 1 ? "it starts" : "they start") +
                     " after record " + limit + ", beyond the 16-bit record numbers it holds.");
    }
    if (tally.cutShort > 0) {
      dos::WriteFailureLine(std::to_string(tally.cutShort) + (tally.cutShort == 1 ? " net" : " nets") +
                     " of more than " + limit + " records listed as " + limit +
                     " records long: its 16-bit count can say no more.");
    }
    dos::WriteFailure("The BBS will not find the nodes of those nets.");
  }
  dos::Write("\n\n");
  dos::ShowCursor();
  return whole;
}

}  // namespace nodelist
