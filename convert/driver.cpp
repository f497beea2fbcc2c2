// The run of VLMCONV: the warning, the typed confirmation, the steps in
// their order (each later step relies on the earlier ones), and the removal
// of what 6.0 no longer uses.

#include <string>

#include "bbsdata/msgbase.h"
#include "bbsdata/runerror.h"
#include "bbsdata/runlock.h"
#include "bbsdata/text.h"
#include "bbsdata/caller_counter.h"
#include "bbsdata/config_record.h"
#include "convert/old_records.h"
#include "convert/convert.h"
#include "dos/dos.h"
#include "store/store.h"

namespace convert {

namespace {

// 5.x files and programs 6.0 does without, erased in this order.  A missing
// one is normal.
const char* const kOldFiles[] = {
    "USERDAT.BB#", "USERIDX.BB#", "NEWIN.BB#",   "NEWNIDX.BB#",  "LASTUSER",
    "ECHO.BB#",    "ECHO.LOG",    "RENUMBER.EXE", "VLM.OVR",     "VLMEDIT.OVR",
    "VLMEDIT.EXE", "VLMRENUM.EXE", "USERDAT.IDX"};

bool Confirmed() {
  dos::SetVideoMode();
  dos::WriteLine("");
  dos::WriteLine("Be absolutly sure to back up ALL of the files in this directory");
  dos::WriteLine("before continuing with this program. When it is done, it will");
  dos::WriteLine("erase ALL of the old files, including whatever old versions of");
  dos::WriteLine("the EXE files it can find. If it didn't convert properly, then");
  dos::WriteLine("you've lost all of your files if you don't have a backup set.");
  dos::WriteLine("");
  dos::WriteLine("Have you made a backup? (YES to continue, CR to abort)");
  std::string answer = dos::ReadLine();
  // Only the first three characters count.
  return bbs::UpperCase(answer.substr(0, 3)) == "YES";
}

}  // namespace

// A file that is not there, or that the sysop made read-only (or that is
// in the way, for STATS1.BB#), is let be; a failing disk is not.
static void CheckedLeftover(int error, const char* operation, const char* name) {
  if (error == dos::kOk || error == dos::kFileNotFound || error == dos::kAccessDenied) return;
  bbs::RuntimeError(error, operation, name);
}

void RemoveOldFiles() {
  CheckedLeftover(dos::Rename("STATS.BB#", "STATS1.BB#"), "rename", "STATS.BB#");
  for (const char* name : kOldFiles) CheckedLeftover(dos::Delete(name), "erase", name);
}

void PutConvertedFilesInPlace() {
  // Each 6.0 file replaces its 5.x namesake in one rename, so that the name
  // always holds one whole file; one already in place was moved by an
  // earlier run that stopped here.
  const char* const moves[][2] = {{kNewConfigFile, bbs::kConfigFileName},
                                  {kNewSectionFile, kOldSectionFile},
                                  {kNewMessageFile, kOldMessageFile}};
  for (const auto& move : moves) {
    int error = dos::ReplaceFile(move[0], move[1]);
    if (error != dos::kOk && error != dos::kFileNotFound) bbs::RuntimeError(error, "rename", move[0]);
  }
  for (const char* name : {bbs::kOldLogFile, kOldSummaryFile}) {
    int error = dos::Delete(name);
    if (error != dos::kOk && error != dos::kFileNotFound) bbs::RuntimeError(error, "erase", name);
  }
}

namespace {

// Files a 5.x installation must have for the conversion to start.
const char* const kNeededOldFiles[] = {"NEWIN.BB#", kOldSummaryFile, kOldMessageFile};

// The 6.0 installation: the SUMMARY store without the 5.x summaries.
bool AlreadyConverted() {
  return !bbs::FileExists(kOldSummaryFile) && bbs::FileExists(bbs::kSummaryDataFileName);
}

void MarkConverted() {
  int handle = bbs::CheckedCreate(kConvertedMark);
  bbs::CheckedClose(handle);
}

void FinishConversion() {
  PutConvertedFilesInPlace();
  RemoveOldFiles();
  bbs::CheckedDelete(kConvertedMark);
  dos::WriteLine("Files renamed to 6.0 names, old files erased");
  dos::WriteLine("");
}

}  // namespace

int RunConversion() {
  bbs::HoldBbsDirectory();
  if (bbs::FileExists(kConvertedMark)) {
    // Everything was converted and on disk; the run stopped while putting
    // the files in place.  The 5.x files left are the ones still to go.
    dos::WriteLine("An earlier VLMCONV run converted every file and stopped while putting them "
                   "in place: finishing that.");
    FinishConversion();
    return 0;
  }
  if (AlreadyConverted()) {
    dos::WriteLine("This directory holds a 6.0 installation (summary.dat and no SUMMARY.BB#): "
                   "nothing to convert, nothing changed.");
    return 1;
  }
  for (const char* name : kNeededOldFiles) {
    if (bbs::FileExists(name)) continue;
    dos::WriteLine(std::string(name) + " is missing: restore it from your backup of the 5.x "
                   "files and run VLMCONV again.  Nothing was changed.");
    return 1;
  }
  if (!Confirmed()) return 0;
  // Work files of an earlier run that stopped half-way are not this run's.
  for (const char* name : {kNewConfigFile, kNewSectionFile, kNewMessageFile}) dos::Delete(name);
  dos::WriteLine("");
  dos::WriteLine("");
  dos::WriteLine("");
  ConvertConfig();
  dos::WriteLine("");
  dos::WriteLine("Config file converted to 6.0 format");
  ConvertLog();
  dos::WriteLine("Log file converted to 6.0 format");
  ConvertDescriptions();
  dos::WriteLine("Newin file converted to 6.0 format");
  ConvertAreas();
  dos::WriteLine("Section file converted to 6.0 format");
  ConvertMessages();
  dos::WriteLine("Message file converted to 6.0 format");
  ConvertUsers();
  dos::WriteLine("Users file converted to 6.0 format");
  dos::WriteLine("");
  // The USER store of a directory without USERDAT.BB# is still open.
  store::CloseAllStores();
  CheckStore("close", "of the stores");
  // Every 6.0 file is closed, checked and on disk: from here on the 5.x
  // files may go.
  MarkConverted();
  FinishConversion();
  return 0;
}

}  // namespace convert
