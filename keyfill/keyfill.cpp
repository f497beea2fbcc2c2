#include "keyfill/keyfill.h"

#include <cstdint>
#include <string>

#include "bbsdata/banner.h"
#include "bbsdata/bytes.h"
#include "bbsdata/cmdline.h"
#include "bbsdata/nodecheck.h"
#include "bbsdata/runlock.h"
#include "bbsdata/summary_record.h"
#include "dos/dos.h"
#include "keyfill/host_names.h"
#include "store/store.h"

namespace keyfill {

namespace {

constexpr char kTitle[] = "KEYFILL  -  Message Base Index Builder for Velmora  -  Version 6.1";

// The engine's names of the store's files; the DOS layer finds the host's
// summary.dat and summary.ix under them whatever their letter case.
constexpr char kDataName[] = "SUMMARY.DAT";
constexpr char kIndexName[] = "SUMMARY.IX";
constexpr char kSaveName[] = "SUMMARY.SAV";
constexpr char kReportName[] = "SUMMARY.MSG";

// Spelling of a data file or index that keyfill has to name itself.
constexpr char kDefaultDataSpelling[] = "summary.dat";

// Free memory left beside the page pool: the rebuild's record buffers and
// block of records, the engine's descriptors, and what the run holds
// outside the memory budget (the file layer's read and write buffers, the
// C++ library's own reserve), so that the whole heap stays within the
// budget's 600,000 bytes.  A pool of the size that remains holds the upper
// levels of the four trees and their right edges; the rest of each tree
// is written once and read again only where an entry lands in it.
constexpr int32_t kReserveBesidePool = 192000;

// Byte offsets in record 0 of a data file (the store's header).
constexpr size_t kHeaderAllocated = 8;
constexpr size_t kHeaderUnitSize = 12;
constexpr size_t kHeaderBytes = 26;

// What the rebuild's progress calls have counted.
int32_t recordsRead = 0;     // records of the old data file after its header
int32_t recordsKept = 0;     // of those, the live ones
int32_t numberEntries = 0;   // entries of key 1 (the message number)

void CountProgress(int16_t keyNumber, int32_t recordNumber, int32_t count,
                   const uint8_t* /*record*/, uint16_t /*recordLength*/) {
  if (keyNumber == 0) {
    recordsRead = recordNumber;
    recordsKept = count;
  } else if (keyNumber == 1) {
    numberEntries = count;
  }
}

// The rebuild asks for a text four times for every message: read it
// where the record lies.
std::string SummaryKeyText(const uint8_t* record, int16_t keyNumber) {
  return bbs::SummaryKey(record, keyNumber);
}

store::KeySpecs SummaryKeys() {
  store::KeySpecs keys{};
  for (int k = 0; k < bbs::kSummaryKeyCount; ++k) {
    keys[static_cast<size_t>(k)].length = bbs::kSummaryKeyLength[k];
    keys[static_cast<size_t>(k)].duplicates = bbs::kSummaryKeyDuplicates[k] ? 1 : 0;
  }
  return keys;
}

std::string Plural(int64_t n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The file the rebuild will read, as keyfill finds it before the run.
struct Source {
  std::string spelling;    // host name
  int64_t size = 0;
  int32_t allocated = 0;   // the header's count of records handed out
  int32_t unitSize = 0;    // the header's record length
};

// Reads the size and header of the file; a DOS error number, or -1 when it
// is too short to hold a header record.
int LookAt(const std::string& dosName, Source* source) {
  source->spelling = HostSpelling(dosName);
  int handle = -1;
  int rc = dos::Open(dosName, 0, &handle);
  if (rc != dos::kOk) return rc;
  rc = dos::FileSize(handle, &source->size);
  uint8_t header[kHeaderBytes] = {};
  size_t got = 0;
  if (rc == dos::kOk) rc = dos::Read(handle, header, sizeof header, &got);
  dos::Close(handle);
  if (rc != dos::kOk) return rc;
  if (source->size < static_cast<int64_t>(bbs::kSummaryRecordSize)) return -1;
  source->allocated = bbs::GetI32(header + kHeaderAllocated);
  source->unitSize = bbs::GetI32(header + kHeaderUnitSize);
  return dos::kOk;
}

int Refuse(const std::string& line) {
  dos::WriteFailureLine(line);
  dos::WriteFailureLine("Nothing was changed.");
  dos::Flush();
  return kExitRefused;
}

}  // namespace

void WriteKeyfillUsage() {
  dos::WriteLine("Usage: keyfill");
  dos::WriteLine("Run it in the BBS directory.  It rebuilds the SUMMARY store from");
  dos::WriteLine("summary.dat: the store's header counts every message record again and");
  dos::WriteLine("summary.ix is made anew.  VLMIMP starts it by itself after an import");
  dos::WriteLine("or a renumber.");
}

int RunKeyfill(const std::vector<std::string>& arguments) {
  bbs::WriteBanner(kTitle);
  if (!arguments.empty()) {
    bbs::WriteCommandLineError("keyfill", "takes no arguments: " + arguments[0]);
    WriteKeyfillUsage();
    dos::Flush();
    return bbs::kUsageExit;
  }
  bbs::HoldBbsDirectory();
  const std::string marker =
      bbs::FirstFileMatching(bbs::kNodeMarkerPattern, bbs::kNodeMarkerAttributes);
  if (!marker.empty()) {
    dos::WriteFailureLine(bbs::kNodeActiveMessage);
    return Refuse(bbs::NodeMarkerLine(marker));
  }

  // Two host files that are one name to the programs: VLMIMP and the store
  // engine could each take another of them.
  for (const char* name : {kDataName, kIndexName, kSaveName}) {
    if (HostSpellingCount(name) > 1) {
      return Refuse(std::string("The BBS directory holds more than one file named ") + name +
                    " (in different letter case): keep the right one and run keyfill again.");
    }
  }

  // An earlier run that was cut short left the messages in the save file;
  // the data file beside it, if any, is only a partial copy of them.
  const bool continuing = !HostSpelling(kSaveName).empty();
  const std::string dataBefore = HostSpelling(kDataName);
  const std::string indexBefore = HostSpelling(kIndexName);
  if (!continuing && dataBefore.empty()) {
    return Refuse("summary.dat not found: run keyfill in the BBS directory.");
  }

  Source source;
  const std::string sourceName = continuing ? kSaveName : kDataName;
  int rc = LookAt(sourceName, &source);
  const std::string shown = continuing ? source.spelling : dataBefore;
  if (rc == -1) {
    return Refuse(shown + " is too short to hold the store's header: it is no message base.");
  }
  if (rc != dos::kOk) {
    return Refuse("Cannot read " + shown + ": DOS error " + std::to_string(rc) + ".");
  }
  // A header that was never completed (a store not closed) holds 0 here.
  if (source.unitSize != 0 && source.unitSize != static_cast<int32_t>(bbs::kSummaryRecordSize)) {
    return Refuse(shown + " holds records of " + std::to_string(source.unitSize) +
                  " bytes, not " + std::to_string(bbs::kSummaryRecordSize) +
                  ": it is no message base.");
  }

  const int64_t records = source.size / static_cast<int64_t>(bbs::kSummaryRecordSize) - 1;
  const int64_t leftover = source.size % static_cast<int64_t>(bbs::kSummaryRecordSize);
  if (continuing) {
    dos::WriteLine(shown + " holds the messages of a rebuild that was cut short:");
    dos::WriteLine("the rebuild continues from it.");
  }
  dos::WriteLine(shown + ": " + Plural(records, "message record", "message records") +
                 "; the store's header counts " + std::to_string(source.allocated) + ".");
  if (leftover != 0) {
    dos::WriteLine(shown + " ends in " + Plural(leftover, "byte", "bytes") +
                   " that make no whole record: they are left out.");
  }
  if (indexBefore.empty()) dos::WriteLine("summary.ix is missing: it is made anew.");
  dos::WriteLine("Rebuilding the SUMMARY store...");
  dos::Flush();

  // The files keep the names they had; the engine makes a data file (and
  // a missing index) under its own spelling, which is put right after.
  const std::string dataSpelling =
      !continuing && !dataBefore.empty() ? dataBefore : kDefaultDataSpelling;
  const std::string indexSpelling =
      !indexBefore.empty() ? indexBefore : SpellLike(dataSpelling, "ix");

  // keyfill makes the new store alone under the run lock: its records go
  // to disk in large pieces instead of one write each.
  dos::BeginWriteBehind();
  store::StartEngine(false);
  store::AllocatePageBuffers(static_cast<int32_t>(kReserveBesidePool));
  if (store::StoreOk) {
    store::RebuildProgressHook = CountProgress;
    // Mostly every record is live and in place already: then only the
    // index is made anew, beside the data file, which keeps its records
    // and gets its new header.  Otherwise (a save file to continue from
    // among other things) the whole store is rebuilt.
    recordsRead = recordsKept = numberEntries = 0;
    const store::IndexRebuild inPlace = store::RebuildLiveIndex(
        "SUMMARY", static_cast<int32_t>(bbs::kSummaryRecordSize),
        static_cast<int16_t>(bbs::kSummaryKeyCount), SummaryKeys(), SummaryKeyText,
        indexSpelling);
    if (inPlace == store::IndexRebuild::kUnsuited) {
      recordsRead = recordsKept = numberEntries = 0;
      store::RebuildLiveStore("SUMMARY", static_cast<int32_t>(bbs::kSummaryRecordSize),
                              static_cast<int16_t>(bbs::kSummaryKeyCount), SummaryKeys(),
                              SummaryKeyText);
    }
  }
  bool rebuilt = store::StoreOk;
  int16_t error = store::StoreError;
  store::CloseAllStores();
  store::ReleasePageBuffers();
  store::StopEngine();
  // Every file is closed, so nothing is left to send; a failure here would
  // be one that no close reported.
  if (int sent = dos::EndWriteBehind(); sent != dos::kOk && rebuilt) {
    rebuilt = false;
    error = store::kErrDos;
  }
  if (!rebuilt) {
    dos::WriteFailureLine("The SUMMARY store could not be rebuilt: store error " +
                          std::to_string(error) + ".");
    const std::string save = HostSpelling(kSaveName);
    if (!save.empty()) {
      dos::WriteFailureLine("The messages are kept in " + save +
                            ": run keyfill again once the cause is put right.");
    }
    dos::Flush();
    return kExitStoreFailed;
  }

  for (const auto& [name, spelling] : {std::pair<std::string, std::string>{kDataName, dataSpelling},
                                       {kIndexName, indexSpelling}}) {
    rc = Respell(name, spelling);
    if (rc != dos::kOk) {
      dos::WriteFailureLine("The SUMMARY store is rebuilt, but " + HostSpelling(name) +
                            " cannot be renamed " + spelling + ": DOS error " +
                            std::to_string(rc) + ".");
      dos::Flush();
      return kExitStoreFailed;
    }
  }

  if (recordsRead > recordsKept) {
    dos::WriteLine("Left out " +
                   Plural(recordsRead - recordsKept, "deleted message record",
                          "deleted message records") +
                   ".");
  }
  if (recordsKept > numberEntries) {
    dos::WriteLine("Left out " +
                   Plural(recordsKept - numberEntries, "record whose message number",
                          "records whose message numbers") +
                   " another record holds already; see " + HostSpelling(kReportName) + ".");
  }
  dos::WriteLine("The SUMMARY store is whole: " +
                 Plural(numberEntries, "message", "messages") + " in " + dataSpelling +
                 ", indexed by number, area, sender and addressee in " + indexSpelling + ".");
  dos::Flush();
  return kExitDone;
}

}  // namespace keyfill
