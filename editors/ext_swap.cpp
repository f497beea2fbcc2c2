/*
 * Renames file extensions in NEWIN.DAT descriptions: RunExtSwap reads the old extension, new
 * extension and section into file-level strings, then has RewriteNewin hand each record to
 * SwapRecord. SwapRecordExtension filters by area and file state, compares ExtensionOf with the
 * old extension and rewrites the name with SwapExtension.
 */
#include "editors/ext_swap.h"

#include "bbsdata/banner.h"
#include "bbsdata/cmdline.h"
#include "bbsdata/nodecheck.h"
#include "bbsdata/runlock.h"
#include "dos/dos.h"
#include "editors/rewrite.h"

namespace editors {
namespace {

// The arguments of this run, for the record rule.
std::string oldExtension;
std::string newExtension;
// Compared as typed; only the exact text "ALL" selects every area.
std::string section;

}  // namespace

void WriteExtSwapUsage() {
  dos::WriteLine("EXT-SWAP -  A Velmora utility for globally changing a set of");
  dos::WriteLine("            file extensions in the NEWIN file.");
  dos::WriteLine("");
  dos::WriteLine("USAGE:      EXT-SWAP Old New Section");
  dos::WriteLine("");
  dos::WriteLine("            Where \"Old\" is the current extension, \"New\" is the");
  dos::WriteLine("            desired extension, and \"Section\" is the name of the");
  dos::WriteLine("            file area to process. A section name of \"ALL\" will");
  dos::WriteLine("            covert ALL of your file areas.");
  dos::WriteLine("");
  dos::WriteLine("            For this program to work correctly with one file");
  dos::WriteLine("            section, all files for the file section must have");
  dos::WriteLine("            been \"Yanked\" from the NEWIN section.");
  dos::WriteLine("");
}

namespace {

void SwapRecord(bbs::NewinRecord& record) {
  SwapRecordExtension(record, oldExtension, newExtension, section);
}

}  // namespace

std::string ExtensionOf(const std::string& fileName) {
  // The last dot, so "A.B.ZIP" gives "ZIP"; a dot inside a directory name, as in "DIR.X\FILE", is
  // rejected below.
  size_t dot = fileName.rfind('.');
  if (dot == std::string::npos) return "";
  std::string after = fileName.substr(dot + 1);
  if (after.find('\\') != std::string::npos) return "";
  // At most three characters: "FILE.ARCX" yields "ARC".
  return after.substr(0, 3);
}

std::string SwapExtension(const std::string& fileName, const std::string& extension) {
  std::string name = fileName;
  // The first dot: up to three characters after it are dropped and the new extension appended,
  // e.g. "LONGNAME.ARC" with "ZIPX" becomes "LONGNAME.ZIPX", then is cut to "LONGNAME.ZIP".
  size_t dot = name.find('.');
  if (dot != std::string::npos) name.erase(dot + 1, 3);
  name += extension;
  return name.substr(0, bbs::kNewinFileNameCapacity);
}

void SwapRecordExtension(bbs::NewinRecord& record, const std::string& from, const std::string& to,
                         const std::string& area) {
  if (area != "ALL" && record.areaName() != area) return;
  if (record.fileState() == bbs::kFileStateNew) return;
  std::string name = record.fileName();
  // Case-sensitive; since ExtensionOf returns at most three characters, an old extension of four
  // or more matches nothing, and a match implies the name has a dot.
  if (ExtensionOf(name) != from) return;
  record.setFileName(SwapExtension(name, to));
}

int RunExtSwap(const std::vector<std::string>& arguments) {
  dos::WriteLine("");
  bbs::HoldBbsDirectory();
  bbs::CheckNoActiveNode();
  oldExtension = CommandArgument(arguments.size() > 0 ? arguments[0] : "");
  newExtension = CommandArgument(arguments.size() > 1 ? arguments[1] : "");
  section = CommandArgument(arguments.size() > 2 ? arguments[2] : "");
  // All three must be non-empty; a missing one stops before the banner and before NEWIN.DAT is
  // opened.
  if (oldExtension.empty() || newExtension.empty() || section.empty()) {
    bbs::WriteCommandLineError("EXT-SWAP", MissingArguments({{"Old", oldExtension},
                                                             {"New", newExtension},
                                                             {"Section", section}}));
    WriteExtSwapUsage();
    return bbs::kUsageExit;
  }
  bbs::WriteBanner(bbs::kExtSwapTitle);
  int newin = OpenNewinOrStop();
  CheckDiskSpaceOrStop(newin);
  dos::WriteLine("Changing all " + oldExtension + " to " + newExtension + " in the " + section +
                 " area.");
  RewriteNewin(newin, SwapRecord);
  dos::WriteLine("");
  dos::WriteLine("Be sure to Log onto Velmora and Purge the NEWIN file.");
  dos::WriteLine("");
  dos::WriteLine("");
  return 0;
}

}  // namespace editors
