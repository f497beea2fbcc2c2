#include "filemaint/add_descriptions.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "bbsdata/datestamp.h"
#include "bbsdata/runerror.h"
#include "dos/dos.h"
#include "filemaint/area_table.h"
#include "filemaint/scan_list.h"
#include "filemaint/screen.h"
#include "store/store.h"

namespace filemaint {

int WorkFileHandle = -1;
int SkippedAreas = 0;

namespace {

constexpr uint16_t kCopyClearAbove = 385;
constexpr uint16_t kAreaClearAbove = 77;
constexpr uint16_t kNewClearAbove = 350;
constexpr uint16_t kDotEvery = 5;
// Normal, read-only, hidden, system and archive files; no directories.
constexpr uint8_t kFileAttributes = 0x27;

// Records on their way to the work file, gathered and written some 16 KB
// at a time: the copy and the new descriptions cost a system call per
// block, not per record.  Everything gathered is written before the phase
// ends (and so before the work file is closed).
constexpr size_t kGatheredRecords = 100;
std::vector<uint8_t> gathered;

void FlushWorkRecords() {
  if (gathered.empty()) return;
  bbs::CheckedWrite(WorkFileHandle, gathered.data(), gathered.size());
  gathered.clear();
}

void WriteWorkRecord(const bbs::NewinRecord& record) {
  if (gathered.capacity() == 0) gathered.reserve(kGatheredRecords * bbs::kNewinRecordSize);
  gathered.insert(gathered.end(), record.data(), record.data() + bbs::kNewinRecordSize);
  if (gathered.size() >= kGatheredRecords * bbs::kNewinRecordSize) FlushWorkRecords();
}

void DeleteOldBackup() {
  // Creating it first makes the delete succeed whether or not it existed.
  const int backup = bbs::CheckedCreateFresh(bbs::kNewinBackupFile);
  bbs::CheckedClose(backup);
  bbs::CheckedDelete(bbs::kNewinBackupFile);
}

void CopyDataToWorkFile() {
  const int newin = bbs::CheckedOpen(bbs::kNewinDataFile, 2);
  const int64_t records =
      bbs::CheckedFileSize(newin) / static_cast<int64_t>(bbs::kNewinRecordSize);
  bbs::NewinRecord record;
  for (int64_t number = 0; number < records; ++number) {
    bbs::CheckedReadExact(newin, record.data(), bbs::kNewinRecordSize);
    ProgressStep(kCopyClearAbove, kDotEvery);
    WriteWorkRecord(record);
  }
  bbs::CheckedClose(newin);
}

// Lists the files of an area's directory into `list` (emptied first), in
// order: enters the directory, making it when it is missing, lists every
// file (no directories) and goes back to the BBS directory.  False, with
// the list empty, when the directory can be neither entered nor made.
bool ScanAreaDirectory(const std::string& directory, ScanList& list) {
  ClearScanList(list);
  if (dos::ChangeDirectory(directory) != dos::kOk) {
    // A failed make is not reported: the change after it tells.
    dos::MakeDirectory(directory);
    if (dos::ChangeDirectory(directory) != dos::kOk) {
      // Listing whatever directory is current would describe the wrong
      // files under this area's name.
      bbs::CheckedChangeDirectory(BbsDirectory);
      return false;
    }
  }
  // The list is put in its own order below: one read of the directory, in
  // whatever order the host keeps it, is all it needs.
  dos::ListDirectory("????????.???", kFileAttributes, [&list](const std::string& name) {
    const std::string listName = ListName(name);
    if (listName[0] != ' ') AddToScanList(list, listName);
  });
  bbs::CheckedChangeDirectory(BbsDirectory);
  SortScanList(list);
  return true;
}

// True when the store holds a description of `file` that counts for `area`:
// one of this area, or any one when the area is NEWIN itself.
// A lookup that failed for any reason but "no such entry" would pass for a
// file without description and put a second one into the store: the run
// stops instead, before NEWIN.DAT is replaced.
[[noreturn]] void LookupFailed(int16_t error) {
  dos::Bell();
  dos::WriteFailureLine("Looking up a description in the NEWIN store failed: store error " +
                        std::to_string(error) + ".  NEWIN.DAT is not replaced.");
  dos::ShowCursor();
  dos::Flush();
  std::exit(kLookupFailedExit);
}

bool Described(store::StoreHandle newin, const std::string& file, const std::string& area) {
  if (newin == nullptr) return false;  // no index to look in (see AddMissingDescriptions)
  int32_t number = 0;
  store::FindSharedKey(newin, 1, &number, file);
  if (!store::StoreOk) {
    if (store::StoreError == store::kErrKeyNotFound) return false;
    LookupFailed(store::StoreError);
  }
  bbs::NewinRecord found;
  store::GetSharedRecord(newin, number, found.data());
  if (!store::StoreOk) LookupFailed(store::StoreError);
  return area == "NEWIN" || found.areaName() == area;
}

void AppendNewDescriptions(store::StoreHandle newin, const AreaEntry& area, ScanList& list,
                           const bbs::NewinRecord& model) {
  ProgressCounter = 0;
  VisitInColumnOrder(list, [&](const std::string& listName) {
    const std::string file = PlainName(listName);
    if (Described(newin, file, area.name)) return;
    ProgressStep(kNewClearAbove, kDotEvery);
    bbs::NewinRecord record = model;
    record.setFileState(area.newFileSetting != 0 ? bbs::kFileStateNew : bbs::kFileStateListed);
    record.setFileName(file);
    record.setAreaName(area.name);
    WriteWorkRecord(record);
  });
}

}  // namespace

int32_t PagePoolReserve() {
  return static_cast<int32_t>(dos::FreeMemory()) - kPagePoolBytes;
}

bbs::NewinRecord DescriptionTemplate() {
  bbs::NewinRecord model;
  model.setStoreLink(0);
  model.setMade(bbs::DateStampNow());
  model.setUploader(kNewUploader);
  model.setDescription(kNewDescription);
  model.clearBookkeeping();
  return model;
}

void AddMissingDescriptions() {
  ClearProgressRows();
  WriteHeading("Checking for missing descriptions.");
  ProgressCounter = 0;

  DeleteOldBackup();
  WorkFileHandle = bbs::CheckedCreateFresh(bbs::kNewinMergeFile);
  CopyDataToWorkFile();

  store::AllocatePageBuffers(PagePoolReserve());
  store::StoreHandle newin = nullptr;
  store::OpenSharedStore(newin, bbs::kNewinStoreName, bbs::kNewinRecordLength);
  // Only a store without an index to open is looked up as empty; the run
  // began by rebuilding one that was not closed properly.
  if (!store::StoreOk && store::StoreError != store::kErrOpenRefused) {
    LookupFailed(store::StoreError);
  }

  const bbs::NewinRecord model = DescriptionTemplate();
  ScanList list;
  for (const AreaEntry& area : AreaTable) {
    ProgressStep(kAreaClearAbove, 1);
    if (IsBbsSystemArea(area.drive, area.name)) continue;
    const std::string directory = ScanDirectory(BbsDirectory, area.drive, area.name);
    if (!area.reachable || !ScanAreaDirectory(directory, list)) {
      ++SkippedAreas;
      WriteFailureNotice("Cannot enter or make " + directory + ", area " + area.name + " skipped.");
      const std::string unmapped = dos::UnmappedDriveText(directory);
      if (!unmapped.empty()) WriteFailureNotice(unmapped);
      continue;
    }
    AppendNewDescriptions(newin, area, list, model);
  }
  ClearScanList(list);
  FlushWorkRecords();
  std::vector<uint8_t>().swap(gathered);

  if (newin != nullptr) store::CloseStore(newin);
  store::ReleasePageBuffers();
}

}  // namespace filemaint
