#include "filemaint/driver.h"

#include "bbsdata/bytes.h"
#include "bbsdata/newin.h"
#include "bbsdata/nodecheck.h"
#include "bbsdata/runerror.h"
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

  bbs::CheckedRename(bbs::kNewinDataFile, bbs::kNewinBackupFile);
  bbs::CheckedClose(WorkFileHandle);
  WorkFileHandle = -1;
  bbs::CheckedRename(bbs::kNewinMergeFile, bbs::kNewinDataFile);
}

// Returns the store's error number, 0 when the rebuild succeeded.
int16_t RebuildIndex() {
  store::AllocatePageBuffers(PagePoolReserve());
  dos::WriteLine("");
  ClearProgressRows();
  ProgressCounter = 0;
  WriteHeading("Indexing the NEWIN file.");
  store::RebuildLiveStore(bbs::kNewinStoreName, bbs::kNewinRecordLength, 1, NewinKeys(),
                          NewinKey);
  return store::StoreOk ? 0 : store::StoreError;
}

}  // namespace

std::string NewinKey(const uint8_t* record, int16_t /*keyNumber*/) {
  return bbs::GetCounted(record + bbs::kNewinFileNameOffset, bbs::kNewinFileNameCapacity);
}

std::string RebuildFailedLine(int16_t storeError) {
  return "Indexing the NEWIN file failed: store error " + std::to_string(storeError) + ".";
}

int RunVlmfile() {
  bbs::CheckNoActiveNode();
  store::StartEngine(false);
  SetUpScreen();
  WriteBannerLines();
  TakeBbsDirectory();

  if (!LoadAreaTable()) {
    dos::ShowCursor();
    return 0;
  }
  CheckDescriptions();
  AddMissingDescriptions();
  ReplaceDataFile();
  const int16_t rebuildError = RebuildIndex();

  dos::WriteLine("");
  ClearProgressRows();
  dos::SetColour(kDetailColour);
  dos::WriteLine("The old file has been saved as NEWIN.BAK in this directory.");
  store::StopEngine();
  dos::WriteLine("");

  int exitCode = 0;
  if (rebuildError != 0) {
    // The files stay as they are: NEWIN.BAK holds the data of before the
    // run, NEWIN.DAT what the failed rebuild left of this run's data.
    dos::Bell();
    dos::WriteLine(RebuildFailedLine(rebuildError));
    exitCode = kRebuildFailedExit;
  }
  dos::ShowCursor();
  dos::Flush();
  return exitCode;
}

}  // namespace filemaint
