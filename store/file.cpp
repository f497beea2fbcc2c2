// The file layer: DOS file services with the engine's error numbers.
#include "store/file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dos/dos.h"
#include "store/engine.h"

namespace store {

namespace {

// A device error reported by the host during the last DOS call wins over
// whatever the call returned.
bool DeviceFailed() {
  if (!dos::IoFailure()) return false;
  dos::ClearIoFailure();
  Fail(kErrDos);
  return true;
}

// Checks a DOS call's outcome: false (error set) on a device error or a
// DOS error.
bool Check(FileOp op, int rc) {
  if (DeviceFailed()) return false;
  if (rc != dos::kOk) return Fail(MapDosError(op, rc));
  return true;
}

constexpr int64_t kMaxOffset = 0xFFFFFFFFLL;

}  // namespace

int16_t MapDosError(FileOp op, int dosError) {
  switch (op) {
    case FileOp::kCreate:
      if (dosError == dos::kPathNotFound) return kErrPathNotFound;
      if (dosError == dos::kTooManyOpenFiles) return kErrTooManyFiles;
      return kErrDos;
    case FileOp::kOpen:
      if (dosError == dos::kFileNotFound || dosError == dos::kPathNotFound) {
        return kErrFileNotFound;
      }
      if (dosError == dos::kTooManyOpenFiles) return kErrTooManyFiles;
      if (dosError == dos::kInvalidAccess) return kErrInvalidAccess;
      return kErrDos;
    case FileOp::kDelete:
      if (dosError == dos::kFileNotFound || dosError == dos::kPathNotFound) {
        return kErrFileNotFound;
      }
      return kErrDos;
    case FileOp::kRename:
      if (dosError == dos::kFileNotFound || dosError == dos::kPathNotFound) {
        return kErrFileNotFound;
      }
      if (dosError == dos::kNotSameDevice) return kErrPathNotFound;
      return kErrDos;
    case FileOp::kClose:
    case FileOp::kSeek:
    case FileOp::kRead:
    case FileOp::kWrite:
      if (dosError == dos::kInvalidHandle) return kErrInvalidHandle;
      return kErrDos;
  }
  return kErrDos;
}

void NameFile(FileEntry& file, const std::string& name) {
  file.handle = -1;
  file.name = name;
  file.askedEnd = -1;
  file.filledEnd = -1;
}

bool FileExists(FileEntry& file) {
  if (file.name.empty()) return false;
  uint8_t attributes = 0;
  int rc = dos::GetAttributes(file.name, &attributes);
  if (DeviceFailed()) return false;
  return rc == dos::kOk;
}

bool CreateFile(FileEntry& file) {
  int handle = -1;
  int rc = dos::Create(file.name, &handle);
  if (!Check(FileOp::kCreate, rc)) {
    // A device error can come after the file was made.
    if (rc == dos::kOk) dos::Close(handle);
    return false;
  }
  file.handle = static_cast<int16_t>(handle);
  return true;
}

bool CreateWorkFile(FileEntry& file) {
  int handle = -1;
  int rc = dos::CreateFresh(file.name, &handle);
  if (!Check(FileOp::kCreate, rc)) {
    if (rc == dos::kOk) dos::Close(handle);
    return false;
  }
  file.handle = static_cast<int16_t>(handle);
  return true;
}

bool OpenFile(FileEntry& file, uint8_t mode) {
  int handle = -1;
  int rc = dos::Open(file.name, mode, &handle);
  if (!Check(FileOp::kOpen, rc)) {
    if (rc == dos::kOk) dos::Close(handle);
    return false;
  }
  file.handle = static_cast<int16_t>(handle);
  return true;
}

void MapIntoMemory(FileEntry& file) { dos::MapFile(file.handle, file.name); }

bool CloseFile(FileEntry& file) {
  int rc = dos::Close(file.handle);
  file.handle = -1;
  return Check(FileOp::kClose, rc);
}

bool DeleteFile(FileEntry& file) { return Check(FileOp::kDelete, dos::Delete(file.name)); }

bool RenameFile(FileEntry& file, const std::string& newName) {
  return Check(FileOp::kRename, dos::Rename(file.name, newName));
}

bool SeekFile(FileEntry& file, int64_t offset) {
  // Positions are 32-bit on DOS; a damaged number must not reach the host.
  if (offset < 0 || offset > kMaxOffset) return Fail(kErrDos);
  return Check(FileOp::kSeek, dos::Seek(file.handle, offset, 0, nullptr));
}

bool SeekFileEnd(FileEntry& file, int32_t* size) {
  int64_t position = 0;
  if (!Check(FileOp::kSeek, dos::Seek(file.handle, 0, 2, &position))) return false;
  if (size != nullptr) *size = static_cast<int32_t>(std::min<int64_t>(position, INT32_MAX));
  return true;
}

bool ReadExact(FileEntry& file, int64_t offset, int32_t length, void* buffer) {
  if (!SeekFile(file, offset)) return false;
  uint8_t* p = static_cast<uint8_t*>(buffer);
  int32_t left = std::max<int32_t>(length, 0);
  do {
    size_t piece = static_cast<size_t>(std::min(left, kMaxTransfer));
    size_t got = 0;
    if (!Check(FileOp::kRead, dos::Read(file.handle, p, piece, &got))) return false;
    if (got < piece) return Fail(kErrReadShort);
    p += piece;
    left -= static_cast<int32_t>(piece);
  } while (left > 0);
  return true;
}

const uint8_t* ReadInPlace(FileEntry& file, int64_t offset, int32_t length) {
  if (offset < 0 || length < 0 || offset + length > kMaxOffset) return nullptr;
  return dos::MappedBytes(file.handle, offset, static_cast<size_t>(length));
}

bool ReadSome(FileEntry& file, int32_t length, void* buffer, int32_t* got) {
  *got = 0;
  uint8_t* p = static_cast<uint8_t*>(buffer);
  int32_t left = std::max<int32_t>(length, 0);
  while (left > 0) {
    size_t piece = static_cast<size_t>(std::min(left, kMaxTransfer));
    size_t n = 0;
    if (!Check(FileOp::kRead, dos::Read(file.handle, p, piece, &n))) return false;
    *got += static_cast<int32_t>(n);
    if (n < piece) break;
    p += piece;
    left -= static_cast<int32_t>(piece);
  }
  return true;
}

bool WriteExact(FileEntry& file, int64_t offset, int32_t length, const void* buffer) {
  if (!SeekFile(file, offset)) return false;
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  int32_t left = std::max<int32_t>(length, 0);
  // One call even for no bytes at all: a write of 0 bytes cuts the file.
  do {
    size_t piece = static_cast<size_t>(std::min(left, kMaxTransfer));
    size_t wrote = 0;
    if (!Check(FileOp::kWrite, dos::Write(file.handle, p, piece, &wrote))) return false;
    if (wrote < piece) return Fail(kErrWriteShort);
    p += piece;
    left -= static_cast<int32_t>(piece);
  } while (left > 0);
  return true;
}

namespace {

// Fill written ahead is sent in pieces this large.
constexpr int32_t kAheadPiece = 65536;
// How far ahead: an eighth of the file, within these bounds.
constexpr int64_t kLeastAhead = 65536;
constexpr int64_t kMostAhead = 1 << 20;

uint8_t aheadBytes[kAheadPiece];
int aheadValue = -1;  // the fill aheadBytes holds

// A fill at the end of a file growing in steps; false: not such a fill.
bool FillAhead(FileEntry& file, int64_t offset, int32_t count, bool* ok) {
  if (file.askedEnd < 0 || offset != file.askedEnd || count <= 0) return false;
  const int64_t end = offset + count;
  if (end <= file.filledEnd && file.aheadFill == NewSpaceFill) {
    file.askedEnd = end;
    *ok = true;
    return true;
  }
  // What was written ahead with another fill is written again.
  if (file.aheadFill != NewSpaceFill) file.filledEnd = offset;
  if (aheadValue != NewSpaceFill) {
    std::memset(aheadBytes, NewSpaceFill, sizeof aheadBytes);
    aheadValue = NewSpaceFill;
  }
  const int64_t target = end + std::clamp<int64_t>(end / 8, kLeastAhead, kMostAhead);
  *ok = false;
  if (!SeekFile(file, file.filledEnd)) return true;
  while (file.filledEnd < target) {
    size_t piece = static_cast<size_t>(std::min<int64_t>(target - file.filledEnd, kAheadPiece));
    size_t wrote = 0;
    int rc = dos::Write(file.handle, aheadBytes, piece, &wrote);
    file.filledEnd += static_cast<int64_t>(wrote);
    if (!Check(FileOp::kWrite, rc)) return true;
    if (wrote < piece) break;  // the disk is full: what was reached serves
  }
  file.aheadFill = NewSpaceFill;
  if (file.filledEnd < end) {
    Fail(kErrWriteShort);
    return true;
  }
  file.askedEnd = end;
  *ok = true;
  return true;
}

}  // namespace

bool FillFile(FileEntry& file, int64_t offset, int32_t count) {
  if (bool ok = false; FillAhead(file, offset, count, &ok)) return ok;
  if (!SeekFile(file, offset)) return false;
  // A whole index row in one write, mostly: with pages read and written
  // in memory, the rows added are much of what still goes to the host.
  uint8_t fill[8192];
  std::memset(fill, NewSpaceFill, sizeof fill);
  int32_t left = count;
  while (left > 0) {
    size_t piece = static_cast<size_t>(std::min<int32_t>(left, sizeof fill));
    size_t wrote = 0;
    if (!Check(FileOp::kWrite, dos::Write(file.handle, fill, piece, &wrote))) return false;
    if (wrote < piece) return Fail(kErrWriteShort);
    left -= static_cast<int32_t>(piece);
  }
  return true;
}

void GrowInSteps(FileEntry& file, int64_t end) {
  file.askedEnd = end;
  file.filledEnd = end;
  file.aheadFill = NewSpaceFill;
}

bool CutGrowth(FileEntry& file) {
  if (file.askedEnd < 0 || file.filledEnd <= file.askedEnd) return true;
  if (!WriteExact(file, file.askedEnd, 0, nullptr)) return false;
  file.filledEnd = file.askedEnd;
  return true;
}

bool CommitFile(FileEntry& file) {
  int duplicate = -1;
  int rc = dos::Duplicate(file.handle, &duplicate);
  if (DeviceFailed()) {
    if (rc == dos::kOk) dos::Close(duplicate);
    return false;
  }
  if (rc == dos::kOk) {
    // Closing the duplicate flushes what DOS buffered for the file; callers
    // go on as after a commit whatever the close says.
    dos::Close(duplicate);
    return !DeviceFailed();
  }
  if (rc == dos::kInvalidHandle) return Fail(kErrInvalidHandle);
  // No free handle for a duplicate: close and open again by name.
  if (!CloseFile(file)) return false;
  return OpenFile(file, 2);
}

void CopyStoreFile(const std::string& sourceName, const std::string& targetName,
                   bool deleteSource) {
  SetOk();
  FileEntry source, target;
  NameFile(source, sourceName);
  NameFile(target, targetName);
  if (!OpenFile(source, 0)) return;
  if (!CreateFile(target)) {
    int16_t error = StoreError;
    CloseFile(source);
    Fail(error);
    return;
  }
  size_t block = std::min<size_t>(dos::LargestFreeBlock() / 2048 * 2048, 63488);
  if (block < 2048 || !dos::TakeMemory(block)) {
    CloseFile(source);
    CloseFile(target);
    Fail(kErrCopyNoMemory);
    return;
  }
  std::vector<uint8_t> buffer(block);
  int64_t offset = 0;
  bool ok = true;
  for (;;) {
    int32_t got = 0;
    if (!ReadSome(source, static_cast<int32_t>(block), buffer.data(), &got)) {
      ok = false;
      break;
    }
    if (got == 0) break;
    if (!WriteExact(target, offset, got, buffer.data())) {
      ok = false;
      break;
    }
    offset += got;
  }
  dos::ReturnMemory(block);
  int16_t error = StoreError;
  CloseFile(source);
  CloseFile(target);
  if (!ok) {
    Fail(error);
    return;
  }
  if (!StoreOk) return;
  if (deleteSource) DeleteFile(source);
}

}  // namespace store
