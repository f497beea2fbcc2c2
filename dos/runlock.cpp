// The run lock of a BBS directory: one maintenance run at a time.
//
// An exclusive flock on a descriptor of the directory itself.  The kernel
// drops it when the last descriptor of it closes, so a run that crashes or
// is killed leaves nothing stale, and nothing is written into the BBS
// directory: the BBS and its sysop see only their own files there.
//
// A run hands its lock on to the program it starts (VLMIMP to keyfill): the
// descriptor stays open across the exec and its number travels in
// VLM_RUN_LOCK_FD, so there is no moment in which the directory is free.
// The program started checks that the descriptor really holds the lock on
// its current directory before it relies on it.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "dos/dos.h"
#include "dos/internal.h"

namespace dos {

namespace {

constexpr char kHandOnVariable[] = "VLM_RUN_LOCK_FD";

// The descriptor that holds this run's lock, -1 while none is held.
int lockFd = -1;

bool SameDirectory(int fd, const struct stat& here) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == here.st_dev &&
         st.st_ino == here.st_ino;
}

// A lock handed on by the program that started us, when it is one on this
// directory that we hold now.
int InheritedLock(const struct stat& here) {
  const char* value = getenv(kHandOnVariable);
  if (value == nullptr || *value == '\0') return -1;
  char* end = nullptr;
  long fd = strtol(value, &end, 10);
  unsetenv(kHandOnVariable);
  if (*end != '\0' || fd < 0 || fd > 65535) return -1;
  int descriptor = static_cast<int>(fd);
  if (!SameDirectory(descriptor, here)) return -1;
  // Succeeds only when this descriptor's open file already holds the lock,
  // or nobody does (then it is ours now all the same).
  if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) return -1;
  fcntl(descriptor, F_SETFD, FD_CLOEXEC);
  return descriptor;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\0' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

// The name of process `pid`: its command name, else the last part of its
// first argument.
std::string ProcessName(long pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  if (std::getline(comm, name) && !Trimmed(name).empty()) return Trimmed(name);
  std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string first;
  if (std::getline(cmdline, first, '\0')) {
    size_t slash = first.rfind('/');
    return slash == std::string::npos ? first : first.substr(slash + 1);
  }
  return "";
}

// Who holds the flock on the directory `here`, from the kernel's table of
// locks: "VLMIMP (process 4242)", or "" when nobody is seen holding it
// (the holder has just ended, or it is out of sight: another pid
// namespace, no /proc).
std::string Holder(const struct stat& here) {
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, advisory, access, device;
    long pid = 0;
    if (!(fields >> number >> kind)) continue;
    if (kind == "->") continue;  // a waiter, not a holder
    if (kind != "FLOCK" || !(fields >> advisory >> access >> pid >> device)) continue;
    unsigned devMajor = 0, devMinor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(device.c_str(), "%x:%x:%llu", &devMajor, &devMinor, &inode) != 3) continue;
    if (devMajor != major(here.st_dev) || devMinor != minor(here.st_dev) || inode != here.st_ino) {
      continue;
    }
    if (pid <= 0) break;
    std::string name = ProcessName(pid);
    if (name.empty()) return "process " + std::to_string(pid);
    return name + " (process " + std::to_string(pid) + ")";
  }
  return "";
}

}  // namespace

namespace internal {

void HandOnRunLock() {
  if (lockFd < 0) return;
  fcntl(lockFd, F_SETFD, 0);
  setenv(kHandOnVariable, std::to_string(lockFd).c_str(), 1);
}

void KeepRunLock() {
  if (lockFd < 0) return;
  fcntl(lockFd, F_SETFD, FD_CLOEXEC);
  unsetenv(kHandOnVariable);
}

}  // namespace internal

int TakeRunLock(std::string* holder) {
  if (lockFd >= 0) return kOk;
  struct stat here;
  if (stat(".", &here) != 0) return internal::ErrorFromErrno(errno);
  int fd = InheritedLock(here);
  if (fd >= 0) {
    lockFd = fd;
    return kOk;
  }
  // Above the standard handles, as every file of ours (file.cpp).
  fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return internal::ErrorFromErrno(errno);
  if (fd < 5) {
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 5);
    close(fd);
    if (moved < 0) return internal::ErrorFromErrno(errno);
    fd = moved;
  }
  for (int attempt = 0; flock(fd, LOCK_EX | LOCK_NB) != 0; ++attempt) {
    if (errno == EINTR) continue;
    int error = errno;
    if (error == EWOULDBLOCK) {
      // A holder that ended between our try and our look at the table has
      // left the lock free: try again rather than refuse for nobody.
      std::string who = Holder(here);
      if (who.empty() && attempt < 3) continue;
      if (holder != nullptr) *holder = who.empty() ? "another program" : who;
    }
    close(fd);
    return error == EWOULDBLOCK ? kLockViolation : internal::ErrorFromErrno(error);
  }
  lockFd = fd;
  return kOk;
}

bool HoldsRunLock() { return lockFd >= 0; }

}  // namespace dos
