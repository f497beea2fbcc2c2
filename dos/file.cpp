// Handles, file operations and byte-range locks.  A handle is the host file
// descriptor itself (opened close-on-exec), which keeps handles small
// integers as DOS has them.  As on DOS, a file's handle is never one of the
// standard handles 0 to 4, even when the program was started with standard
// input closed: a data file read through handle 0 would pass for the
// operator's typing.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/internal.h"

namespace dos {

namespace {

bool ioFailure = false;

using internal::ErrorFromErrno;

// Resolves the path of a file operation; an empty name is no file.
int ResolveFile(const std::string& path, std::string* host) {
  if (path.empty()) return kFileNotFound;
  char last = path.back();
  if (last == '\\' || last == '/' || last == ':') return kFileNotFound;
  return ResolvePath(path, host);
}

constexpr int kFirstFileHandle = 5;

// Moves a new descriptor above the standard handles.  Returns it, or -1
// with errno set (the original is closed either way).
int AboveStandardHandles(int fd) {
  if (fd < 0 || fd >= kFirstFileHandle) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, kFirstFileHandle);
  int error = errno;
  close(fd);
  errno = error;
  return moved;
}

bool HasWriteBit(const struct stat& st) { return (st.st_mode & 0222) != 0; }

// Access mode of an open handle (O_RDONLY, O_WRONLY, O_RDWR), or -1 when the
// handle is not open.
int AccessOf(int handle) {
  int kept = internal::AccessOfManaged(handle);
  if (kept >= 0) return kept;
  int flags = fcntl(handle, F_GETFL);
  if (flags < 0) return -1;
  return flags & O_ACCMODE;
}

}  // namespace

namespace internal {
void SetIoFailure() { ioFailure = true; }
}  // namespace internal

bool IoFailure() { return ioFailure; }
void ClearIoFailure() { ioFailure = false; }

namespace {

// What Open refuses before it asks the host to open: the access mode, the
// name, a file that is no regular file, a read-only file for writing.
// On kOk, *host is the file and *flags the access as the host takes it.
int CheckOpenable(const std::string& path, uint8_t mode, std::string* host, int* flags,
                  struct stat* st) {
  switch (mode & 7) {
    case 0:
      *flags = O_RDONLY;
      break;
    case 1:
      *flags = O_WRONLY;
      break;
    case 2:
      *flags = O_RDWR;
      break;
    default:
      return kInvalidAccess;
  }
  int rc = ResolveFile(path, host);
  if (rc != kOk) return rc;
  if (stat(host->c_str(), st) != 0) return ErrorFromErrno(errno);
  // Only a regular file is a DOS file.  A FIFO or a device under a BBS
  // file's name would keep the program waiting for a writer for ever (the
  // open itself blocks), so they are refused as a directory is.
  if (!S_ISREG(st->st_mode)) return kAccessDenied;
  // Root may write anything on the host; DOS refuses a read-only file to
  // everyone, and the programs depend on that refusal.
  if (*flags != O_RDONLY && !HasWriteBit(*st)) return kAccessDenied;
  return kOk;
}

}  // namespace

int Open(const std::string& path, uint8_t mode, int* handle) {
  std::string host;
  int flags = O_RDONLY;
  struct stat st;
  int rc = CheckOpenable(path, mode, &host, &flags, &st);
  if (rc != kOk) return rc;
  // Without waiting, and looked at again once open: the name may have been
  // given to a FIFO since.
  int fd = AboveStandardHandles(open(host.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd < 0) return ErrorFromErrno(errno);
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(fd);
    return kAccessDenied;
  }
  internal::AdoptHandle(fd, flags, st);
  *handle = fd;
  return kOk;
}

int TestOpen(const std::string& path, uint8_t mode) {
  std::string host;
  int flags = O_RDONLY;
  struct stat st;
  int rc = CheckOpenable(path, mode, &host, &flags, &st);
  if (rc != kOk) return rc;
  // The permission check stands in for the open itself, with the ids an
  // open is checked against.
  const int wanted = flags == O_RDONLY ? R_OK : flags == O_WRONLY ? W_OK : R_OK | W_OK;
  if (faccessat(AT_FDCWD, host.c_str(), wanted, AT_EACCESS) != 0) return ErrorFromErrno(errno);
  return kOk;
}

namespace {

// Create and CreateFresh differ only in whether a link or file already in
// the name's place is removed first.
int CreateNamed(const std::string& path, bool fresh, int* handle) {
  std::string host;
  int rc = ResolveFile(path, &host);
  if (rc != kOk) return rc;
  struct stat st;
  rc = internal::CreateHostFile(host, fresh, handle, &st);
  if (rc != kOk) return rc;
  internal::NoteNameAdded(host);
  internal::AdoptHandle(*handle, O_RDWR, st);
  internal::NoteWritten(*handle);  // made empty
  if (int flushed = internal::FlushDirectoryOf(host)) {
    Close(*handle);
    return flushed;
  }
  return kOk;
}

}  // namespace

int Create(const std::string& path, int* handle) {
  return CreateNamed(path, false, handle);
}

int CreateFresh(const std::string& path, int* handle) {
  return CreateNamed(path, true, handle);
}

namespace {

// Handles of scratch files: nothing to keep, nothing to flush.  Never
// destroyed: files are still closed at exit, after static objects may be
// gone.
std::vector<bool>& scratchHandles = *new std::vector<bool>;

bool TakeScratch(int handle) {
  if (static_cast<size_t>(handle) >= scratchHandles.size()) return false;
  const bool was = scratchHandles[static_cast<size_t>(handle)];
  scratchHandles[static_cast<size_t>(handle)] = false;
  return was;
}

}  // namespace

int CreateScratch(int* handle) {
  const char* dir = getenv("TMPDIR");
  if (dir == nullptr || *dir == '\0') dir = "/tmp";
  int fd = open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A file system without unnamed files: a name, taken away at once.
    std::string name = std::string(dir) + "/vlm-scratch.XXXXXX";
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) unlink(name.c_str());
  }
  fd = AboveStandardHandles(fd);
  if (fd < 0) return ErrorFromErrno(errno);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int error = errno;
    close(fd);
    return ErrorFromErrno(error);
  }
  internal::AdoptHandle(fd, O_RDWR, st);
  if (static_cast<size_t>(fd) >= scratchHandles.size()) scratchHandles.resize(fd + 1);
  scratchHandles[static_cast<size_t>(fd)] = true;
  *handle = fd;
  return kOk;
}

int Close(int handle) {
  if (handle < 0) return kInvalidHandle;
  const bool scratch = TakeScratch(handle);
  const bool written = internal::TakeWritten(handle) && !scratch;
  int settled = internal::ReleaseHandle(handle);
  if (settled == kOk && written) settled = internal::FlushAtClose(handle);
  if (close(handle) != 0) {
    // The descriptor is gone even when close reports an error.
    int error = errno == EINTR ? kOk : ErrorFromErrno(errno);
    return settled != kOk ? settled : error;
  }
  return settled;
}

int Read(int handle, void* buffer, size_t count, size_t* got) {
  *got = 0;
  if (internal::IsManaged(handle)) return internal::ManagedRead(handle, buffer, count, got);
  int access = AccessOf(handle);
  if (access < 0) return kInvalidHandle;
  if (access == O_WRONLY) return kAccessDenied;
  char* p = static_cast<char*>(buffer);
  while (*got < count) {
    ssize_t n = read(handle, p + *got, count - *got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrorFromErrno(errno);
    }
    if (n == 0) break;
    *got += static_cast<size_t>(n);
  }
  return kOk;
}

int Write(int handle, const void* buffer, size_t count, size_t* wrote) {
  *wrote = 0;
  internal::NoteWritten(handle);
  if (internal::IsManaged(handle)) return internal::ManagedWrite(handle, buffer, count, wrote);
  int access = AccessOf(handle);
  if (access < 0) return kInvalidHandle;
  if (access == O_RDONLY) return kAccessDenied;
  if (count == 0) {
    off_t position = lseek(handle, 0, SEEK_CUR);
    if (position < 0) return ErrorFromErrno(errno);
    if (ftruncate(handle, position) != 0) return ErrorFromErrno(errno);
    return kOk;
  }
  const char* p = static_cast<const char*>(buffer);
  while (*wrote < count) {
    ssize_t n = write(handle, p + *wrote, count - *wrote);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A full disk is a short write, which the caller sees in *wrote.
      if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) return kOk;
      return ErrorFromErrno(errno);
    }
    if (n == 0) break;
    *wrote += static_cast<size_t>(n);
  }
  return kOk;
}

int Seek(int handle, int64_t offset, int origin, int64_t* newPosition) {
  if (internal::IsManaged(handle)) return internal::ManagedSeek(handle, offset, origin, newPosition);
  int whence;
  switch (origin) {
    case 0:
      whence = SEEK_SET;
      break;
    case 1:
      whence = SEEK_CUR;
      break;
    case 2:
      whence = SEEK_END;
      break;
    default:
      return kInvalidFunction;
  }
  off_t position = lseek(handle, static_cast<off_t>(offset), whence);
  if (position < 0) return ErrorFromErrno(errno);
  if (newPosition != nullptr) *newPosition = position;
  return kOk;
}

int FileSize(int handle, int64_t* size) {
  int settled = internal::SettleForQuery(handle);
  if (settled != kOk) return settled;
  struct stat st;
  if (fstat(handle, &st) != 0) return ErrorFromErrno(errno);
  *size = st.st_size;
  return kOk;
}

int Duplicate(int handle, int* newHandle) {
  // The two share one position from now on: the original keeps nothing
  // in a buffer of its own any more.
  int settled = internal::SettleForDuplicate(handle);
  if (settled != kOk) return settled;
  int fd = fcntl(handle, F_DUPFD_CLOEXEC, kFirstFileHandle);
  if (fd < 0) return ErrorFromErrno(errno);
  internal::MakePlain(handle);
  *newHandle = fd;
  return kOk;
}

// The drive a DOS path names, the current drive when it names none.
char DriveOfPath(const std::string& path) {
  if (path.size() >= 2 && path[1] == ':') return internal::UpperAscii(path[0]);
  return CurrentDrive();
}

namespace {

int Renamed(const std::string& hostFrom, const std::string& hostTo) {
  internal::NoteNameMoved(hostFrom, hostTo);
  internal::SettleArrival(hostTo);
  if (int flushed = internal::FlushDirectoryOf(hostTo)) return flushed;
  auto parent = [](const std::string& h) { return h.substr(0, h.rfind('/') + 1); };
  return parent(hostFrom) == parent(hostTo) ? kOk : internal::FlushDirectoryOf(hostFrom);
}

}  // namespace

int Rename(const std::string& from, const std::string& to) {
  // Like DOS, a rename stays on its drive, even where two letters map to
  // one host file system.
  bool drives = (from.size() >= 2 && from[1] == ':') || (to.size() >= 2 && to[1] == ':');
  if (drives && DriveOfPath(from) != DriveOfPath(to)) return kNotSameDevice;
  std::string hostFrom, hostTo;
  int rc = ResolveFile(from, &hostFrom);
  if (rc != kOk) return rc;
  rc = ResolveFile(to, &hostTo);
  if (rc != kOk) return rc;
  struct stat st;
  if (lstat(hostFrom.c_str(), &st) != 0) return ErrorFromErrno(errno);
  // The target is looked up case-blind: "a.txt" on disk blocks "A.TXT".
  struct stat target;
  if (lstat(hostTo.c_str(), &target) == 0) return kAccessDenied;
  internal::NoteVacating(hostFrom, false, st);
  if (renameat2(AT_FDCWD, hostFrom.c_str(), AT_FDCWD, hostTo.c_str(), RENAME_NOREPLACE) == 0) {
    return Renamed(hostFrom, hostTo);
  }
  if (errno == EINVAL) {
    // A file system without RENAME_NOREPLACE: link and unlink never replace
    // either, for files.
    if (link(hostFrom.c_str(), hostTo.c_str()) == 0) {
      unlink(hostFrom.c_str());
      return Renamed(hostFrom, hostTo);
    }
    if (errno == EPERM && rename(hostFrom.c_str(), hostTo.c_str()) == 0) {
      return Renamed(hostFrom, hostTo);
    }
  }
  if (errno == ENOENT) return kPathNotFound;
  return ErrorFromErrno(errno);
}

int Delete(const std::string& path) {
  std::string host;
  int rc = ResolveFile(path, &host);
  if (rc != kOk) return rc;
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return ErrorFromErrno(errno);
  if (S_ISDIR(st.st_mode)) return kAccessDenied;
  if (S_ISREG(st.st_mode) && !HasWriteBit(st)) return kAccessDenied;
  internal::NoteVacating(host, true, st);
  if (unlink(host.c_str()) != 0) return ErrorFromErrno(errno);
  internal::NoteNameRemoved(host);
  return internal::FlushDirectoryOf(host);
}

int GetAttributes(const std::string& path, uint8_t* attributes) {
  std::string host;
  int rc = ResolveFile(path, &host);
  if (rc != kOk) return rc;
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return ErrorFromErrno(errno);
  *attributes = AttributesOf(st.st_mode);
  return kOk;
}

std::string SpecialFileKind(const std::string& path) {
  std::string host;
  struct stat st;
  if (ResolveFile(path, &host) != kOk || stat(host.c_str(), &st) != 0) return "";
  if (S_ISFIFO(st.st_mode)) return "a FIFO (named pipe)";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  return "";
}

uint8_t AttributesOf(unsigned hostMode) {
  if (S_ISDIR(hostMode)) return kAttrDirectory;
  uint8_t a = kAttrArchive;
  if ((hostMode & 0222) == 0) a |= kAttrReadOnly;
  return a;
}

namespace {

int SetLock(int handle, uint32_t offset, uint32_t length, short type) {
  if (length == 0) return kOk;  // an empty range holds nothing
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
  if (fcntl(handle, F_OFD_SETLK, &lock) == 0) return kOk;
  int error = errno;
  if (error == EBADF && type == F_WRLCK && AccessOf(handle) == O_RDONLY) {
    // A read-only handle can only hold a shared lock on the host; it still
    // excludes every writer's lock.
    return SetLock(handle, offset, length, F_RDLCK);
  }
  if (error == EAGAIN || error == EACCES) return kLockViolation;
  return ErrorFromErrno(error);
}

}  // namespace

int Lock(int handle, uint32_t offset, uint32_t length) {
  // What other nodes change under the lock must be read afresh.
  int settled = internal::SettleEverything(handle);
  if (settled != kOk) return settled;
  return SetLock(handle, offset, length, F_WRLCK);
}

int Unlock(int handle, uint32_t offset, uint32_t length) {
  int settled = internal::SettleEverything(handle);
  if (settled != kOk) return settled;
  return SetLock(handle, offset, length, F_UNLCK);
}

}  // namespace dos
