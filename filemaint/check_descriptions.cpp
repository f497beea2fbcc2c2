#include "filemaint/check_descriptions.h"

#include <optional>

#include "bbsdata/newin.h"
#include "bbsdata/runerror.h"
#include "bbsdata/text.h"
#include "dos/dos.h"
#include "filemaint/area_table.h"
#include "filemaint/screen.h"

namespace filemaint {

namespace {
constexpr uint16_t kClearAbove = 350;
constexpr uint16_t kDotEvery = 5;

// FileExists, except that a file the disk fails to open is no missing
// file: marking its description missing would lose it for good.  Asked
// without opening the file: an open and a close of every file of every
// area would cost several times the system calls.
bool Present(const std::string& path) {
  const int error = dos::TestOpen(path, 2);
  if (error == dos::kOk) return true;
  if (error == dos::kFileNotFound || error == dos::kPathNotFound || error == dos::kAccessDenied) {
    return false;
  }
  bbs::RuntimeError(error, "open", path);
}
}  // namespace

std::string NewinDirectory() {
  const std::optional<char> drive = FindArea("NEWIN");
  // Without a NEWIN area there is no such directory; looking in the root
  // of the current drive instead would find files that belong nowhere.
  if (!drive) return "";
  return AreaDirectory(BbsDirectory, *drive, "NEWIN");
}

void CheckDescriptions() {
  const int newin = bbs::CheckedOpen(bbs::kNewinDataFile, 2);

  ProgressCounter = 0;
  dos::WriteLine("");
  ClearProgressRows();
  WriteHeading("Checking for descriptions without files.");

  const int missing = bbs::CheckedCreateFresh(kMissingListFile);
  const int64_t records =
      bbs::CheckedFileSize(newin) / static_cast<int64_t>(bbs::kNewinRecordSize);
  const std::string newinDirectory = NewinDirectory();
  const AreaEntry* newinArea = FindAreaEntry("NEWIN");
  const bool newinSeen = newinArea == nullptr || newinArea->reachable;

  // Record 0 is the store's header.
  bbs::CheckedSeek(newin, static_cast<int64_t>(bbs::kNewinRecordSize), 0);
  for (int64_t number = 1; number < records; ++number) {
    ProgressStep(kClearAbove, kDotEvery);
    bbs::NewinRecord record;
    bbs::CheckedReadExact(newin, record.data(), bbs::kNewinRecordSize);
    if (record.fileState() == bbs::kFileStateMissing) continue;

    const std::string area = record.areaName();
    const std::string file = record.fileName();
    bool present = false;
    if (const AreaEntry* entry = FindAreaEntry(area)) {
      // An area the run cannot reach keeps its descriptions as they are:
      // its files may all be there.  So does a description whose file may
      // lie in a NEWIN directory the run cannot see.
      if (!entry->reachable) continue;
      present = Present(AreaDirectory(BbsDirectory, entry->drive, area) + "\\" + file) ||
                (!newinDirectory.empty() && newinSeen && Present(newinDirectory + "\\" + file));
      if (!present && !newinSeen) continue;
    }
    if (present) continue;

    const std::string line = bbs::PadRight(file, kMissingNameWidth) + area + "\r\n";
    bbs::CheckedWrite(missing, line.data(), line.size());
    record.setFileState(bbs::kFileStateMissing);
    bbs::CheckedSeek(newin, number * static_cast<int64_t>(bbs::kNewinRecordSize), 0);
    bbs::CheckedWrite(newin, record.data(), bbs::kNewinRecordSize);
  }
  bbs::CheckedClose(newin);

  const int64_t listed = bbs::CheckedFileSize(missing);
  bbs::CheckedClose(missing);
  if (listed == 0) bbs::CheckedDelete(kMissingListFile);
  dos::WriteLine("");
}

}  // namespace filemaint
