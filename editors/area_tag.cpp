/*
 * Renames one file area throughout NEWIN.DAT: RunAreaTag reads both names into file-level strings,
 * then has RewriteNewin hand each record to RetagRecord, which takes only the record and so reads
 * the names from those strings.
 */
#include "editors/area_tag.h"

#include "bbsdata/banner.h"
#include "bbsdata/cmdline.h"
#include "bbsdata/nodecheck.h"
#include "bbsdata/runlock.h"
#include "dos/dos.h"
#include "editors/rewrite.h"

namespace editors {
namespace {

// The names of this run, for the record rule.
std::string oldName;
// Both names are set by RunAreaTag before RewriteNewin starts calling RetagRecord.
std::string newName;

}  // namespace

void WriteAreaTagUsage() {
  dos::WriteLine("AREA-TAG - A Velmora utility for globally changing a file");
  dos::WriteLine("           section's name in the NEWIN descriptions file.");
  dos::WriteLine("");
  dos::WriteLine("USAGE:     AREA-TAG Oldname Newname");
  dos::WriteLine("");
  dos::WriteLine("           Where \"Oldname\" is the current name of the file section,");
  dos::WriteLine("           and \"Newname\" is the name you want it changed to.");
  dos::WriteLine("");
}

namespace {

void RetagRecord(bbs::NewinRecord& record) { RetagArea(record, oldName, newName); }

}  // namespace

void RetagArea(bbs::NewinRecord& record, const std::string& from, const std::string& to) {
  // Exact, case-sensitive comparison, so "Files" does not match "FILES".
  if (record.areaName() == from) record.setAreaName(to);
}

int RunAreaTag(const std::vector<std::string>& arguments) {
  dos::WriteLine("");
  bbs::HoldBbsDirectory();
  bbs::CheckNoActiveNode();
  oldName = CommandArgument(arguments.size() > 0 ? arguments[0] : "");
  newName = CommandArgument(arguments.size() > 1 ? arguments[1] : "");
  // A missing name stops the run before the banner and before NEWIN.DAT is opened, so nothing is
  // rewritten.
  if (oldName.empty() || newName.empty()) {
    bbs::WriteCommandLineError("AREA-TAG", MissingArguments({{"Oldname", oldName},
                                                             {"Newname", newName}}));
    WriteAreaTagUsage();
    return bbs::kUsageExit;
  }
  bbs::WriteBanner(bbs::kAreaTagTitle);
  int newin = OpenNewinOrStop();
  CheckDiskSpaceOrStop(newin);
  dos::WriteLine("Changing " + oldName + " to " + newName + ".");
  // Reached only after the open and the disk-space check have passed, with both names already set.
  RewriteNewin(newin, RetagRecord);
  dos::WriteLine("");
  dos::WriteLine("");
  return 0;
}

}  // namespace editors
