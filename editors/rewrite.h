// The rewrite of NEWIN.DAT that both batch editors make: NEWIN.DAT is read
// as a plain file of 162-byte records, from record 0 (the store's header)
// on, each record is passed to the editor's rule and appended to the work
// file NEWIN.$$$, and at the end NEWIN.$$$ takes NEWIN.DAT's place.  Record
// 0 and deleted records go through like any other; a trailing piece shorter
// than a record is dropped.  The store's index is not touched.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "bbsdata/newin.h"

namespace editors {

// A command-line argument as the editors use it: upper-cased, then cut to
// 12 characters, the width of a file or area name.
std::string CommandArgument(const std::string& argument);

// What a command line without all of its arguments lacks, from the named
// arguments as read: "missing argument Newname", "missing arguments Old,
// New and Section".
std::string MissingArguments(const std::vector<std::pair<std::string, std::string>>& named);

// Opens NEWIN.DAT for reading and writing.  When it is missing, writes
// "Newin file not found.  Aborting..." (no line end); when it is there but
// cannot be opened (read-only, not ours, locked), a line that says so and
// why.  Either ends the program with exit code 1.  Returns the handle.
int OpenNewinOrStop();

// The new data file needs as much room as the old: the current drive's
// free space must be greater than NEWIN.DAT's whole records.  When it is
// not, closes the file, writes "Insufficient disk space." and an empty
// line and ends the program with exit code 1; nothing has been written.
void CheckDiskSpaceOrStop(int newin);

// A rule changes a record in place (or leaves it as it is).
using RecordRule = void (*)(bbs::NewinRecord& record);

// Copies every whole record of the open NEWIN.DAT through `rule` into a
// fresh NEWIN.$$$, then closes both, deletes NEWIN.DAT and renames
// NEWIN.$$$ to NEWIN.DAT.  Any file failure ends the program with a
// run-time error report; until NEWIN.DAT is deleted it is intact.
void RewriteNewin(int newin, RecordRule rule);

}  // namespace editors
