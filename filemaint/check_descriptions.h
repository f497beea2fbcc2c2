// First phase of a run: every description of NEWIN.DAT is checked against
// the files on disk.  A description whose file is gone is listed in
// MISSING.FIL and set to file state 0 in place; it is never looked at again
// by a later run.
#pragma once

#include <string>

namespace filemaint {

constexpr char kMissingListFile[] = "MISSING.FIL";
// Columns of the file name in a MISSING.FIL line; the area name follows.
constexpr size_t kMissingNameWidth = 15;

// The directory of newly uploaded files, the second place a described file
// may sit; empty when no area is named NEWIN.
std::string NewinDirectory();

// Reads and rewrites NEWIN.DAT (a plain file of 162-byte records, record 0
// the store's header), writes MISSING.FIL and deletes it again when no
// description was missing.  Failing file operations end the run with a
// run-time error report.
void CheckDescriptions();

}  // namespace filemaint
