// A preloaded library (LD_PRELOAD) that counts the file operations a
// program makes on the files of one directory tree and makes the Nth of
// them fail, the way a failing disk, a full disk or a crash would.  The
// programs are not changed for it: it sits between them and the C library,
// below everything dos/ does (buffering included).
//
// Environment:
//   VLM_FAULT_DIR    absolute, canonical directory; only files below it count
//   VLM_FAULT_STATE  a file of at least 4096 zero bytes in which the counter
//                    lives, shared by the process, the processes it starts
//                    and the programs it execs (made by the test)
//   VLM_FAULT_AT     the number of the operation to hit (1 = first); 0 or
//                    unset only counts
//   VLM_FAULT_MODE   eio: that one operation fails with EIO (a close still
//                       closes; it only reports the error);
//                    enospc: the disk is full from that operation on: a
//                       write hit there writes half its bytes, every later
//                       write, truncate and flush fails with ENOSPC;
//                    kill: the process ends there with SIGKILL (a write hit
//                       writes half its bytes first).
//   VLM_FAULT_AUDIT  optional file; a line is appended for every flush rule
//                    broken: a rename of a file whose writes were not
//                    flushed, and, at a normal exit or an exec, a file
//                    written and not flushed since or a directory whose new
//                    or renamed entries were not flushed since.
//
// Counted operations, on regular files below the directory: open and create
// (also of names that do not exist yet), read, write, truncate, close,
// byte-range lock and unlock, flush (fsync/fdatasync, of directories too;
// syncfs, which flushes every file and directory of the file system),
// rename, link and unlink.  Seeks, size queries and directory listings are
// not counted.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

enum Mode { kCount, kEio, kEnospc, kKill };
enum Kind { kOther, kWrite, kTruncate, kFlush, kClose };

struct Shared {
  long counter;  // operations counted so far, by every process
  int diskFull;  // enospc mode: the disk has filled up
};

constexpr int kMaxFds = 1024;
constexpr int kMaxDirty = 128;
constexpr size_t kPathMax = 4096;

struct Tracked {
  bool regular;    // its operations count
  bool directory;  // only its flush counts
};

struct Dirty {
  dev_t dev;
  ino_t ino;
  char name[256];
};

bool ready = false;
bool active = false;
char faultDir[kPathMax];
size_t faultDirLength = 0;
long faultAt = 0;
Mode mode = kCount;
Shared* shared = nullptr;
char auditPath[kPathMax];
Tracked tracked[kMaxFds];
Dirty dirtyFiles[kMaxDirty];
int dirtyFileCount = 0;
Dirty dirtyDirs[kMaxDirty];
int dirtyDirCount = 0;

#define REAL(name) reinterpret_cast<decltype(&::name)>(dlsym(RTLD_NEXT, #name))

// A child made by fork has its own files to flush; what the parent wrote
// is the parent's to flush.
void ForgetInChild() {
  dirtyFileCount = 0;
  dirtyDirCount = 0;
}

void Setup() {
  if (ready) return;
  ready = true;
  pthread_atfork(nullptr, nullptr, ForgetInChild);
  const char* dir = getenv("VLM_FAULT_DIR");
  const char* state = getenv("VLM_FAULT_STATE");
  if (dir == nullptr || state == nullptr || dir[0] != '/') return;
  // The raw system call: open() here is our own.
  int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, state, O_RDWR | O_CLOEXEC));
  if (fd < 0) return;
  void* map = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  syscall(SYS_close, fd);
  if (map == MAP_FAILED) return;
  shared = static_cast<Shared*>(map);
  snprintf(faultDir, sizeof faultDir, "%s", dir);
  faultDirLength = strlen(faultDir);
  while (faultDirLength > 1 && faultDir[faultDirLength - 1] == '/') faultDir[--faultDirLength] = 0;
  const char* at = getenv("VLM_FAULT_AT");
  faultAt = at != nullptr ? atol(at) : 0;
  const char* m = getenv("VLM_FAULT_MODE");
  if (m != nullptr && strcmp(m, "eio") == 0) mode = kEio;
  if (m != nullptr && strcmp(m, "enospc") == 0) mode = kEnospc;
  if (m != nullptr && strcmp(m, "kill") == 0) mode = kKill;
  const char* audit = getenv("VLM_FAULT_AUDIT");
  snprintf(auditPath, sizeof auditPath, "%s", audit != nullptr ? audit : "");
  active = true;
}

// The absolute form of a path as the process names it (not made canonical:
// the programs reach the directory by its canonical name).
void Absolute(int dirfd, const char* path, char* out) {
  out[0] = 0;
  if (path == nullptr) return;
  if (path[0] == '/') {
    snprintf(out, kPathMax, "%s", path);
    return;
  }
  char base[kPathMax];
  if (dirfd == AT_FDCWD) {
    if (getcwd(base, sizeof base) == nullptr) return;
  } else {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
    ssize_t n = readlink(link, base, sizeof base - 1);
    if (n < 0) return;
    base[n] = 0;
  }
  size_t length = strlen(base);
  if (length + 1 + strlen(path) + 1 > kPathMax) return;
  memcpy(out, base, length);
  out[length] = '/';
  memcpy(out + length + 1, path, strlen(path) + 1);
}

// The directory itself counts too: it is flushed by its own name.
bool Below(const char* absolute) {
  return active && strncmp(absolute, faultDir, faultDirLength) == 0 &&
         (absolute[faultDirLength] == '/' || absolute[faultDirLength] == 0);
}

bool Counted(int fd) { return active && fd >= 0 && fd < kMaxFds && tracked[fd].regular; }

void Audit(const char* what, const char* name) {
  if (auditPath[0] == 0) return;
  int fd = static_cast<int>(
      syscall(SYS_openat, AT_FDCWD, auditPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (fd < 0) return;
  char line[kPathMax + 128];
  int n = snprintf(line, sizeof line, "%s %s\n", what, name);
  if (n > 0) syscall(SYS_write, fd, line, static_cast<size_t>(n));
  syscall(SYS_close, fd);
}

const char* BaseName(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

void Remember(Dirty* set, int* count, const struct stat& st, const char* name) {
  for (int i = 0; i < *count; ++i) {
    if (set[i].dev == st.st_dev && set[i].ino == st.st_ino) {
      snprintf(set[i].name, sizeof set[i].name, "%s", name);
      return;
    }
  }
  if (*count == kMaxDirty) return;
  set[*count].dev = st.st_dev;
  set[*count].ino = st.st_ino;
  snprintf(set[*count].name, sizeof set[*count].name, "%s", name);
  ++*count;
}

void Forget(Dirty* set, int* count, const struct stat& st) {
  for (int i = 0; i < *count; ++i) {
    if (set[i].dev == st.st_dev && set[i].ino == st.st_ino) {
      set[i] = set[--*count];
      return;
    }
  }
}

bool IsDirty(const struct stat& st) {
  for (int i = 0; i < dirtyFileCount; ++i) {
    if (dirtyFiles[i].dev == st.st_dev && dirtyFiles[i].ino == st.st_ino) return true;
  }
  return false;
}

void FileChanged(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return;
  char link[64], name[kPathMax];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, name, sizeof name - 1);
  name[n > 0 ? n : 0] = 0;
  Remember(dirtyFiles, &dirtyFileCount, st, BaseName(name));
}

// The directory holding `absolute` has a new or renamed entry.
void EntryChanged(const char* absolute) {
  char parent[kPathMax];
  snprintf(parent, sizeof parent, "%s", absolute);
  char* slash = strrchr(parent, '/');
  if (slash == nullptr) return;
  if (slash == parent) slash[1] = 0; else *slash = 0;
  struct stat st;
  if (stat(parent, &st) != 0) return;
  Remember(dirtyDirs, &dirtyDirCount, st, parent);
}

void AuditAtEnd() {
  if (!active) return;
  for (int i = 0; i < dirtyFileCount; ++i) Audit("unflushed-file", dirtyFiles[i].name);
  for (int i = 0; i < dirtyDirCount; ++i) Audit("unflushed-directory", dirtyDirs[i].name);
  dirtyFileCount = 0;
  dirtyDirCount = 0;
}

__attribute__((destructor)) void AtExit() { AuditAtEnd(); }

// One counted operation.  Returns -1 to go on with the real call, 0 to
// fail it with *error, 1 for a write that is to write half its bytes (and
// then end the process when *kill is set).
int Hit(Kind kind, int* error, bool* kill) {
  *kill = false;
  long n = __atomic_add_fetch(&shared->counter, 1, __ATOMIC_SEQ_CST);
  if (mode == kEnospc && __atomic_load_n(&shared->diskFull, __ATOMIC_SEQ_CST) &&
      (kind == kWrite || kind == kTruncate || kind == kFlush)) {
    *error = ENOSPC;
    return 0;
  }
  if (n != faultAt) return -1;
  switch (mode) {
    case kEio:
      *error = EIO;
      return 0;
    case kEnospc:
      __atomic_store_n(&shared->diskFull, 1, __ATOMIC_SEQ_CST);
      if (kind == kWrite) return 1;
      if (kind == kTruncate || kind == kFlush) {
        *error = ENOSPC;
        return 0;
      }
      return -1;
    case kKill:
      if (kind == kWrite) {
        *kill = true;
        return 1;
      }
      raise(SIGKILL);
      return -1;
    case kCount:
      return -1;
  }
  return -1;
}

void Track(int fd, bool regular, bool directory) {
  if (fd < 0 || fd >= kMaxFds) return;
  tracked[fd].regular = regular;
  tracked[fd].directory = directory;
}

// Shared by the open family: decides whether the open counts, makes it.
template <typename Call>
int CountedOpen(int dirfd, const char* path, int flags, Call call) {
  Setup();
  if (!active) return call();
  char absolute[kPathMax];
  Absolute(dirfd, path, absolute);
  if (!Below(absolute)) return call();
  struct stat st;
  bool exists = stat(absolute, &st) == 0;
  bool directory = exists && S_ISDIR(st.st_mode);
  bool regular = exists ? S_ISREG(st.st_mode) : (flags & O_CREAT) != 0;
  if (regular) {
    int error = 0;
    bool kill = false;
    if (Hit(kOther, &error, &kill) == 0) {
      errno = error;
      return -1;
    }
  }
  int fd = call();
  if (fd < 0) return fd;
  Track(fd, regular, directory);
  if (regular && !exists) EntryChanged(absolute);
  if (regular && (flags & O_TRUNC) != 0 && (flags & O_ACCMODE) != O_RDONLY) FileChanged(fd);
  return fd;
}

mode_t ModeArgument(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

template <typename Call>
ssize_t CountedWrite(int fd, size_t count, Kind kind, Call call) {
  Setup();
  if (!Counted(fd)) return call(count);
  int error = 0;
  bool kill = false;
  int hit = Hit(kind, &error, &kill);
  if (hit == 0) {
    errno = error;
    return -1;
  }
  ssize_t n = call(hit == 1 && count > 1 ? count / 2 : count);
  if (n >= 0) FileChanged(fd);
  if (kill) raise(SIGKILL);
  return n;
}

template <typename Call>
ssize_t CountedRead(int fd, Call call) {
  Setup();
  if (!Counted(fd)) return call();
  int error = 0;
  bool kill = false;
  if (Hit(kOther, &error, &kill) == 0) {
    errno = error;
    return -1;
  }
  return call();
}

// Everything on the file system of fd reaches the disk.
void ForgetDevice(Dirty* set, int* count, dev_t device) {
  for (int i = 0; i < *count;) {
    if (set[i].dev == device) {
      set[i] = set[--*count];
    } else {
      ++i;
    }
  }
}

// fsync and fdatasync flush one file or directory; syncfs (`wholeDevice`)
// every one on fd's file system.
int CountedFlush(int fd, int (*real)(int), bool wholeDevice) {
  Setup();
  bool directory = active && fd >= 0 && fd < kMaxFds && tracked[fd].directory;
  if (!Counted(fd) && !directory) return real(fd);
  int error = 0;
  bool kill = false;
  if (Hit(kFlush, &error, &kill) == 0) {
    errno = error;
    return -1;
  }
  int rc = real(fd);
  struct stat st;
  if (rc == 0 && fstat(fd, &st) == 0) {
    if (wholeDevice) {
      ForgetDevice(dirtyFiles, &dirtyFileCount, st.st_dev);
      ForgetDevice(dirtyDirs, &dirtyDirCount, st.st_dev);
    } else {
      Forget(directory ? dirtyDirs : dirtyFiles, directory ? &dirtyDirCount : &dirtyFileCount,
             st);
    }
  }
  return rc;
}

// rename and link: counted when either name is below the directory.
template <typename Call>
int CountedMove(int fromfd, const char* from, int tofd, const char* to, bool rename, Call call) {
  Setup();
  char a[kPathMax], b[kPathMax];
  Absolute(fromfd, from, a);
  Absolute(tofd, to, b);
  if (!Below(a) && !Below(b)) return call();
  int error = 0;
  bool kill = false;
  if (Hit(kOther, &error, &kill) == 0) {
    errno = error;
    return -1;
  }
  struct stat st;
  bool source = lstat(a, &st) == 0;
  if (rename && source && S_ISREG(st.st_mode) && IsDirty(st)) {
    Audit("rename-of-unflushed", BaseName(a));
  }
  int rc = call();
  if (rc == 0) EntryChanged(b);
  return rc;
}

template <typename Call>
int CountedUnlink(int dirfd, const char* path, Call call) {
  Setup();
  char a[kPathMax];
  Absolute(dirfd, path, a);
  if (!Below(a)) return call();
  int error = 0;
  bool kill = false;
  if (Hit(kOther, &error, &kill) == 0) {
    errno = error;
    return -1;
  }
  struct stat st;
  bool had = lstat(a, &st) == 0;
  int rc = call();
  if (rc == 0 && had) Forget(dirtyFiles, &dirtyFileCount, st);
  return rc;
}

bool IsLockCommand(int cmd) {
  return cmd == F_SETLK || cmd == F_SETLKW || cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW;
}

int CountedFcntl(int fd, int cmd, void* arg, int (*real)(int, int, ...)) {
  Setup();
  if (Counted(fd) && IsLockCommand(cmd)) {
    int error = 0;
    bool kill = false;
    if (Hit(kOther, &error, &kill) == 0) {
      errno = error;
      return -1;
    }
  }
  int rc = real(fd, cmd, arg);
  if (rc >= 0 && (cmd == F_DUPFD || cmd == F_DUPFD_CLOEXEC) && fd >= 0 && fd < kMaxFds) {
    Track(rc, tracked[fd].regular, tracked[fd].directory);
  }
  return rc;
}

void BeforeExec() {
  Setup();
  AuditAtEnd();
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t m = ModeArgument(flags, args);
  va_end(args);
  static auto real = REAL(open);
  return CountedOpen(AT_FDCWD, path, flags, [&] { return real(path, flags, m); });
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t m = ModeArgument(flags, args);
  va_end(args);
  static auto real = REAL(open64);
  return CountedOpen(AT_FDCWD, path, flags, [&] { return real(path, flags, m); });
}

int openat(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t m = ModeArgument(flags, args);
  va_end(args);
  static auto real = REAL(openat);
  return CountedOpen(dirfd, path, flags, [&] { return real(dirfd, path, flags, m); });
}

int openat64(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t m = ModeArgument(flags, args);
  va_end(args);
  static auto real = REAL(openat64);
  return CountedOpen(dirfd, path, flags, [&] { return real(dirfd, path, flags, m); });
}

int creat(const char* path, mode_t m) {
  static auto real = REAL(open);
  int flags = O_CREAT | O_WRONLY | O_TRUNC;
  return CountedOpen(AT_FDCWD, path, flags, [&] { return real(path, flags, m); });
}

ssize_t read(int fd, void* buffer, size_t count) {
  static auto real = REAL(read);
  return CountedRead(fd, [&] { return real(fd, buffer, count); });
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  static auto real = REAL(pread);
  return CountedRead(fd, [&] { return real(fd, buffer, count, offset); });
}

ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
  static auto real = REAL(pread64);
  return CountedRead(fd, [&] { return real(fd, buffer, count, offset); });
}

ssize_t write(int fd, const void* buffer, size_t count) {
  static auto real = REAL(write);
  return CountedWrite(fd, count, kWrite, [&](size_t c) { return real(fd, buffer, c); });
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  static auto real = REAL(pwrite);
  return CountedWrite(fd, count, kWrite, [&](size_t c) { return real(fd, buffer, c, offset); });
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off64_t offset) {
  static auto real = REAL(pwrite64);
  return CountedWrite(fd, count, kWrite, [&](size_t c) { return real(fd, buffer, c, offset); });
}

// A full disk still lets a file shrink.
static Kind TruncateKind(int fd, off64_t length) {
  struct stat st;
  return fstat(fd, &st) == 0 && length <= st.st_size ? kOther : kTruncate;
}

int ftruncate(int fd, off_t length) {
  static auto real = REAL(ftruncate);
  return static_cast<int>(CountedWrite(fd, 0, TruncateKind(fd, length),
                                       [&](size_t) { return static_cast<ssize_t>(real(fd, length)); }));
}

int ftruncate64(int fd, off64_t length) {
  static auto real = REAL(ftruncate64);
  return static_cast<int>(CountedWrite(fd, 0, TruncateKind(fd, length),
                                       [&](size_t) { return static_cast<ssize_t>(real(fd, length)); }));
}

int close(int fd) {
  static auto real = REAL(close);
  Setup();
  if (!active || fd < 0 || fd >= kMaxFds || (!tracked[fd].regular && !tracked[fd].directory)) {
    return real(fd);
  }
  bool counted = tracked[fd].regular;
  Track(fd, false, false);
  if (!counted) return real(fd);
  int error = 0;
  bool kill = false;
  if (Hit(kClose, &error, &kill) == 0) {
    // Linux lets go of the descriptor even when close reports an error.
    real(fd);
    errno = error;
    return -1;
  }
  return real(fd);
}

int fsync(int fd) { return CountedFlush(fd, REAL(fsync), false); }
int fdatasync(int fd) { return CountedFlush(fd, REAL(fdatasync), false); }
int syncfs(int fd) { return CountedFlush(fd, REAL(syncfs), true); }

int fcntl(int fd, int cmd, ...) {
  va_list args;
  va_start(args, cmd);
  void* arg = va_arg(args, void*);
  va_end(args);
  static auto real = REAL(fcntl);
  return CountedFcntl(fd, cmd, arg, real);
}

int fcntl64(int fd, int cmd, ...) {
  va_list args;
  va_start(args, cmd);
  void* arg = va_arg(args, void*);
  va_end(args);
  static auto real = reinterpret_cast<int (*)(int, int, ...)>(dlsym(RTLD_NEXT, "fcntl64"));
  if (real == nullptr) real = REAL(fcntl);
  return CountedFcntl(fd, cmd, arg, real);
}

int dup(int fd) {
  static auto real = REAL(dup);
  int rc = real(fd);
  if (rc >= 0 && rc < kMaxFds && fd >= 0 && fd < kMaxFds) tracked[rc] = tracked[fd];
  return rc;
}

int rename(const char* from, const char* to) {
  static auto real = REAL(rename);
  return CountedMove(AT_FDCWD, from, AT_FDCWD, to, true, [&] { return real(from, to); });
}

int renameat(int fromfd, const char* from, int tofd, const char* to) {
  static auto real = REAL(renameat);
  return CountedMove(fromfd, from, tofd, to, true, [&] { return real(fromfd, from, tofd, to); });
}

int renameat2(int fromfd, const char* from, int tofd, const char* to, unsigned int flags) {
  static auto real = reinterpret_cast<int (*)(int, const char*, int, const char*, unsigned)>(
      dlsym(RTLD_NEXT, "renameat2"));
  return CountedMove(fromfd, from, tofd, to, true,
                     [&] { return real(fromfd, from, tofd, to, flags); });
}

int link(const char* from, const char* to) {
  static auto real = REAL(link);
  return CountedMove(AT_FDCWD, from, AT_FDCWD, to, false, [&] { return real(from, to); });
}

int unlink(const char* path) {
  static auto real = REAL(unlink);
  return CountedUnlink(AT_FDCWD, path, [&] { return real(path); });
}

int unlinkat(int dirfd, const char* path, int flags) {
  static auto real = REAL(unlinkat);
  if ((flags & AT_REMOVEDIR) != 0) return real(dirfd, path, flags);
  return CountedUnlink(dirfd, path, [&] { return real(dirfd, path, flags); });
}

int execv(const char* path, char* const argv[]) {
  static auto real = REAL(execv);
  BeforeExec();
  return real(path, argv);
}

int execve(const char* path, char* const argv[], char* const envp[]) {
  static auto real = REAL(execve);
  BeforeExec();
  return real(path, argv, envp);
}

}  // extern "C"
