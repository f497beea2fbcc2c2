#include "convert/legacy.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bbsdata/bytes.h"
#include "convert/old_file.h"

namespace convert {

LegacyStatus legacyStatus;

namespace {

// A page of an index held in memory.  The converter never loads a page, so
// in practice every buffer stays free; the close still honours the rule that
// modified pages of the closing file go back to disk first.
struct PageBuffer {
  int owner = -1;        // handle of the index the page belongs to, -1 = free
  int32_t page = 0;      // its page number
  bool modified = false; // changed since it was loaded
  std::array<uint8_t, kLegacyPageBufferSize> bytes{};
};

bool started = false;
std::vector<PageBuffer> pageBuffers;
std::array<uint16_t, kLegacyPageBuffers> useOrder{};
// Record 0 / page 0 passes through here; large enough for the longest page
// (key length 26 gives 2035 bytes).
std::array<uint8_t, kLegacyPageBufferSize> headerBuffer{};

std::string CutName(const std::string& name) {
  return name.size() > kLegacyMaxNameLength ? name.substr(0, kLegacyMaxNameLength) : name;
}

[[noreturn]] void Raise(const LegacyDataFile& file, uint16_t error, int32_t recordNumber) {
  legacyStatus.error = error;
  LegacyFatalError(file.name, recordNumber);
}

// Opens `name` read/write into a cleared description; false (status set,
// nothing reported) when DOS refuses.
bool OpenRaw(LegacyDataFile& file, const std::string& name, uint16_t recordLength) {
  file = LegacyDataFile{};
  file.name = CutName(name);
  file.recordLength = recordLength;
  int handle = -1;
  int result = dos::Open(file.name, 2, &handle);
  legacyStatus.error = static_cast<uint16_t>(result);
  legacyStatus.ok = result == dos::kOk;
  if (!legacyStatus.ok) return false;
  file.handle = handle;
  return true;
}

// Positions at record n; an unopened file or a failed seek is fatal.
void Position(LegacyDataFile& file, int32_t n) {
  if (file.handle < 0) Raise(file, kLegacyFileNotOpen, n);
  int64_t position = 0;
  int result = dos::Seek(file.handle, static_cast<int64_t>(n) * file.recordLength, 0, &position);
  if (result != dos::kOk) Raise(file, static_cast<uint16_t>(result), n);
}

// Reads record 0 into the header buffer and keeps its first 14 bytes.
void LoadHeader(LegacyDataFile& file) {
  headerBuffer.fill(0);
  ReadLegacyRecord(file, 0, headerBuffer.data());
  for (size_t i = 0; i < kLegacyHeaderSize; ++i) file.header[i] = headerBuffer[i];
  file.headerAtOpen = file.header;
  file.headerRestZero = true;
  for (size_t i = kLegacyHeaderSize; i < file.recordLength; ++i) {
    if (headerBuffer[i] != 0) file.headerRestZero = false;
  }
  int64_t size = 0;
  int result = dos::FileSize(file.handle, &size);
  if (result != dos::kOk) Raise(file, static_cast<uint16_t>(result), 0);
  file.recordCount = static_cast<int32_t>(size / file.recordLength);
}

// Positions the handle reads are made through at record n: the mapped
// one where there is one (no system call), else the file's own.
int PositionForReading(LegacyDataFile& file, int32_t n) {
  if (file.lookupHandle < 0) {
    Position(file, n);
    return file.handle;
  }
  int64_t position = 0;
  int result = dos::Seek(file.lookupHandle, static_cast<int64_t>(n) * file.recordLength, 0,
                         &position);
  if (result != dos::kOk) Raise(file, static_cast<uint16_t>(result), n);
  return file.lookupHandle;
}

}  // namespace

uint16_t LegacyPageLength(uint8_t keyLength) {
  return static_cast<uint16_t>(58 * (keyLength + 9) + 5);
}

void StartLegacyLayer() {
  legacyStatus = LegacyStatus{};
  if (started) return;
  if (dos::FreeMemory() < kLegacyMemoryNeeded || !dos::TakeMemory(kLegacyMemoryNeeded)) {
    legacyStatus.error = kLegacyNoMemory;
    LegacyFatalError("", 0);
  }
  started = true;
  pageBuffers.assign(kLegacyPageBuffers, PageBuffer{});
  for (size_t i = 0; i < kLegacyPageBuffers; ++i) useOrder[i] = static_cast<uint16_t>(i + 1);
  headerBuffer.fill(0);
}

void StopLegacyLayer() {
  if (!started) return;
  pageBuffers.clear();
  dos::ReturnMemory(kLegacyMemoryNeeded);
  started = false;
}

void OpenLegacyFile(LegacyDataFile& file, const std::string& name, uint16_t recordLength) {
  if (!OpenRaw(file, name, recordLength)) return;
  if (recordLength > kLegacyMaxRecordLength) Raise(file, kLegacyRecordTooLong, 0);
  if (recordLength < kLegacyMinRecordLength) Raise(file, kLegacyRecordTooShort, 0);
  LoadHeader(file);
  if (bbs::GetU16(file.header.data() + 12) != recordLength) Raise(file, kLegacyRecordMismatch, 0);
  // Where the file cannot be mapped, records are read through its own
  // handle.
  file.lookupHandle = OpenMappedForReading(file.name);
}

void OpenLegacyIndex(LegacyIndexFile& index, const std::string& name, uint8_t keyLength,
                     uint8_t duplicates) {
  uint16_t pageLength = LegacyPageLength(keyLength);
  index = LegacyIndexFile{};
  if (!OpenRaw(index.file, name, pageLength)) return;
  if (keyLength > kLegacyMaxKeyLength) Raise(index.file, kLegacyKeyTooLong, 0);
  LoadHeader(index.file);
  if (bbs::GetU16(index.file.header.data() + 12) != pageLength) {
    Raise(index.file, kLegacyPageMismatch, 0);
  }
  index.duplicates = duplicates != 0;
  index.keyLength = keyLength;
  index.savedValue = bbs::GetU32(index.file.header.data() + 8);
}

void ReadLegacyRecord(LegacyDataFile& file, int32_t n, uint8_t* buffer) {
  const size_t length = file.recordLength;
  if (n >= file.aheadFirst && n - file.aheadFirst < file.aheadCount) {
    std::memcpy(buffer, file.ahead.data() + static_cast<size_t>(n - file.aheadFirst) * length,
                length);
    file.lastRead = n;
    return;
  }
  const bool inOrder = file.lastRead >= 0 && n == file.lastRead + 1;
  file.aheadCount = 0;
  file.lastRead = -1;
  int reader = PositionForReading(file, n);
  size_t got = 0;
  int result = dos::kOk;
  if (inOrder && length > 0) {
    file.ahead.resize(kLegacyReadAhead / length * length);
    result = dos::Read(reader, file.ahead.data(), file.ahead.size(), &got);
    if (result == dos::kOk && got >= length) {
      std::memcpy(buffer, file.ahead.data(), length);
      file.aheadFirst = n;
      file.aheadCount = static_cast<int32_t>(got / length);
      file.lastRead = n;
      return;
    }
    // Whatever failed is asked again for this record alone, so that it is
    // reported as the record's own error (or not at all, when it lies in
    // the records after it).
    reader = PositionForReading(file, n);
    got = 0;
  }
  result = dos::Read(reader, buffer, length, &got);
  if (result != dos::kOk) Raise(file, static_cast<uint16_t>(result), n);
  // A piece shorter than one record at the end of the file is not a record.
  if (got < length) Raise(file, kLegacyReadNothing, n);
  file.lastRead = n;
}

void WriteLegacyRecord(LegacyDataFile& file, int32_t n, const uint8_t* buffer) {
  // What was read ahead is read again after a write.
  file.aheadCount = 0;
  file.lastRead = -1;
  Position(file, n);
  size_t wrote = 0;
  int result = dos::Write(file.handle, buffer, file.recordLength, &wrote);
  if (result != dos::kOk) Raise(file, static_cast<uint16_t>(result), n);
  if (wrote < file.recordLength) Raise(file, kLegacyWriteNothing, n);
}

int32_t LegacyRecordCount(const LegacyDataFile& file) { return file.recordCount; }

void CloseLegacyFile(LegacyDataFile& file) {
  if (!file.headerRestZero || file.header != file.headerAtOpen) {
    headerBuffer.fill(0);
    for (size_t i = 0; i < kLegacyHeaderSize; ++i) headerBuffer[i] = file.header[i];
    WriteLegacyRecord(file, 0, headerBuffer.data());
  }
  if (file.lookupHandle >= 0) {
    // Only read through: nothing of the file's rides on its close.
    dos::Close(file.lookupHandle);
    file.lookupHandle = -1;
  }
  int result = dos::Close(file.handle);
  file.handle = -1;
  file.aheadCount = 0;
  file.lastRead = -1;
  file.ahead = std::vector<uint8_t>();
  if (result != dos::kOk) Raise(file, static_cast<uint16_t>(result), 0);
}

void CloseLegacyIndex(LegacyIndexFile& index) {
  if (index.file.handle >= 0) {
    for (PageBuffer& buffer : pageBuffers) {
      if (buffer.owner != index.file.handle) continue;
      if (buffer.modified) WriteLegacyRecord(index.file, buffer.page, buffer.bytes.data());
      buffer.owner = -1;
      buffer.modified = false;
    }
  }
  bbs::PutU32(index.file.header.data() + 8, index.savedValue);
  CloseLegacyFile(index.file);
}

}  // namespace convert
