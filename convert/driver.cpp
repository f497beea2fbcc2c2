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

// Files a 5.x installation must have for the conversion to start, with
// the mode the steps open them in: the 5.x CONFIG.BB# is only read (its
// 6.0 form replaces it by a rename), the others are opened for reading and
// writing.
struct NeededFile {
  const char* name;
  uint8_t mode;
};
const NeededFile kNeededOldFiles[] = {{bbs::kConfigFileName, 0},
                                      {kOldNewinFile, 2},
                                      {kOldSummaryFile, 2},
                                      {kOldMessageFile, 2}};

bool Present(const char* name) {
  uint8_t attributes = 0;
  return dos::GetAttributes(name, &attributes) == dos::kOk;
}

// The 6.0 CONFIG.BB# is one binary record, zero bytes in it; the 5.x one
// is a text of numbers and lines.
bool ConfigInSixForm() {
  int handle = -1;
  if (dos::Open(bbs::kConfigFileName, 0, &handle) != dos::kOk) return false;
  int64_t size = 0;
  bool binary = false;
  if (dos::FileSize(handle, &size) == dos::kOk &&
      size == static_cast<int64_t>(bbs::kConfigRecordSize)) {
    bbs::ConfigRecord record;
    size_t got = 0;
    if (dos::Read(handle, record.bytes.data(), record.bytes.size(), &got) == dos::kOk) {
      for (size_t i = 0; i < got && !binary; ++i) binary = record.bytes[i] == 0;
    }
  }
  dos::Close(handle);
  return binary;
}

// The 6.0 installation: no 5.x summaries, and the SUMMARY store or the 6.0
// configuration in their place.
bool AlreadyConverted() {
  return !Present(kOldSummaryFile) &&
         (bbs::FileExists(bbs::kSummaryDataFileName) || ConfigInSixForm());
}

// Whether the 5.x files the steps need are all there and can be opened as
// the steps open them; says what is wrong when they cannot.  Runs before
// the backup question: a sysop who answered it should not learn only then
// that there was nothing to convert.
bool OldFilesReady() {
  bool any = false;
  for (const NeededFile& file : kNeededOldFiles) any = any || Present(file.name);
  if (!any) {
    dos::WriteFailureLine("This directory holds no 5.x installation (no CONFIG.BB#, NEWIN.BB#, "
                          "SUMMARY.BB# or MESSAGE.BB#): run VLMCONV in the BBS directory.  "
                          "Nothing was changed.");
    return false;
  }
  if (ConfigInSixForm()) {
    dos::WriteFailureLine("CONFIG.BB# is in 6.0 form already, but the 5.x files are still "
                          "here: restore the 5.x CONFIG.BB# from your backup and run VLMCONV "
                          "again.  Nothing was changed.");
    return false;
  }
  for (const NeededFile& file : kNeededOldFiles) {
    int handle = -1;
    int error = dos::Open(file.name, file.mode, &handle);
    if (error == dos::kOk) {
      dos::Close(handle);
      continue;
    }
    if (error == dos::kFileNotFound) {
      dos::WriteFailureLine(std::string(file.name) + " is missing: restore it from your backup "
                            "of the 5.x files and run VLMCONV again.  Nothing was changed.");
    } else {
      dos::WriteFailureLine(std::string(file.name) + " is there but cannot be opened (DOS error " +
                            std::to_string(error) + ").  Nothing was changed.");
      dos::WriteFailureLine(bbs::RuntimeErrorExplanation(error, "open", file.name));
    }
    return false;
  }
  return true;
}

void MarkConverted() {
  int handle = bbs::CheckedCreate(kConvertedMark);
  bbs::CheckedClose(handle);
}

void FinishConversion() {
  // Every rename and erase here may reach the disk in any order: while the
  // mark stands, a run that stops half-way is finished by the next.  So
  // they are flushed together, and only then does the mark go.
  dos::BeginFlushBatch();
  PutConvertedFilesInPlace();
  RemoveOldFiles();
  if (int error = dos::EndFlushBatch()) bbs::RuntimeError(error, "write", "the BBS directory");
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
  // Not an error in the sysop's files, but the conversion was not made:
  // a script that runs VLMCONV must not take it for one that was.
  if (AlreadyConverted()) {
    dos::WriteFailureLine(std::string("This directory holds a 6.0 installation (") +
                          (bbs::FileExists(bbs::kSummaryDataFileName) ? "summary.dat"
                                                                      : "CONFIG.BB# in 6.0 form") +
                          " and no SUMMARY.BB#): nothing to convert, nothing changed.");
    return 1;
  }
  if (!OldFilesReady()) return 1;
  if (!Confirmed()) {
    // Declined: a script that ran VLMCONV must not take that for done.
    dos::WriteFailureLine("Nothing was converted.");
    return 1;
  }
  // Work files of an earlier run that stopped half-way are not this run's.
  for (const char* name : {kNewConfigFile, kNewSectionFile, kNewMessageFile}) dos::Delete(name);
  // Nothing below changes a 5.x file, and no 6.0 file counts until the
  // mark is made: the files are written in large pieces and flushed to
  // disk together just before it, not one by one at each close.
  dos::BeginWriteBehind();
  dos::BeginFlushBatch();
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
  if (int error = dos::EndWriteBehind()) bbs::RuntimeError(error, "write", "the 6.0 files");
  if (int error = dos::EndFlushBatch()) bbs::RuntimeError(error, "write", "the 6.0 files");
  // Every 6.0 file is closed, checked and on disk: from here on the 5.x
  // files may go.
  MarkConverted();
  FinishConversion();
  return 0;
}

}  // namespace convert
