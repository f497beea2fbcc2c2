// EXT-SWAP Old New Section: changes one file extension to another in the
// file names of the descriptions of one file area, or of all areas, by
// rewriting NEWIN.DAT.  Files on disk and the store's index stay as they
// are, so the sysop purges the NEWIN file from the BBS afterwards.
#pragma once

#include <string>
#include <vector>

#include "bbsdata/newin.h"

namespace editors {

// The text after the last "." of a file name, at most 3 characters; empty
// when there is no dot or a "\" follows it.
std::string ExtensionOf(const std::string& fileName);

// The file name with the 3 characters after its first "." replaced by
// `newExtension` (put at the end), cut to the 12 characters of the field.
std::string SwapExtension(const std::string& fileName, const std::string& newExtension);

// The rule of the rewrite.  `section` "ALL" takes every area; a record of
// the area whose extension is `oldExtension` gets `newExtension`, unless it
// is in file state 2.
void SwapRecordExtension(bbs::NewinRecord& record, const std::string& oldExtension,
                         const std::string& newExtension, const std::string& section);

// The whole run; `arguments` excludes the program name.  Returns the exit
// code (the stops that end the program do so themselves).
int RunExtSwap(const std::vector<std::string>& arguments);
// The usage text (also --help).
void WriteExtSwapUsage();

}  // namespace editors
