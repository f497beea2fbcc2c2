// AREA-TAG Oldname Newname: moves every description of one file area to
// another area name by rewriting NEWIN.DAT.
#pragma once

#include <string>
#include <vector>

#include "bbsdata/newin.h"

namespace editors {

// The rule of the rewrite: a record whose area name equals `oldName`
// exactly gets `newName`; the bytes after the new name keep their values.
void RetagArea(bbs::NewinRecord& record, const std::string& oldName, const std::string& newName);

// The whole run; `arguments` excludes the program name.  Returns the exit
// code (the stops that end the program do so themselves).
int RunAreaTag(const std::vector<std::string>& arguments);
// The usage text (also --help).
void WriteAreaTagUsage();

}  // namespace editors
