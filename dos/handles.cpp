// What DOS kept per handle: the access mode given at open, the position,
// and a buffer that serves sequential reads, so that a program reading a
// file record by record pays a system call per buffer, not per record (or
// three: the access mode, the seek and the read).
//
// Bytes read ahead are forgotten, and the host's position put back, before
// a seek elsewhere, a write, a lock, a size query, a duplicate and a close,
// and whenever a handle writes to the same file.  Read-ahead begins only
// with the second read in a row, so a program that seeks from record to
// record reads no more than it asks for.  A seek to where the handle
// already is costs nothing, which keeps "seek to record n, read it" loops
// sequential.
//
// Writes go to the host at once: a full disk shows as a short count at the
// Write that met it, and what a program wrote is in the file for whoever
// looks next, as the record store and its callers rely on.  A program that
// writes whole files alone under its run lock (a conversion, a rebuild) can
// ask for write-behind instead: writes that follow each other in a file are
// gathered and go to the host in one call, before anything else touches
// that file through this layer (a read, a write elsewhere, a seek from the
// end, a size query, a lock, a duplicate, its close) and at the end of the
// write-behind or of the program.  A failure found then is the error of the
// call that met it (a full disk: 5), so that call fails, never one that
// seems to have worked and did not.
//
// A seek only moves the position the program sees; reads and writes of a
// regular file are made at that position (pread, pwrite), so that "seek to
// record n, read it" is one system call, not two.  The host's own position
// is put right only where the descriptor is used past this layer (a
// duplicate).  Other kinds of files (pipes, devices) cannot be read at a
// position and go to the host call by call.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "dos/dos.h"
#include "dos/internal.h"

namespace dos::internal {

namespace {

constexpr size_t kBufferSize = 16384;

// What the handles open on one file hold between them, kept up to date as
// they change, so that a read or write through one handle looks at the
// others only when one of them holds something it must give up.
struct Shared {
  int handles = 0;    // handles on the file
  int pending = 0;    // of them holding written bytes
  int readAhead = 0;  // of them holding bytes read ahead
};

struct Handle {
  int access = O_RDONLY;  // O_RDONLY, O_WRONLY or O_RDWR, as opened
  dev_t device = 0;       // the file, to find other handles on it
  ino_t inode = 0;
  bool plain = false;     // duplicated: shares the host's position, no buffer
  int64_t position = 0;   // the position the program sees
  int64_t hostPosition = 0;  // the descriptor's own position on the host
  std::unique_ptr<char[]> buffer;
  int64_t bufferStart = 0;  // file offset of buffer[0]
  size_t length = 0;        // bytes read ahead into the buffer (0: none)
  size_t cursor = 0;        // of them already taken
  bool sequential = false;  // the last operation was a read ending at position
  // Write-behind: bytes written and not yet handed to the host, for the
  // file from pendingStart on.
  std::unique_ptr<char[]> pending;
  int64_t pendingStart = 0;
  size_t pendingLength = 0;
  // MapFile: the file in memory; reads and writes inside its part are
  // copies (base nullptr: not mapped).
  Mapping mapping;
  Shared* shared = nullptr;  // with every other handle on the file
};

// As large as the read-ahead: larger pieces save few calls and cost heap.
constexpr size_t kWriteBehindSize = kBufferSize;
bool writeBehind = false;
int pendingHandles = 0;  // handles holding written bytes

// By descriptor.  Never destroyed: stores still open are closed at exit,
// after static objects may be gone.
std::vector<Handle*>& handles = *new std::vector<Handle*>;

Handle* Find(int fd) {
  if (fd < 0 || static_cast<size_t>(fd) >= handles.size()) return nullptr;
  return handles[fd];
}

bool IsFull(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

// fd: the handle's descriptor, still open; -1 when it no longer is.
void Drop(Handle* h, int fd) {
  UnmapHost(&h->mapping, fd);
  if (h->pendingLength > 0) {
    --pendingHandles;
    --h->shared->pending;
  }
  if (h->length > 0) --h->shared->readAhead;
  if (--h->shared->handles == 0) delete h->shared;
  delete h;
}

// The bytes read ahead: `length` of them, `cursor` taken.
void SetReadAhead(Handle* h, size_t length, size_t cursor) {
  if ((h->length > 0) != (length > 0)) h->shared->readAhead += length > 0 ? 1 : -1;
  h->length = length;
  h->cursor = cursor;
}

// The file is `size` bytes long now (cut through a handle, or opened or
// made anew): no mapping of it may serve the bytes that are gone (a copy
// from there would fault).
void CutMappings(dev_t device, ino_t inode, int64_t size) {
  for (Handle* o : handles) {
    if (o == nullptr || o->mapping.base == nullptr) continue;
    if (o->device != device || o->inode != inode) continue;
    if (o->mapping.size > size) o->mapping.size = size;
  }
}

// Forgets the read-ahead.
void Settle(Handle* h) { SetReadAhead(h, 0, 0); }

// Puts the host's position where the program is.  0 or an errno.
int PlaceHost(Handle* h, int fd) {
  if (h->hostPosition == h->position) return 0;
  if (lseek(fd, h->position, SEEK_SET) < 0) return errno;
  h->hostPosition = h->position;
  return 0;
}

// After a write through h: other handles on the file read afresh.
void ForgetReadAheadOfOthers(const Handle* h) {
  if (h->shared->readAhead - (h->length > 0 ? 1 : 0) == 0) return;
  for (size_t fd = 0; fd < handles.size(); ++fd) {
    Handle* o = handles[fd];
    if (o == nullptr || o == h || o->length == 0) continue;
    if (o->device != h->device || o->inode != h->inode) continue;
    Settle(o);
  }
}

// Hands the bytes h gathered to the host.  A DOS error; the bytes are
// dropped either way (a later call must not write them where the program
// no longer expects them).  *full, when given, is set when the disk was
// full.
int WritePending(Handle* h, int fd, bool* full = nullptr) {
  if (h->pendingLength == 0) return kOk;
  size_t done = 0;
  int error = 0;
  while (done < h->pendingLength) {
    ssize_t n = pwrite(fd, h->pending.get() + done, h->pendingLength - done,
                       h->pendingStart + static_cast<int64_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      break;
    }
    // Nothing written and no error: the disk is as full as can be.
    if (n == 0) {
      error = ENOSPC;
      break;
    }
    done += static_cast<size_t>(n);
  }
  MappingGrew(&h->mapping, h->pendingStart, h->pendingStart + static_cast<int64_t>(done));
  h->pendingLength = 0;
  --pendingHandles;
  --h->shared->pending;
  if (full != nullptr && IsFull(error)) *full = true;
  return error == 0 ? kOk : ErrorFromErrno(error);
}

// Hands every handle's gathered bytes for h's file to the host (h's own
// first).  The DOS error of the first failure.
int WritePendingOfFile(Handle* h, int fd, bool* full = nullptr) {
  int rc = WritePending(h, fd, full);
  if (h->shared->pending == 0) return rc;
  for (size_t i = 0; i < handles.size(); ++i) {
    Handle* o = handles[i];
    if (o == nullptr || o == h || o->pendingLength == 0) continue;
    if (o->device != h->device || o->inode != h->inode) continue;
    int error = WritePending(o, static_cast<int>(i), full);
    if (rc == kOk) rc = error;
  }
  return rc;
}

int SettleHandle(int fd) {
  Handle* h = Find(fd);
  if (h == nullptr) return kOk;
  h->sequential = false;
  Settle(h);
  return WritePendingOfFile(h, fd);
}

void EndWriteBehindAtExit() { EndWriteBehind(); }

}  // namespace

void AdoptHandle(int fd, int access, const struct stat& st) {
  if (fd < 0) return;
  if (static_cast<size_t>(fd) >= handles.size()) handles.resize(fd + 1, nullptr);
  if (handles[fd] != nullptr) {
    Drop(handles[fd], -1);
    handles[fd] = nullptr;
  }
  Handle* h = new Handle;
  h->access = access;
  h->device = st.st_dev;
  h->inode = st.st_ino;
  // Opened or made just now: at the start.  Only regular files can be read
  // and written at a position.
  h->plain = !S_ISREG(st.st_mode);
  // A create truncates a file that another handle may have mapped.
  CutMappings(st.st_dev, st.st_ino, st.st_size);
  for (Handle* o : handles) {
    if (o != nullptr && o->device == h->device && o->inode == h->inode) {
      h->shared = o->shared;
      break;
    }
  }
  if (h->shared == nullptr) h->shared = new Shared;
  ++h->shared->handles;
  handles[fd] = h;
}

bool IsManaged(int fd) {
  Handle* h = Find(fd);
  return h != nullptr && !h->plain;
}

int AccessOfManaged(int fd) {
  Handle* h = Find(fd);
  return h == nullptr ? -1 : h->access;
}

int SettleForQuery(int fd) { return SettleHandle(fd); }

int SettleForDuplicate(int fd) {
  if (int rc = SettleHandle(fd)) return rc;
  Handle* h = Find(fd);
  if (h == nullptr || h->plain) return kOk;
  int error = PlaceHost(h, fd);
  return error == 0 ? kOk : ErrorFromErrno(error);
}

int SettleEverything(int fd) {
  int rc = kOk;
  for (size_t i = 0; i < handles.size(); ++i) {
    if (handles[i] == nullptr) continue;
    int error = SettleHandle(static_cast<int>(i));
    // Gathered bytes of another file that could not be written fail the
    // lock too: nothing else would ever report them.
    if (rc == kOk && (static_cast<int>(i) == fd || error != kOk)) rc = error;
  }
  return rc;
}

int ReleaseHandle(int fd) {
  Handle* h = Find(fd);
  if (h == nullptr) return kOk;
  int rc = WritePending(h, fd);
  Drop(h, fd);
  handles[fd] = nullptr;
  return rc;
}

void MakePlain(int fd) {
  Handle* h = Find(fd);
  if (h == nullptr) return;
  h->plain = true;
  // A plain handle goes to the host call by call, at the host's position.
  UnmapHost(&h->mapping, fd);
}

int ManagedRead(int fd, void* out, size_t count, size_t* got) {
  Handle* h = Find(fd);
  *got = 0;
  if (h->access == O_WRONLY) return kAccessDenied;
  if (h->shared->pending > 0) {
    int rc = WritePendingOfFile(h, fd);
    if (rc != kOk) return rc;
  }
  if (h->mapping.base != nullptr && count > 0 &&
      h->position + static_cast<int64_t>(count) <= h->mapping.size) {
    Settle(h);
    CopyFromMapping(h->mapping, h->position, out, count);
    h->position += static_cast<int64_t>(count);
    *got = count;
    h->sequential = false;
    return kOk;
  }
  char* p = static_cast<char*>(out);
  if (h->length > 0) {
    size_t take = h->length - h->cursor;
    if (take > count) take = count;
    std::memcpy(p, h->buffer.get() + h->cursor, take);
    h->cursor += take;
    h->position += static_cast<int64_t>(take);
    *got = take;
    if (h->cursor == h->length) Settle(h);
  }
  while (*got < count) {
    size_t want = count - *got;
    // The first read after a seek, and a read that would fill the buffer
    // anyway, go straight to the caller.
    if (!h->sequential || want >= kBufferSize) {
      ssize_t n = pread(fd, p + *got, want, h->position);
      if (n < 0) {
        if (errno == EINTR) continue;
        h->sequential = false;
        return ErrorFromErrno(errno);
      }
      if (n == 0) break;
      *got += static_cast<size_t>(n);
      h->position += n;
      continue;
    }
    if (!h->buffer) h->buffer.reset(new char[kBufferSize]);
    ssize_t n = pread(fd, h->buffer.get(), kBufferSize, h->position);
    if (n < 0) {
      if (errno == EINTR) continue;
      h->sequential = false;
      return ErrorFromErrno(errno);
    }
    if (n == 0) break;
    size_t take = static_cast<size_t>(n) < want ? static_cast<size_t>(n) : want;
    std::memcpy(p + *got, h->buffer.get(), take);
    *got += take;
    h->bufferStart = h->position;
    h->position += static_cast<int64_t>(take);
    if (take < static_cast<size_t>(n)) SetReadAhead(h, static_cast<size_t>(n), take);
  }
  h->sequential = true;
  return kOk;
}

int ManagedWrite(int fd, const void* in, size_t count, size_t* wrote) {
  Handle* h = Find(fd);
  *wrote = 0;
  if (h->access == O_RDONLY) return kAccessDenied;
  h->sequential = false;
  Settle(h);
  if (h->mapping.writable && count > 0 &&
      h->position + static_cast<int64_t>(count) <= h->mapping.size) {
    // Bytes gathered for the file go first: they were written before.
    if (h->shared->pending > 0) {
      bool full = false;
      if (int rc = WritePendingOfFile(h, fd, &full)) return full ? kOk : rc;
    }
    CopyToMapping(h->mapping, h->position, in, count);
    h->position += static_cast<int64_t>(count);
    *wrote = count;
    ForgetReadAheadOfOthers(h);
    return kOk;
  }
  // Gathered: only a write that goes on where the gathered bytes end, and
  // fits beside them.
  if (writeBehind && count > 0 && count < kWriteBehindSize) {
    bool follows = h->pendingLength > 0 &&
                   h->position == h->pendingStart + static_cast<int64_t>(h->pendingLength);
    if (h->pendingLength > 0 && (!follows || h->pendingLength + count > kWriteBehindSize)) {
      bool full = false;
      int rc = WritePending(h, fd, &full);
      // A full disk met at a write is a short write, as it always was.
      if (full) return kOk;
      if (rc != kOk) return rc;
    }
    if (h->pendingLength == 0) {
      if (!h->pending) h->pending.reset(new char[kWriteBehindSize]);
      h->pendingStart = h->position;
      ++pendingHandles;
      ++h->shared->pending;
    }
    std::memcpy(h->pending.get() + h->pendingLength, in, count);
    h->pendingLength += count;
    h->position += static_cast<int64_t>(count);
    *wrote = count;
    ForgetReadAheadOfOthers(h);
    return kOk;
  }
  bool full = false;
  if (int rc = WritePendingOfFile(h, fd, &full)) return full ? kOk : rc;
  if (count == 0) {
    // A write of nothing cuts the file at the position.
    if (ftruncate(fd, h->position) != 0) return ErrorFromErrno(errno);
    CutMappings(h->device, h->inode, h->position);
    ForgetReadAheadOfOthers(h);
    return kOk;
  }
  const char* p = static_cast<const char*>(in);
  const int64_t start = h->position;
  while (*wrote < count) {
    ssize_t n = pwrite(fd, p + *wrote, count - *wrote, h->position);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      MappingGrew(&h->mapping, start, h->position);
      ForgetReadAheadOfOthers(h);
      // A full disk is a short write, which the caller sees in *wrote.
      if (IsFull(e)) return kOk;
      return ErrorFromErrno(e);
    }
    if (n == 0) break;
    *wrote += static_cast<size_t>(n);
    h->position += n;
  }
  MappingGrew(&h->mapping, start, h->position);
  ForgetReadAheadOfOthers(h);
  return kOk;
}

int ManagedSeek(int fd, int64_t offset, int origin, int64_t* newPosition) {
  Handle* h = Find(fd);
  off_t p;
  if (origin == 0 || origin == 1) {
    int64_t target = origin == 0 ? offset : h->position + offset;
    if (target < 0) return kInvalidFunction;
    // Where the program already is: nothing to do, a read run goes on.
    if (target == h->position) {
      if (newPosition != nullptr) *newPosition = target;
      return kOk;
    }
    // Gathered bytes wait: the next write or read decides whether they
    // must go.
    h->sequential = false;
    Settle(h);
    // Only the program's position moves; the next read or write is made
    // there.
    p = static_cast<off_t>(target);
  } else if (origin == 2) {
    // The end counts what was gathered.
    if (int rc = SettleHandle(fd)) return rc;
    p = lseek(fd, static_cast<off_t>(offset), SEEK_END);
    if (p >= 0) h->hostPosition = p;
  } else {
    return kInvalidFunction;
  }
  if (p < 0) return ErrorFromErrno(errno);
  h->position = p;
  if (newPosition != nullptr) *newPosition = p;
  return kOk;
}

}  // namespace dos::internal

namespace dos {

void BeginWriteBehind() {
  static bool registered = false;
  if (!registered) {
    // A program that ends without EndWriteBehind (an exit on an error)
    // still hands over what it wrote.
    atexit(internal::EndWriteBehindAtExit);
    registered = true;
  }
  internal::writeBehind = true;
}

int MapFile(int handle, const std::string& name) {
  internal::Handle* h = internal::Find(handle);
  if (h == nullptr || h->plain) return kInvalidHandle;
  if (h->mapping.base != nullptr) return kOk;
  // What the handle holds back goes to the file first.
  if (int rc = internal::SettleHandle(handle)) return rc;
  struct stat st;
  if (fstat(handle, &st) != 0) return kGeneralFailure;
  if (!internal::MapHost(handle, h->access, st.st_size, name, &h->mapping)) return kGeneralFailure;
  // Looking for holes moved the descriptor: put it right when it is next
  // needed.
  h->hostPosition = -1;
  return kOk;
}

const uint8_t* MappedBytes(int handle, int64_t offset, size_t count) {
  internal::Handle* h = internal::Find(handle);
  if (h == nullptr || h->plain || h->mapping.base == nullptr || offset < 0 ||
      h->access == O_WRONLY) {
    return nullptr;
  }
  if (h->shared->pending > 0 && internal::WritePendingOfFile(h, handle) != kOk) return nullptr;
  if (offset > h->mapping.size || count > static_cast<uint64_t>(h->mapping.size - offset)) {
    return nullptr;
  }
  internal::ViewMapping(h->mapping);
  return reinterpret_cast<const uint8_t*>(h->mapping.base + offset);
}

int EndWriteBehind() {
  internal::writeBehind = false;
  int rc = kOk;
  for (size_t i = 0; i < internal::handles.size() && internal::pendingHandles > 0; ++i) {
    internal::Handle* h = internal::handles[i];
    if (h == nullptr || h->pendingLength == 0) continue;
    int error = internal::WritePending(h, static_cast<int>(i));
    if (rc == kOk) rc = error;
  }
  return rc;
}

}  // namespace dos
