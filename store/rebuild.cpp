// Rebuilding a store from its data file.
//
// The data file is moved aside to the save file (NAME.SAV), an empty store is
// created under the old name, the records the caller's filter keeps are
// added in their old order (numbered 1, 2, ... whatever their old numbers
// were), and then every key of every kept record is entered again.  A record
// that duplicates an entry of a key without duplicates is taken out again
// (deleted, its earlier keys removed) and written to the duplicate report
// NAME.MSG:
//
//   Key <key text> CR LF
//   with the number <key number> duplicate! CR LF
//   Data record - Dump follows CR LF
//   <the record's bytes in the new layout, raw, no line end>
//
// The save file is deleted only after the new store, keys and all, has been
// closed cleanly, so a rebuild that is cut short leaves it behind and the
// next rebuild of the store continues from it.  A rebuild that stops on an
// error closes the store with openFlag 1: its index is not whole.
#include <algorithm>
#include <string>
#include <vector>

#include "bbsdata/bytes.h"
#include "dos/dos.h"
#include "store/file.h"
#include "store/engine.h"
#include "store/layout.h"
#include "store/store.h"

namespace store {

int16_t RebuildSkipKey = 0;
bool RebuildEmptyKeys = true;
ProgressHook RebuildProgressHook = nullptr;

namespace {

// Error of a write to the duplicate report that wrote fewer bytes than
// asked (a full disk); other report errors are the DOS error numbers.
constexpr int16_t kReportShortWrite = 101;

// The longest record a rebuild moves: record lengths travel as 16 bits.
constexpr int32_t kLongestRecord = 65535;

// Bytes KeepLiveRecord copies: the record length of the rebuild in progress.
uint16_t liveCopyLength = 0;

void SetStatusOk() {
  StoreOk = true;
  StoreError = kErrNone;
  dos::ClearIoFailure();
}

void SetStatusFailed(int16_t error) {
  StoreOk = false;
  StoreError = error;
}

// Both phases read their records in blocks of at least this many bytes
// rather than one by one: a read this large goes straight into the block,
// and the save file and each pass of the key phase over the data file cost
// a system call per block instead of several calls of the file layer per
// record.
constexpr int32_t kBlockBytes = 16384;

// Records of the given length in a block.
int32_t BlockRecords(int32_t length) { return (kBlockBytes + length - 1) / length; }

// A record buffer taken from the memory budget.
struct RecordBuffer {
  std::vector<uint8_t> bytes;
  bool taken = false;
};

bool TakeBuffer(RecordBuffer& buffer, int32_t length) {
  if (dos::LargestFreeBlock() < static_cast<size_t>(length) ||
      !dos::TakeMemory(static_cast<size_t>(length))) {
    return false;
  }
  buffer.bytes.assign(static_cast<size_t>(length), 0);
  buffer.taken = true;
  return true;
}

void ReleaseBuffer(RecordBuffer& buffer) {
  if (buffer.taken) dos::ReturnMemory(buffer.bytes.size());
  buffer.taken = false;
  buffer.bytes.clear();
  buffer.bytes.shrink_to_fit();
}

// The duplicate report, opened at the first duplicate of a rebuild.
struct Report {
  std::string name;
  int handle = -1;
};

// Writes bytes to the report; the DOS error, or 101 for a short write.
int16_t WriteReport(Report& report, const void* bytes, size_t count) {
  size_t wrote = 0;
  int error = dos::Write(report.handle, bytes, count, &wrote);
  if (error != dos::kOk) return static_cast<int16_t>(error);
  return wrote == count ? 0 : kReportShortWrite;
}

void CloseReport(Report& report) {
  if (report.handle >= 0) dos::Close(report.handle);  // outcome ignored
  report.handle = -1;
}

// Everything one rebuild holds, so that a stop can let go of all of it.
struct Rebuild {
  StoreHandle store = nullptr;
  FileEntry save;
  RecordBuffer oldRecord;
  RecordBuffer newRecord;
  // Key phase: the record at hand, in newRecord or where the block holds it.
  const uint8_t* record = nullptr;
  RecordBuffer block;  // records read ahead, when the memory was there
  Report report;
  int32_t newLength = 0;
  KeyBuilder keyBuilder = nullptr;
};

// Stop after the new store exists: let go of everything, keep error E.
// The save file's header (its record 0, `length` bytes read) names the
// record length its records were written with.  A length no store can have
// is a header that was never completed (a store lost before its first
// close holds fill bytes there) and says nothing; any other must be the
// length the records are read with.
bool SavedLengthFits(const uint8_t* header, int32_t length) {
  if (length < kHdrUnitSize + 4) return true;
  int32_t stored = bbs::GetI32(header + kHdrUnitSize);
  if (stored < kMinRecordLength || stored > kMaxRecordLength) return true;
  return stored == length;
}

void Stop(Rebuild& r, int16_t error) {
  if (r.save.handle >= 0) CloseFile(r.save);
  ReleaseBuffer(r.oldRecord);
  ReleaseBuffer(r.newRecord);
  ReleaseBuffer(r.block);
  if (r.store != nullptr) {
    r.store->unfinished = true;
    CloseStore(r.store);
  }
  CloseReport(r.report);
  SetStatusFailed(error);
}

std::string KeyText(const Rebuild& r, int16_t key) {
  std::string text = r.keyBuilder(r.record, key);
  if (text.size() > static_cast<size_t>(kMaxKeyLength)) text.resize(kMaxKeyLength);
  return text;
}

// Takes record n out again because its text for key k is taken already.
// Returns 0, or the I/O error of the report.
int16_t DropDuplicate(Rebuild& r, int32_t n, int16_t key, const std::string& text) {
  if (r.report.handle < 0) {
    int error = dos::Create(r.report.name, &r.report.handle);
    if (error != dos::kOk) {
      r.report.handle = -1;
      return static_cast<int16_t>(error);
    }
  }
  const std::string lines = "Key " + text + "\r\n" + "with the number " +
                            std::to_string(key) + " duplicate!\r\n" +
                            "Data record - Dump follows\r\n";
  if (int16_t error = WriteReport(r.report, lines.data(), lines.size())) return error;
  if (int16_t error = WriteReport(r.report, r.record,
                                  static_cast<size_t>(r.newLength))) {
    return error;
  }
  // The record's entries of the keys before this one are taken back out,
  // and the record goes on the free chain, so later keys pass it by.  A
  // missing entry changes nothing; any other failure would leave a live
  // record without its entry, or an entry without its record, and stops
  // the rebuild.
  for (int16_t j = 1; j < key; ++j) {
    DeleteKey(r.store, j, n, KeyText(r, j));
    if (!StoreOk && StoreError != kErrNoSuchEntry) return StoreError;
  }
  DeleteRecord(r.store, n);
  if (!StoreOk) return StoreError;
  SetStatusOk();
  return 0;
}

// How the key phase ended.
enum class KeysEnd { kDone, kDuplicate, kFailed };

// Key phase: enters every key but `skip` of records 1 to `total` of
// r.store, key by key, reading the records a block at a time when the
// block was taken.  A record whose text is taken already in a key without
// duplicates is dropped (dropDuplicates) or ends the phase with kDuplicate,
// nothing dropped.  kFailed leaves the error in StoreError.  With
// inPlace the records are read where they lie in the data file's mapping,
// when it has one: only for records that nothing changes meanwhile.
KeysEnd EnterKeys(Rebuild& r, int16_t keyCount, int16_t skip, int32_t total, bool blockTaken,
                  bool dropDuplicates, bool inPlace = false) {
  const int32_t newRecordLength = r.newLength;
  const int32_t blockRecords = blockTaken ? BlockRecords(newRecordLength) : 0;
  for (int16_t key = 1; key <= keyCount; ++key) {
    if (key == skip) continue;
    // Records an earlier key took out again may wait in the engine's run:
    // the blocks are read from the file.
    if (blockRecords > 0 && !FlushRecordRun(r.store)) return KeysEnd::kFailed;
    int32_t entries = 0;
    int32_t held = 0;  // records in the block
    int32_t next = 0;  // of them the next to take
    const uint8_t* block = nullptr;  // where they are
    for (int32_t n = 1; n <= total; ++n) {
      if (blockRecords == 0) {
        GetRecord(r.store, n, r.newRecord.bytes.data());
        if (!StoreOk) return KeysEnd::kFailed;
        r.record = r.newRecord.bytes.data();
      } else {
        // A record changes only when its own turn has come (a duplicate
        // taken out), so the records ahead in the block are as on file.
        if (next == held) {
          held = std::min(blockRecords, total - n + 1);
          next = 0;
          block = inPlace ? ReadInPlace(r.store->dataFile, RecordOffset(r.store, n),
                                        held * newRecordLength)
                          : nullptr;
          if (block == nullptr) {
            if (!ReadExact(r.store->dataFile, RecordOffset(r.store, n), held * newRecordLength,
                           r.block.bytes.data())) {
              return KeysEnd::kFailed;
            }
            block = r.block.bytes.data();
          }
        }
        r.record = block + static_cast<size_t>(next) * newRecordLength;
        ++next;
      }
      // A record dropped for an earlier key has a non-zero storeLink now.
      if (bbs::GetI32(r.record) == 0) {
        std::string text = KeyText(r, key);
        if (RebuildEmptyKeys || !text.empty()) {
          AddKey(r.store, key, n, text);
          if (StoreOk) {
            ++entries;
          } else if (StoreError == kErrDuplicateKey && !dropDuplicates) {
            return KeysEnd::kDuplicate;
          } else if (StoreError == kErrDuplicateKey) {
            if (int16_t error = DropDuplicate(r, n, key, text)) {
              SetStatusFailed(error);
              return KeysEnd::kFailed;
            }
          } else {
            return KeysEnd::kFailed;
          }
        }
      }
      if (RebuildProgressHook) {
        RebuildProgressHook(key, n, entries, r.record, static_cast<uint16_t>(newRecordLength));
      }
    }
  }
  return KeysEnd::kDone;
}

}  // namespace

void RebuildStore(const std::string& name, int32_t newRecordLength, int16_t keyCount,
                  const KeySpecs& keys, int32_t oldRecordLength, KeyBuilder keyBuilder,
                  RecordFilter filter) {
  SetStatusOk();
  int16_t skip = RebuildSkipKey;
  RebuildSkipKey = 0;
  StoreName parts = SplitStoreName(name);
  const std::string& dataBase = parts.dataBase;
  const std::string& indexBase = parts.indexBase;
  // The save file lies apart only when a third name part says where.
  bool separateSave = parts.saveGiven && parts.saveBase != indexBase;
  const std::string saveBase = separateSave ? parts.saveBase : dataBase;

  if (newRecordLength > kLongestRecord || oldRecordLength > kLongestRecord) {
    SetStatusFailed(kErrRecordTooLong);
    return;
  }
  // No store has records shorter than its 21-byte header; reading the save
  // file in records of no length would never reach its end.
  if (oldRecordLength < kMinRecordLength) {
    SetStatusFailed(kErrRecordTooShort);
    return;
  }

  Rebuild r;
  r.newLength = newRecordLength;
  r.keyBuilder = keyBuilder;
  r.report.name = ForceExtension(dataBase, "MSG");
  const std::string dataName = ForceExtension(dataBase, "DAT");
  const std::string saveName = ForceExtension(saveBase, "SAV");

  // Move the data file aside.
  FileEntry data;
  NameFile(data, dataName);
  NameFile(r.save, saveName);
  if (!RenameFile(data, saveName)) {
    SetStatusOk();
    if (FileExists(r.save)) {
      // Left by a rebuild that was cut short: its records are the ones to
      // keep, and the present data file is only a partial copy of them.
      // One that cannot be read is no source: the data file stays.
      SetStatusOk();
      if (!OpenFile(r.save, 2)) return;
      if (!CloseFile(r.save)) return;
    } else if (!StoreOk) {
      return;
    } else if (!separateSave) {
      SetStatusFailed(kErrNoSaveFile);
      return;
    } else {
      // The save file is to lie elsewhere, for example on another drive,
      // where a rename cannot reach: copy instead.
      SetStatusOk();
      FileEntry index;
      NameFile(index, ForceExtension(indexBase, "IX"));
      DeleteFile(index);
      SetStatusOk();
      CopyStoreFile(dataName, saveName, true);
      if (!StoreOk) return;
    }
  }

  const std::string storeName = dataBase + ";" + indexBase;
  CreateStore(r.store, storeName, newRecordLength, keyCount, keys);
  if (!StoreOk) return;
  // On a memory failure the new, empty store stays open; it is closed with
  // every other store when the program ends, and the save file is kept.
  if (!TakeBuffer(r.oldRecord, oldRecordLength)) {
    SetStatusFailed(kErrRebuildNoMemory);
    return;
  }
  if (!TakeBuffer(r.newRecord, newRecordLength)) {
    ReleaseBuffer(r.oldRecord);
    SetStatusFailed(kErrRebuildNoMemory);
    return;
  }
  liveCopyLength = static_cast<uint16_t>(std::min(oldRecordLength, newRecordLength));
  // Without the memory for a block, both phases go record by record.
  const bool blockTaken =
      TakeBuffer(r.block, std::max(BlockRecords(oldRecordLength) * oldRecordLength,
                                   BlockRecords(newRecordLength) * newRecordLength));

  // Data phase: every record of the save file after its header, in order.
  if (!OpenFile(r.save, 2)) return Stop(r, StoreError);
  MapIntoMemory(r.save);
  int32_t read = 0;
  int32_t kept = 0;
  if (!ReadExact(r.save, 0, oldRecordLength, r.oldRecord.bytes.data())) {
    if (StoreError != kErrReadShort) return Stop(r, StoreError);
  } else if (!SavedLengthFits(r.oldRecord.bytes.data(), oldRecordLength)) {
    // Read with the wrong length, every record would come out cut and
    // shifted; the save file stays for a rebuild with the right layout.
    return Stop(r, kErrBadPageSize);
  }
  // One record of the save file: into the new store if the filter keeps it.
  auto takeRecord = [&](const uint8_t* record) {
    ++read;
    if (filter(record, r.newRecord.bytes.data())) {
      int32_t number = 0;
      AddRecord(r.store, &number, r.newRecord.bytes.data());
      if (!StoreOk) return false;
      ++kept;
    }
    if (RebuildProgressHook) {
      RebuildProgressHook(0, read, kept, r.newRecord.bytes.data(),
                          static_cast<uint16_t>(newRecordLength));
    }
    return true;
  };
  // Records are read up to the last whole one, and only those that begin
  // where 32 bits reach.
  bool more = StoreOk;
  if (blockTaken) {
    const int32_t perBlock = BlockRecords(oldRecordLength);
    int64_t offset = oldRecordLength;
    while (more) {
      const int64_t reach = (INT32_MAX - offset) / oldRecordLength + 1;
      const int32_t want = static_cast<int32_t>(std::min<int64_t>(perBlock, reach));
      int32_t got = 0;
      if (!SeekFile(r.save, offset) ||
          !ReadSome(r.save, want * oldRecordLength, r.block.bytes.data(), &got)) {
        return Stop(r, StoreError);
      }
      const int32_t whole = got / oldRecordLength;
      for (int32_t i = 0; i < whole; ++i) {
        if (!takeRecord(r.block.bytes.data() + static_cast<size_t>(i) * oldRecordLength)) {
          return Stop(r, StoreError);
        }
      }
      offset += static_cast<int64_t>(whole) * oldRecordLength;
      more = whole == want && offset <= INT32_MAX;
    }
  } else {
    more = more &&
           ReadExact(r.save, oldRecordLength, oldRecordLength, r.oldRecord.bytes.data());
    while (more) {
      if (!takeRecord(r.oldRecord.bytes.data())) return Stop(r, StoreError);
      int64_t offset = static_cast<int64_t>(read + 1) * oldRecordLength;
      more = offset <= INT32_MAX &&
             ReadExact(r.save, static_cast<int32_t>(offset), oldRecordLength,
                       r.oldRecord.bytes.data());
      if (!more && StoreOk) SetStatusFailed(kErrReadShort);  // past what 32 bits reach
    }
    if (StoreError != kErrReadShort) return Stop(r, StoreError);
  }
  SetStatusOk();

  CloseStore(r.store);
  if (!StoreOk) return Stop(r, StoreError);
  if (!CloseFile(r.save)) return Stop(r, StoreError);
  OpenStore(r.store, storeName, newRecordLength);
  if (!StoreOk) return Stop(r, StoreError);
  int32_t total = UsedRecords(r.store);
  // The index grows a row at a time for thousands of rows: in larger steps.
  GrowInSteps(r.store->indexFile,
              (static_cast<int64_t>(r.store->rowCount) + 1) * r.store->rowSize);

  // Key phase.
  if (EnterKeys(r, keyCount, skip, total, blockTaken, true) != KeysEnd::kDone) {
    return Stop(r, StoreError);
  }

  ReleaseBuffer(r.oldRecord);
  ReleaseBuffer(r.newRecord);
  ReleaseBuffer(r.block);
  CloseReport(r.report);
  CloseStore(r.store);
  // Only a store whose every key is in again may go without its save file:
  // a rebuild cut short in the key phase is done again from it.
  if (StoreOk && !DeleteFile(r.save)) SetStatusFailed(StoreError);
}

void RebuildLiveStore(const std::string& name, int32_t recordLength, int16_t keyCount,
                      const KeySpecs& keys, KeyBuilder keyBuilder) {
  RebuildStore(name, recordLength, keyCount, keys, recordLength, keyBuilder,
               KeepLiveRecord);
}

namespace {

// Lets go of an index rebuild in place that did not finish: the pages it
// holds, its files (the work index deleted), its buffers and descriptor.
void AbandonInPlace(Rebuild& r, FileEntry& work) {
  const bool ok = StoreOk;
  const int16_t error = StoreError;
  StoreDescriptor* s = r.store;
  DropPages(s, 0);
  if (s->indexFile.handle >= 0) {
    // Cut to nothing first: a close flushes what the file holds to disk.
    WriteExact(s->indexFile, 0, 0, nullptr);
    CloseFile(s->indexFile);
  }
  if (s->dataFile.handle >= 0) CloseFile(s->dataFile);
  if (FileExists(work)) DeleteFile(work);
  dos::ReturnMemory(s->memoryTaken);
  delete s;
  r.store = nullptr;
  ReleaseBuffer(r.newRecord);
  ReleaseBuffer(r.block);
  StoreOk = ok;
  StoreError = error;
}

// The store does not suit a rebuild in place: nothing of it was changed.
// A work index that a run cut short left behind goes too.
IndexRebuild Unsuited(Rebuild& r, FileEntry& work) {
  SetStatusOk();
  if (r.store != nullptr) {
    AbandonInPlace(r, work);
  } else if (FileExists(work)) {
    DeleteFile(work);
  }
  SetStatusOk();
  return IndexRebuild::kUnsuited;
}

IndexRebuild FailedInPlace(Rebuild& r, FileEntry& work, int16_t error) {
  SetStatusFailed(error);
  AbandonInPlace(r, work);
  SetStatusFailed(error);
  return IndexRebuild::kFailed;
}

}  // namespace

IndexRebuild RebuildLiveIndex(const std::string& name, int32_t recordLength, int16_t keyCount,
                              const KeySpecs& keys, KeyBuilder keyBuilder,
                              const std::string& indexName) {
  SetStatusOk();
  const StoreName parts = SplitStoreName(name);
  const bool separateSave = parts.saveGiven && parts.saveBase != parts.indexBase;
  FileEntry save, coordination, work;
  NameFile(save, ForceExtension(separateSave ? parts.saveBase : parts.dataBase, "SAV"));
  NameFile(coordination, ForceExtension(parts.dataBase, "DIA"));
  NameFile(work, ForceExtension(parts.indexBase, "IX$"));
  const std::string target = indexName.empty() ? ForceExtension(parts.indexBase, "IX") : indexName;
  Rebuild r;
  r.newLength = recordLength;
  r.keyBuilder = keyBuilder;

  // Whatever the full rebuild does beyond copying every record and entering
  // its keys is left to it: a key to skip, a store without keys, arguments
  // it refuses, a save file of a rebuild cut short (its records are the
  // ones to keep), a coordination file (to be deleted with the old store).
  if (RebuildSkipKey != 0 || keyCount < 1 || keyCount > kMaxKeys ||
      recordLength < kMinRecordLength || recordLength > kLongestRecord) {
    return Unsuited(r, work);
  }
  for (int k = 0; k < keyCount; ++k) {
    if (keys[k].length < 1 || keys[k].length > kMaxKeyLength) return Unsuited(r, work);
  }
  if (FileExists(save) || FileExists(coordination) || !StoreOk) return Unsuited(r, work);
  const size_t descriptorMemory = kDescriptorMemory + static_cast<size_t>(keyCount + 1) * kOpenKeyMemory;
  if (!dos::TakeMemory(descriptorMemory)) return Unsuited(r, work);
  StoreDescriptor* s = new StoreDescriptor;
  s->memoryTaken = descriptorMemory;
  r.store = s;
  NameFile(s->dataFile, ForceExtension(parts.dataBase, "DAT"));
  NameFile(s->indexFile, work.name);
  if (!OpenFile(s->dataFile, 2)) return Unsuited(r, work);
  MapIntoMemory(s->dataFile);
  // Records the host has not written yet (an import just appended them)
  // go to disk while the index is made, not in the flush of the header.
  dos::StartFlush(s->dataFile.handle);
  // Whole records only, each where 32 bits reach, and a header that says
  // they have this length (or was never completed).
  int32_t size = 0;
  if (!SeekFileEnd(s->dataFile, &size) || size == INT32_MAX || size < recordLength ||
      size % recordLength != 0) {
    return Unsuited(r, work);
  }
  const int32_t total = size / recordLength - 1;
  if (!TakeBuffer(r.newRecord, recordLength)) return Unsuited(r, work);
  if (!ReadExact(s->dataFile, 0, recordLength, r.newRecord.bytes.data()) ||
      !SavedLengthFits(r.newRecord.bytes.data(), recordLength)) {
    return Unsuited(r, work);
  }
  const bool blockTaken = TakeBuffer(r.block, BlockRecords(recordLength) * recordLength);

  s->keyCount = static_cast<int8_t>(keyCount);
  s->keys.resize(keyCount + 1);
  KeyDescriptor& data = s->keys[0];
  data.firstFree = -1;
  data.allocated = total;
  data.unitSize = recordLength;
  data.spare.fill(NewSpaceFill);
  // The key phase never marks the data file: it is not changed until the
  // index is complete.
  s->openFlagWritten = true;

  // Every record must be live, as the full rebuild would take it over
  // unchanged; the progress calls are those of its data phase.
  const int32_t blockRecords = blockTaken ? BlockRecords(recordLength) : 1;
  uint8_t* records = blockTaken ? r.block.bytes.data() : r.newRecord.bytes.data();
  for (int32_t n = 1; n <= total; n += blockRecords) {
    const int32_t held = std::min(blockRecords, total - n + 1);
    const uint8_t* block = ReadInPlace(s->dataFile, RecordOffset(s, n), held * recordLength);
    if (block == nullptr) {
      if (!ReadExact(s->dataFile, RecordOffset(s, n), held * recordLength, records)) {
        return FailedInPlace(r, work, StoreError);
      }
      block = records;
    }
    for (int32_t i = 0; i < held; ++i) {
      const uint8_t* record = block + static_cast<size_t>(i) * recordLength;
      if (bbs::GetI32(record) != 0) return Unsuited(r, work);
      if (RebuildProgressHook) {
        RebuildProgressHook(0, n + i, n + i, record, static_cast<uint16_t>(recordLength));
      }
    }
  }

  // The new index under its work name, laid out as a new store's.  Its
  // flushes and those of the data file's header wait for the end.
  dos::BeginFlushBatch();
  auto failed = [&](int16_t error) {
    dos::EndFlushBatch();
    return FailedInPlace(r, work, error);
  };
  // Nothing is changed yet: a work name that cannot be made (a directory
  // in its place, say) leaves the store to the full rebuild.
  if (!CreateWorkFile(s->indexFile)) {
    dos::EndFlushBatch();
    return Unsuited(r, work);
  }
  MapIntoMemory(s->indexFile);
  LayOutKeys(s, keyCount, keys);
  if (!FillFile(s->indexFile, 0, s->rowSize)) return failed(StoreError);
  GrowInSteps(s->indexFile, s->rowSize);
  for (int k = 1; k <= keyCount; ++k) {
    if (!WriteKeyHeader(s, k)) return failed(StoreError);
    // As the store reads after its reopening.
    s->keys[k].headerDirty = false;
    s->keys[k].reusedLast = false;
  }

  // Nothing writes the data file until the index is complete: its records
  // are read where they lie.
  switch (EnterKeys(r, keyCount, 0, total, blockTaken, false, true)) {
    case KeysEnd::kDone:
      break;
    case KeysEnd::kDuplicate: {
      dos::EndFlushBatch();
      return Unsuited(r, work);
    }
    case KeysEnd::kFailed:
      return failed(StoreError);
  }
  if (!FlushStore(s) || !CutGrowth(s->indexFile) || !CloseFile(s->indexFile)) {
    return failed(StoreError);
  }

  // The data file's header as the rebuild leaves it: record 0 of a new
  // store (NewSpaceFill) with the header of all the records, closed.
  std::fill(r.newRecord.bytes.begin(), r.newRecord.bytes.end(), NewSpaceFill);
  BuildHeader(s, 0, 0, r.newRecord.bytes.data());
  if (!WriteExact(s->dataFile, 0, recordLength, r.newRecord.bytes.data()) ||
      !CloseFile(s->dataFile)) {
    return failed(StoreError);
  }
  // The header is on disk before the new index takes the place of the old:
  // an index never counts records that the header does not.
  if (int rc = dos::EndFlushBatch(); rc != dos::kOk) return FailedInPlace(r, work, kErrDos);
  if (int rc = dos::ReplaceFile(work.name, target); rc != dos::kOk) {
    return FailedInPlace(r, work, MapDosError(FileOp::kRename, rc));
  }
  ReleaseBuffer(r.newRecord);
  ReleaseBuffer(r.block);
  dos::ReturnMemory(s->memoryTaken);
  delete s;
  SetStatusOk();
  return IndexRebuild::kRebuilt;
}

bool KeepLiveRecord(const uint8_t* oldRecord, uint8_t* newRecord) {
  if (bbs::GetI32(oldRecord) != 0) return false;
  std::copy(oldRecord, oldRecord + liveCopyLength, newRecord);
  return true;
}

}  // namespace store
