#include "filemaint/driver.h"

#include "bbsdata/bytes.h"
#include "bbsdata/newin.h"
#include "bbsdata/nodecheck.h"
#include "bbsdata/runerror.h"
#include "bbsdata/runlock.h"
#include "bbsdata/text.h"
#include "dos/dos.h"
#include "filemaint/add_descriptions.h"
#include "filemaint/area_table.h"
#include "filemaint/check_descriptions.h"
#include "filemaint/screen.h"
#include "store/store.h"

namespace filemaint {

namespace {

store::KeySpecs NewinKeys() {
  store::KeySpecs keys{};
  keys[0].length = bbs::kNewinKeyLength;
  keys[0].duplicates = bbs::kNewinKeyDuplicates ? 1 : 0;
  return keys;
}

void ReplaceDataFile() {
  dos::WriteLine("");
  dos::WriteLine("");
  ClearProgressRows();
  // The BBS has always called the file by this name on this screen.
  WriteHeading("Writing updated NEWIN.BB# file.");
  ProgressCounter = 0;

  // OLD.BB# is closed (and so on disk) before NEWIN.DAT moves aside: from
  // then on, a run that stops finds the whole of this run's data in it
  // (FinishInterruptedRun).
  bbs::CheckedClose(WorkFileHandle);
  WorkFileHandle = -1;
  bbs::CheckedRename(bbs::kNewinDataFile, bbs::kNewinBackupFile);
  bbs::CheckedRename(bbs::kNewinMergeFile, bbs::kNewinDataFile);
}

// Returns the store's error number, 0 when the rebuild succeeded.
int16_t RebuildIndex() {
  store::AllocatePageBuffers(PagePoolReserve());
  dos::WriteLine("");
  ClearProgressRows();
  ProgressCounter = 0;
  WriteHeading("Indexing the NEWIN file.");
  // VLMFILE makes the new store alone under the run lock: its records, pages
  // and duplicate report go to disk in large pieces instead of one write each.
  dos::BeginWriteBehind();
  store::RebuildLiveStore(bbs::kNewinStoreName, bbs::kNewinRecordLength, 1, NewinKeys(),
                          NewinKey);
  int16_t error = store::StoreOk ? 0 : store::StoreError;
  // The rebuild closed every file it made, so nothing is left to send; a
  // failure here would be one that no close reported.
  if (dos::EndWriteBehind() != dos::kOk && error == 0) error = store::kErrDos;
  return error;
}

// True when the NEWIN store does not open although its index is there: it
// was not closed properly, or its index is damaged; either way its lookups
// cannot be trusted.
bool StoreNeedsRebuild() {
  if (!bbs::FileExists("NEWIN.IX")) return false;
  store::AllocatePageBuffers(PagePoolReserve());
  store::StoreHandle newin = nullptr;
  store::OpenSharedStore(newin, bbs::kNewinStoreName, bbs::kNewinRecordLength);
  const bool refused = !store::StoreOk;
  if (newin != nullptr) store::CloseStore(newin);
  store::ReleasePageBuffers();
  return refused;
}

// A run stopped half-way leaves its data whole in one of three places;
// this run starts from there, never from what the stop left half done:
// - NEWIN.DAT missing, OLD.BB# and NEWIN.BAK there: stopped between the
//   two renames; OLD.BB# holds the new data, whole.
// - NEWIN.SAV there: stopped inside the rebuild, which goes on from it.
// - the store not closed properly: its index is rebuilt.
// Returns 0, or the exit code of a rebuild that failed again.
int FinishInterruptedRun() {
  bool rebuild = false;
  if (!bbs::FileExists(bbs::kNewinDataFile) && bbs::FileExists(bbs::kNewinMergeFile) &&
      bbs::FileExists(bbs::kNewinBackupFile)) {
    WriteNotice("An earlier run stopped while replacing NEWIN.DAT: OLD.BB# takes its place.");
    bbs::CheckedRename(bbs::kNewinMergeFile, bbs::kNewinDataFile);
    rebuild = true;
  }
  if (bbs::FileExists("NEWIN.SAV") || (!rebuild && StoreNeedsRebuild())) rebuild = true;
  if (!rebuild) return 0;
  WriteNotice("An earlier run stopped before the NEWIN store was indexed: indexing it first.");
  if (const int16_t error = RebuildIndex()) {
    dos::Bell();
    dos::WriteFailureLine(RebuildFailedLine(error));
    dos::ShowCursor();
    return kRebuildFailedExit;
  }
  return 0;
}

// Every phase reads NEWIN.DAT as records of the description layout; read
// with another length, every description would come out cut and shifted
// and be written back so.  A data file whose header declares another
// length stops the run before anything is copied, marked or rebuilt.  Any
// other trouble with the file is left to the phase that meets it.  While a
// rebuild's save file is there, NEWIN.DAT is the half-made store that the
// rebuild makes again from it (and the rebuild checks the save file).
bool DataFileFitsTheLayout() {
  if (bbs::FileExists("NEWIN.SAV")) return true;
  store::CheckRecordLength(bbs::kNewinStoreName, bbs::kNewinRecordLength);
  if (store::StoreOk || store::StoreError != store::kErrBadPageSize) return true;
  dos::Bell();
  dos::WriteFailureLine("NEWIN.DAT cannot be used: store error " + std::to_string(store::StoreError) +
                 ".  Nothing has been changed.");
  return false;
}

}  // namespace

std::string NewinKey(const uint8_t* record, int16_t /*keyNumber*/) {
  return bbs::GetCounted(record + bbs::kNewinFileNameOffset, bbs::kNewinFileNameCapacity);
}

std::string RebuildFailedLine(int16_t storeError) {
  return "Indexing the NEWIN file failed: store error " + std::to_string(storeError) + ".";
}

int RunVlmfile() {
  bbs::HoldBbsDirectory();
  bbs::CheckNoActiveNode();
  store::StartEngine(false);
  SetUpScreen();
  WriteBannerLines();
  TakeBbsDirectory();

  if (!LoadAreaTable()) {
    dos::ShowCursor();
    return kNoAreaFileExit;
  }
  if (!DataFileFitsTheLayout()) {
    dos::ShowCursor();
    return kForeignLayoutExit;
  }
  if (const int stop = FinishInterruptedRun()) return stop;
  CheckDescriptions();
  AddMissingDescriptions();
  ReplaceDataFile();
  const int16_t rebuildError = RebuildIndex();

  dos::WriteLine("");
  ClearProgressRows();
  int exitCode = 0;
  if (rebuildError != 0) {
    // No word of success: NEWIN.BAK holds the data of before the run, and
    // NEWIN.SAV (or NEWIN.DAT) this run's, which the next run indexes.
    dos::Bell();
    dos::WriteFailureLine(RebuildFailedLine(rebuildError));
    exitCode = kRebuildFailedExit;
  } else {
    dos::SetColour(kDetailColour);
    dos::WriteLine("The old file has been saved as NEWIN.BAK in this directory.");
    if (SkippedAreas > 0) exitCode = kAreaSkippedExit;
  }
  store::StopEngine();
  dos::WriteLine("");
  dos::ShowCursor();
  dos::Flush();
  return exitCode;
}

}  // namespace filemaint
