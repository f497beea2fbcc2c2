// The file layer of the record store: every byte of a store's files goes
// through these calls.  They turn DOS error numbers into engine error
// numbers (StoreOk false, StoreError set) and never set the status to ok, so
// a caller can chain several calls and test StoreOk once.
//
// Each call returns true on success, false after it set the error.
// Offsets are file positions of up to 32 bits; they are carried as 64-bit
// values so that a damaged page or record number makes a seek fail instead
// of overflowing.
// After every DOS call the I/O failure flag (a device error reported by the
// host) is tested first: when set, it is cleared and the call fails with
// 10140 whatever the DOS call returned.
#pragma once

#include <cstdint>
#include <string>

namespace store {

// One file of a store: its DOS handle (-1 while closed) and its name.
struct FileEntry {
  int16_t handle = -1;
  std::string name;
  // Growth in steps (GrowInSteps): the end the file is to have, and the
  // end of the fill written ahead of it (both -1: no growth in steps).
  int64_t askedEnd = -1;
  int64_t filledEnd = -1;
  uint8_t aheadFill = 0;  // the NewSpaceFill written ahead
};

// Largest transfer of one DOS read or write call.
constexpr int32_t kMaxTransfer = 65520;

// Sets the name; the handle becomes -1.  No DOS call.
void NameFile(FileEntry& file, const std::string& name);
// False when the name is empty or the file is not there; a device error
// sets 10140 (and returns false).
bool FileExists(FileEntry& file);
// Creates (truncates) the file, open read/write.  3 -> 9900, 4 -> 9901.
bool CreateFile(FileEntry& file);
// As CreateFile, for a work file: whatever stood at the name is removed
// first, never written through (dos::CreateFresh).
bool CreateWorkFile(FileEntry& file);
// Opens with a DOS mode byte.  2/3 -> 9903, 4 -> 9901, 12 -> 10150.
bool OpenFile(FileEntry& file, uint8_t mode);
// Serves the open file's pages from memory from now on (dos::MapFile):
// fewer system calls, the same bytes.  Where the host cannot map it,
// nothing changes; never fails.
void MapIntoMemory(FileEntry& file);
// Closes; the handle becomes -1 even when DOS refuses.  6 -> 9904.
bool CloseFile(FileEntry& file);
// 2/3 -> 9903.
bool DeleteFile(FileEntry& file);
// Renames to newName; the entry keeps its old name.  2/3 -> 9903, 17 -> 9900.
bool RenameFile(FileEntry& file, const std::string& newName);
bool SeekFile(FileEntry& file, int64_t offset);
bool SeekFileEnd(FileEntry& file, int32_t* size);
// Reads exactly length bytes at offset; fewer -> 10070.
bool ReadExact(FileEntry& file, int64_t offset, int32_t length, void* buffer);
// The length bytes at offset where they lie in the file's mapping
// (dos::MappedBytes), good until the file is next written or closed;
// nullptr when they are not mapped (then read them).  Never fails.
const uint8_t* ReadInPlace(FileEntry& file, int64_t offset, int32_t length);
// Reads at the current position; *got is what came (0 at the end of file).
bool ReadSome(FileEntry& file, int32_t length, void* buffer, int32_t* got);
// Writes exactly length bytes at offset; fewer -> 10075.  A length of 0
// cuts the file at offset.
bool WriteExact(FileEntry& file, int64_t offset, int32_t length, const void* buffer);
// Writes count bytes of NewSpaceFill at offset.
bool FillFile(FileEntry& file, int64_t offset, int32_t count);
// From now on a fill that goes on at the end of the file, which holds
// `end` bytes, writes more fill ahead of it (up to a megabyte), and the
// fills that follow take from that without a call to the host: a file
// that grows a row at a time grows a few times instead.  A full disk is
// met at the same fill as without: a write ahead that ends short still
// serves what it reached.  CutGrowth puts the end where the fills asked.
void GrowInSteps(FileEntry& file, int64_t end);
// Cuts what was written ahead and not asked for yet; true when there was
// nothing to cut.
bool CutGrowth(FileEntry& file);
// Makes what was written so far durable without closing the file.
bool CommitFile(FileEntry& file);

// Error number of the engine for a DOS error of an operation (used by the
// layer itself, exposed for the shared-access code and the tests).
enum class FileOp { kCreate, kOpen, kClose, kDelete, kRename, kSeek, kRead, kWrite };
int16_t MapDosError(FileOp op, int dosError);

}  // namespace store
