// The run of VLMFILE from start to end: the active-node check, the screen,
// the area table, the two reconciliation phases, the replacement of
// NEWIN.DAT by the work file (the old data kept as NEWIN.BAK) and the
// rebuild of the NEWIN store.
#pragma once

#include <cstdint>
#include <string>

namespace filemaint {

// Exit code of a run whose rebuild of the store failed.
constexpr int kRebuildFailedExit = 1;
// Exit code of a run refused for a NEWIN.DAT of another record layout.
constexpr int kForeignLayoutExit = 1;
// Exit code of a run that found no SECTION.BB#, and of one that had to
// skip an area: the descriptions of that area were neither checked nor
// completed.
constexpr int kNoAreaFileExit = 1;
constexpr int kAreaSkippedExit = 1;

// The key builder of the NEWIN store's rebuild: the record's file name
// field whole, whatever the key number (the store has only key 1).
std::string NewinKey(const uint8_t* record, int16_t keyNumber);

// The line that reports a failed rebuild.
std::string RebuildFailedLine(int16_t storeError);

// Runs VLMFILE in the current directory; returns the exit code.  The stops
// with a run-time error report end the program from inside.
int RunVlmfile();

}  // namespace filemaint
