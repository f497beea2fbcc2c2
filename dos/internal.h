// Helpers shared by the files of dos/ and by nothing else.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace dos::internal {

// DOS error number for a host errno.  EIO also raises the I/O failure flag.
int ErrorFromErrno(int error);

// A handle was written through (or made empty); TakeWritten says so once
// and forgets it, at the handle's close.
void NoteWritten(int fd);
bool TakeWritten(int fd);

// Flushes the directory that holds the host path `host` to disk (its new,
// renamed and deleted entries).  Returns 0 or the DOS error.  Inside a
// flush batch both only note the file system for the batch's end.
int FlushDirectoryOf(const std::string& host);
// Flushes a handle written through, at its close.
int FlushAtClose(int fd);

// Raises the I/O failure flag (file.cpp).
void SetIoFailure();

// ASCII letters folded to upper case; every other byte unchanged.
char UpperAscii(char c);
std::string UpperAscii(const std::string& text);
// Equal ignoring the case of ASCII letters.
bool EqualIgnoringCase(const std::string& a, const std::string& b);

// "dir/name", or just name when dir is empty (the current directory).
std::string JoinHost(const std::string& dir, const std::string& name);

// The entry of host directory `dir` that stands for the DOS name `name`:
// the exact spelling when it exists, else the first in byte order that
// equals it ignoring case.  0 and the spelling, kFileNotFound when nothing
// matches (or the directory cannot be read), kPathNotFound when `dir` is no
// directory.  Directories are read once and their names kept (namecache.cpp).
// `directory`, when given, is the stat of `dir` taken just before.
int FindName(const std::string& dir, const std::string& name, std::string* found,
             const struct stat* directory = nullptr);
// The program's own changes to a directory, by the host path of the name
// made or removed, so that the kept names stay true without a new read.
void NoteNameAdded(const std::string& hostPath);
void NoteNameRemoved(const std::string& hostPath);
// A rename: the name `from` removed and `to` added, with one look at the
// directory when both are in the same one.
void NoteNameMoved(const std::string& from, const std::string& to);

// Tests: the most names a directory search holds at a time (find.cpp).
void SetSearchWindow(size_t names);

// Handles opened by Open and Create, with their access mode and buffer
// (handles.cpp).  Handles not adopted (a duplicate, a descriptor opened
// elsewhere) go to the host call by call.
void AdoptHandle(int fd, int access, const struct stat& st);
bool IsManaged(int fd);
// O_RDONLY, O_WRONLY or O_RDWR as opened; -1 when not adopted.
int AccessOfManaged(int fd);
int ManagedRead(int fd, void* buffer, size_t count, size_t* got);
int ManagedWrite(int fd, const void* buffer, size_t count, size_t* wrote);
int ManagedSeek(int fd, int64_t offset, int origin, int64_t* newPosition);
// Read-ahead forgotten (a size query).  A DOS error.
int SettleForQuery(int fd);
// Read-ahead forgotten and the host's position put where the program is:
// the descriptor is to be used past this layer (a duplicate).
int SettleForDuplicate(int fd);
// The same for every handle (a lock: other nodes may change the files);
// the DOS error of handle fd.
int SettleEverything(int fd);
// Before a close: forgets the handle.  A DOS error.
int ReleaseHandle(int fd);
// The handle was duplicated: it shares its position from now on.
void MakePlain(int fd);

// Owners and modes (owner.cpp).  NoteVacating before a file leaves its name
// (delete, rename away), with its lstat; SettleArrival after a rename
// brought a file to a name; SettleNewDirectory after a directory was made.
void NoteVacating(const std::string& host, bool deleting, const struct stat& st);
void SettleArrival(const std::string& host);
void SettleNewDirectory(const std::string& host);
// Creates (or, unless fresh, truncates) the host file; see Create and
// CreateFresh in dos.h.
// *st is the status of the file made or truncated.
int CreateHostFile(const std::string& host, bool fresh, int* handle, struct stat* st);
// Gives the open work file the owner, group and mode of the file at
// hostTarget that it is about to replace (as root, with none there: the
// directory's owner and group).
void KeepOwnerAndMode(int fd, const std::string& hostTarget);

// A handle's file mapped into memory (mapping.cpp): bytes [0, size) of
// the file are at base; the address range reserved goes on to
// base + reserved, for the file to grow into.
struct Mapping {
  char* base = nullptr;
  size_t reserved = 0;
  int64_t size = 0;
  bool writable = false;  // mapped for writing too (a read/write handle)
  bool written = false;   // bytes were copied into it
  std::string name;       // the file as the program named it, for a report
};
// Maps the open file fd of `size` bytes (access: O_RDONLY or O_RDWR as
// opened), its holes allocated first; false (nothing done) when the host
// cannot, or the tests refuse mappings.
bool MapHost(int fd, int access, int64_t size, const std::string& name, Mapping* m);
// fd: the open descriptor of the file, to give it the time of its last
// write; -1 when it is closed already.
void UnmapHost(Mapping* m, int fd);
// Bytes [start, end) were written to the file by the host: the mapping
// serves them from now on when they follow its part without a gap.
void MappingGrew(Mapping* m, int64_t start, int64_t end);
// Copies inside [0, size).  A fault of the mapping ends the program with
// the run-time error line.
void CopyFromMapping(const Mapping& m, int64_t offset, void* out, size_t count);
// The program reads the mapping in place (MappedBytes) from now on, until
// it is unmapped: a fault in it is then a read's.
void ViewMapping(const Mapping& m);
void CopyToMapping(Mapping& m, int64_t offset, const void* in, size_t count);
// Puts the console back (the line being written, the terminal's cursor,
// colours and keyboard) before a program ends without exit() (console.cpp).
void PutConsoleBack();

// The run lock's descriptor made to survive the coming exec, its number in
// the environment (runlock.cpp); KeepRunLock undoes it after a failed exec.
void HandOnRunLock();
void KeepRunLock();

}  // namespace dos::internal
