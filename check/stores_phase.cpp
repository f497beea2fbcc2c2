// The record stores of the installation.  NEWIN, SUMMARY and USER are
// checked with their keys (every live record found under each of its key
// texts); any other store found in the directory is checked for its shape.
#include <optional>
#include <string>

#include "bbsdata/bytes.h"
#include "bbsdata/newin.h"
#include "bbsdata/summary_record.h"
#include "bbsdata/user_record.h"
#include "check/host_file.h"
#include "check/report.h"
#include "check/store_checker.h"
#include "check/vlmcheck.h"
#include "dos/dos.h"
#include "store/layout.h"

namespace check {

namespace {

struct KnownStore {
  const char* base;       // the store's name
  const char* data;       // its data file as the programs name it
  const char* index;
  const char* what;       // for -v
  const char* repair;
  CheckKeyText keyText;
};

std::optional<std::string> NewinText(const Bytes& record, int /*key*/) {
  bbs::NewinRecord r;
  std::copy(record.begin(), record.begin() + bbs::kNewinRecordSize, r.bytes.begin());
  return r.fileName();
}

std::optional<std::string> SummaryText(const Bytes& record, int key) {
  bbs::SummaryRecord r;
  std::copy(record.begin(), record.begin() + bbs::kSummaryRecordSize, r.bytes.begin());
  return bbs::SummaryKey(r, key);
}

std::optional<std::string> UserText(const Bytes& record, int /*key*/) {
  bbs::UserRecord r;
  std::copy(record.begin(), record.begin() + bbs::kUserRecordSize, r.bytes.begin());
  return bbs::NameKey(r.userName());
}

// The record length a known store must have: a store of another length is
// not the BBS's, and its records cannot be read by the key texts.
size_t RecordLengthOf(const std::string& base) {
  if (base == "NEWIN") return bbs::kNewinRecordSize;
  if (base == "SUMMARY") return bbs::kSummaryRecordSize;
  return bbs::kUserRecordSize;
}

// A missing data file: a program stopped between moving it aside and
// putting its successor in place leaves the records in a file of its own,
// and the way back starts from there.
void ReportMissingData(const std::string& base, const Located& data) {
  Located save = Locate(base + ".SAV");
  if (save.exists && base == "SUMMARY") {
    Problem(data.shown, "is missing: keyfill was cut short after it moved the messages to " +
                            save.shown);
    Repair(data.shown, kRunKeyfill);
    return;
  }
  if (save.exists && base == "NEWIN") {
    Problem(data.shown, "is missing: a rebuild was cut short after it moved the descriptions "
                        "to " + save.shown);
    Repair(data.shown, "rename " + save.shown + " to NEWIN.DAT, then " + kRunVlmfile);
    return;
  }
  Located backup = Locate("NEWIN.BAK");
  if (base == "NEWIN" && backup.exists && Locate("OLD.BB#").exists) {
    Problem(data.shown, "is missing: VLMFILE was cut short after it moved it to " +
                            backup.shown + " (see OLD.BB#)");
    Repair(data.shown, "rename " + backup.shown + " back to NEWIN.DAT");
    return;
  }
  Problem(data.shown, "the data file of the " + base + " store is missing");
  Repair(data.shown, "restore it from your last backup");
}

// Checks one store and reports its problems against the file they lie in.
void CheckOneStore(const std::string& base, const Located& data, const Located& index,
                   const std::string& repair, const StoreCheckOptions& options,
                   const std::string& what) {
  if (!data.exists) {
    ReportMissingData(base, data);
    return;
  }
  std::vector<StoreProblem> problems = FindStoreProblems(data.host, index.host, options);
  // A coordination file with a journal means a change was cut short.
  Located coordination = Locate(base + ".DIA");
  if (coordination.exists) {
    for (StoreProblem& p : CheckCoordinationFile(coordination.host)) {
      if (p.unreadable) {
        Unreadable(coordination.shown, p.text);
      } else {
        Problem(coordination.shown, p.text);
        Repair(coordination.shown, repair);
      }
    }
  }
  for (const StoreProblem& p : problems) {
    const std::string& file = p.file == StoreFile::kData ? data.shown : index.shown;
    if (p.unreadable) {
      Unreadable(file, p.text);
    } else {
      Problem(file, p.text);
      Repair(file, repair);
    }
  }
  Checked(data.shown + (options.keyText || index.exists ? " and " + index.shown : ""),
          what + (problems.empty() ? "" : " (problems listed)"));
}

// The header of a data file, when it reads as one of a store: a record
// length of 21 to 65535, 0 to 4 keys, an open flag of 0 or 1.
bool LooksLikeStore(const std::string& host, bool* hasKeys) {
  HostFile file;
  if (OpenHostFile(host, &file) != 0) return false;
  uint8_t h[store::kHeaderSize];
  bool ok = ReadAt(file, 0, h, sizeof h);
  CloseHostFile(&file);
  if (!ok) return false;
  int32_t unit = bbs::GetI32(h + store::kHdrUnitSize);
  int32_t keys = bbs::GetI32(h + store::kHdrKeyCount);
  *hasKeys = keys > 0;
  return unit >= 21 && unit <= 65535 && keys >= 0 && keys <= 4 && h[store::kHdrOpenFlag] <= 1 &&
         file.size % unit == 0;
}

}  // namespace

void CheckStores() {
  const KnownStore known[] = {
      {"NEWIN", bbs::kNewinDataFile, bbs::kNewinIndexFile,
       "the NEWIN store: header, free chain, index pages, every description found by its "
       "file name",
       kRunVlmfile, NewinText},
      {"SUMMARY", bbs::kSummaryDataFileName, bbs::kSummaryIndexFileName,
       "the SUMMARY store: header, free chain, index pages of its four keys, every message "
       "found by number, area, sender and addressee",
       kRunKeyfill, SummaryText},
      {"USER", bbs::kUserDataFileName, "user.ix",
       "the USER store: header, free chain, index pages, every user found by name",
       kRestoreUsers, UserText},
  };
  for (const KnownStore& s : known) {
    Located data = Locate(s.data);
    Located index = Locate(s.index);
    StoreCheckOptions options;
    options.keyText = s.keyText;
    // A data file of another record length cannot be read by these keys;
    // its header problems are reported all the same.
    HostFile file;
    if (data.exists && OpenHostFile(data.host, &file) == 0) {
      uint8_t h[store::kHeaderSize];
      // 0: a store made and never closed, whose header the store check
      // reports with the rebuild that mends it.
      int32_t unit = 0;
      if (ReadAt(file, 0, h, sizeof h)) unit = bbs::GetI32(h + store::kHdrUnitSize);
      if (unit != 0 && unit != static_cast<int32_t>(RecordLengthOf(s.base))) {
        Problem(data.shown, "records of " + std::to_string(bbs::GetI32(h + store::kHdrUnitSize)) +
                                " bytes, not " + std::to_string(RecordLengthOf(s.base)) +
                                ": this is no " + s.base + " store");
        Repair(data.shown, "restore it from your last backup");
        options.keyText = nullptr;
      }
      CloseHostFile(&file);
    }
    CheckOneStore(s.base, data, index, s.repair, options, s.what);
  }

  // Any other store the installation has: a data file with an index beside
  // it, or one whose header reads as a store's.
  dos::FindData found;
  for (int rc = dos::FindFirst("*.DAT", 0, &found); rc == dos::kOk; rc = dos::FindNext(&found)) {
    std::string base = found.name.substr(0, found.name.size() - 4);
    if (base == "NEWIN" || base == "SUMMARY" || base == "USER") continue;
    Located data = Locate(found.name);
    Located index = Locate(base + ".IX");
    bool hasKeys = false;
    if (!index.exists && !LooksLikeStore(data.host, &hasKeys)) {
      Checked(data.shown, "not a record store (its header reads as none): not checked");
      continue;
    }
    CheckOneStore(base, data, index,
                  "restore " + data.shown + (index.exists ? " and " + index.shown : "") +
                      " together from your last backup",
                  StoreCheckOptions{},
                  "the " + base + " store: header, free chain, index pages (its keys are "
                  "not known here, so entries are not held against the records)");
  }
}

}  // namespace check
