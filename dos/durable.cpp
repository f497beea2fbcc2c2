// Getting what the programs wrote onto the disk before they say they are
// done.  A write only reaches the page cache; a power cut after the program
// reported success would lose it, or, worse, keep a rename whose file's
// data never arrived.  So every handle written through is flushed at its
// close, and every change to a directory's entries (a file made, renamed or
// deleted) is flushed in that directory.  File systems that cannot flush
// (EINVAL, EROFS) have nothing to lose that we could save.
//
// A flush costs a trip to the disk, milliseconds, whatever it carries: a
// job that changes thousands of small files one after the other (marking
// imported messages, writing exported ones) would spend nearly all its time
// waiting.  Inside a flush batch the closes and directory changes only note
// what they touched, and the batch's end flushes them together: the files
// written and the directories changed, one by one, each file's writes
// started already at its close so that the disk works while the program
// goes on, and the first flush commits what the others need.  Flushing a
// whole file system also writes whatever else is waiting on it, other
// programs' data included, which can take far longer than the run's own
// few files; only a batch that touched more files or directories than it
// keeps track of flushes the file systems they are on, whole.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "dos/dos.h"
#include "dos/internal.h"

namespace dos {

namespace {

bool Unflushable(int error) { return error == EINVAL || error == EROFS; }

// The open flush batch: what was touched since it began, to be flushed at
// its end.
struct FlushBatch {
  bool open = false;
  // File systems to flush whole, each by a descriptor on it.
  std::vector<int> keep;
  std::vector<dev_t> devices;
  // Directories whose names changed, by host path, with a descriptor to
  // flush each by (when not too many).
  std::vector<std::pair<std::string, int>> directories;
  // Files written and closed, each with a descriptor of the batch's own
  // (OwnDescriptor), when not too many.
  struct File {
    dev_t device;
    ino_t inode;
    int fd;
  };
  std::vector<File> files;
  int error = kOk;  // the first failure to note a file system
};
// Never destroyed: stores still open are closed at exit, after static
// objects may be gone.
FlushBatch& batch = *new FlushBatch;
constexpr size_t kBatchDirectories = 16;
constexpr size_t kBatchFiles = 32;

bool InBatch(dev_t device) {
  for (dev_t d : batch.devices) {
    if (d == device) return true;
  }
  return false;
}

// A descriptor of the batch's own for the file open as fd (of status st),
// opened anew by its name: a duplicate of the program's would keep the
// program's locks after it closed the file.  -1 when the file has no name
// that leads to it any more.
int OwnDescriptor(int fd, const struct stat& st) {
  char link[64], name[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, name, sizeof name - 1);
  if (n <= 0 || name[0] != '/') return -1;
  name[n] = 0;
  int kept = open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (kept < 0) return -1;
  // The name may stand for another file by now (renamed or deleted since).
  struct stat now;
  if (fstat(kept, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
    close(kept);
    return -1;
  }
  return kept;
}

// Notes the file system of fd (which stays the caller's).
void NoteDevice(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    if (batch.error == kOk) batch.error = internal::ErrorFromErrno(errno);
    return;
  }
  if (InBatch(st.st_dev)) return;
  int kept = OwnDescriptor(fd, st);
  if (kept < 0) kept = fcntl(fd, F_DUPFD_CLOEXEC, 5);
  if (kept < 0) {
    if (batch.error == kOk) batch.error = internal::ErrorFromErrno(errno);
    return;
  }
  batch.keep.push_back(kept);
  batch.devices.push_back(st.st_dev);
  // The files kept on it are flushed with it.
  std::erase_if(batch.files, [&](const FlushBatch::File& f) {
    if (f.device != st.st_dev) return false;
    close(f.fd);
    return true;
  });
}

// Notes the written file fd (which stays the caller's) to be flushed at
// the batch's end: by a descriptor of its own while the batch keeps few
// files, else with its whole file system.
void NoteFile(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    if (batch.error == kOk) batch.error = internal::ErrorFromErrno(errno);
    return;
  }
  if (InBatch(st.st_dev)) return;
  for (const FlushBatch::File& f : batch.files) {
    if (f.device == st.st_dev && f.inode == st.st_ino) return;
  }
  int kept = batch.files.size() < kBatchFiles ? OwnDescriptor(fd, st) : -1;
  if (kept < 0) {
    NoteDevice(fd);
    return;
  }
  batch.files.push_back({st.st_dev, st.st_ino, kept});
  // Its writes start now, while the program goes on with the next.
  sync_file_range(kept, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void EndFlushBatchAtExit() {
  if (batch.open) EndFlushBatch();
}

}  // namespace

void BeginFlushBatch() {
  static bool registered = false;
  if (!registered) {
    // A program that ends inside a batch (an exit on an error) still gets
    // what it closed onto the disk; what it closes after flushes at once.
    atexit(EndFlushBatchAtExit);
    registered = true;
  }
  batch.open = true;
}

int EndFlushBatch() {
  int rc = batch.error;
  // The files' writes started together, then waited for one by one: each
  // flush finds most of its work done by the others.
  for (const FlushBatch::File& f : batch.files) {
    if (!InBatch(f.device)) sync_file_range(f.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  }
  for (const FlushBatch::File& f : batch.files) {
    if (!InBatch(f.device) && fsync(f.fd) != 0 && !Unflushable(errno) && rc == kOk) {
      rc = internal::ErrorFromErrno(errno);
    }
    close(f.fd);
  }
  for (int fd : batch.keep) {
    if (syncfs(fd) != 0 && !Unflushable(errno) && rc == kOk) {
      rc = internal::ErrorFromErrno(errno);
    }
    close(fd);
  }
  // Directories on a file system not flushed whole, one by one.
  for (const auto& [dir, fd] : batch.directories) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
      if (rc == kOk) rc = internal::ErrorFromErrno(errno);
    } else if (!InBatch(st.st_dev) && fsync(fd) != 0 && !Unflushable(errno) && rc == kOk) {
      rc = internal::ErrorFromErrno(errno);
    }
    close(fd);
  }
  batch = FlushBatch{};
  return rc;
}

int FlushFile(int handle) {
  if (handle < 0) return kInvalidHandle;
  // Bytes still gathered for the file go to the host first, or the flush
  // would report on a disk that never saw them.
  if (int rc = internal::SettleForQuery(handle)) return rc;
  if (fsync(handle) != 0 && !Unflushable(errno)) return internal::ErrorFromErrno(errno);
  return kOk;
}

int StartFlush(int handle) {
  if (handle < 0) return kInvalidHandle;
  if (int rc = internal::SettleForQuery(handle)) return rc;
  if (sync_file_range(handle, 0, 0, SYNC_FILE_RANGE_WRITE) != 0 && !Unflushable(errno) &&
      errno != ESPIPE) {
    return internal::ErrorFromErrno(errno);
  }
  return kOk;
}

int ReplaceFile(const std::string& work, const std::string& target) {
  auto drive = [](const std::string& p) {
    return p.size() >= 2 && p[1] == ':' ? internal::UpperAscii(p[0]) : CurrentDrive();
  };
  if (drive(work) != drive(target)) return kNotSameDevice;
  std::string hostWork, hostTarget;
  int rc = ResolvePath(work, &hostWork);
  if (rc != kOk) return rc;
  rc = ResolvePath(target, &hostTarget);
  if (rc != kOk) return rc;
  // The data first, then the name: a rename that reaches the disk before
  // the data it names would leave an empty or torn file after a power cut.
  int fd = open(hostWork.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return internal::ErrorFromErrno(errno);
  internal::KeepOwnerAndMode(fd, hostTarget);
  rc = FlushFile(fd);
  close(fd);
  if (rc != kOk) return rc;
  if (rename(hostWork.c_str(), hostTarget.c_str()) != 0) {
    if (errno == ENOENT) return kPathNotFound;
    return internal::ErrorFromErrno(errno);
  }
  return internal::FlushDirectoryOf(hostTarget);
}

namespace internal {

namespace {
// Handles written through since they were opened: only these need a flush
// at their close (a file only looked at, or opened to see that it is
// there, costs nothing).  Never destroyed, as the batch: stores still open
// are written and closed at exit, after static objects may be gone.
std::vector<bool>& written = *new std::vector<bool>;
}  // namespace

void NoteWritten(int fd) {
  if (fd < 0) return;
  if (static_cast<size_t>(fd) >= written.size()) written.resize(static_cast<size_t>(fd) + 1);
  written[static_cast<size_t>(fd)] = true;
}

bool TakeWritten(int fd) {
  if (fd < 0 || static_cast<size_t>(fd) >= written.size()) return false;
  bool was = written[static_cast<size_t>(fd)];
  written[static_cast<size_t>(fd)] = false;
  return was;
}

int FlushAtClose(int fd) {
  if (!batch.open) return FlushFile(fd);
  NoteFile(fd);
  return kOk;
}

int FlushDirectoryOf(const std::string& host) {
  size_t slash = host.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : host.substr(0, slash);
  if (batch.open) {
    for (const auto& noted : batch.directories) {
      if (noted.first == dir) return kOk;
    }
  }
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return ErrorFromErrno(errno);
  if (batch.open && batch.directories.size() < kBatchDirectories) {
    batch.directories.emplace_back(dir, fd);
    return kOk;
  }
  if (batch.open) {
    NoteDevice(fd);
    close(fd);
    return kOk;
  }
  int rc = kOk;
  if (fsync(fd) != 0 && !Unflushable(errno)) rc = ErrorFromErrno(errno);
  close(fd);
  return rc;
}

}  // namespace internal
}  // namespace dos
