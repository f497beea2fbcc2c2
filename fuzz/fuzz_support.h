// What the fuzz targets share: a quiet console, a work directory that
// every input starts afresh in, the cut of one input into several files,
// and a way to run program steps that end the program on bad input (a
// run-time error report, LEGACY.ERR) and come back from them.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <setjmp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "dos/dos.h"

namespace fuzzsupport {

using Bytes = std::vector<uint8_t>;

// The programs write through the console; fuzzing needs none of it.
inline void QuietConsole() {
  static bool done = false;
  if (done) return;
  done = true;
  std::fflush(stdout);
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  dos::SetConsoleTerminal(false);
}

// Removes everything below dir (not dir itself).  The kind of each entry
// comes with its name (tmpfs and the usual disk file systems give it), so
// only a directory, or an entry of unknown kind, costs a look of its own.
inline void EmptyDirectory(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> files, dirs;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool isDir = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      isDir = lstat((dir + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    (isDir ? dirs : files).push_back(name);
  }
  int fd = dirfd(d);
  for (const std::string& name : files) unlinkat(fd, name.c_str(), 0);
  closedir(d);
  for (const std::string& name : dirs) {
    std::string path = dir + "/" + name;
    chmod(path.c_str(), 0700);
    EmptyDirectory(path);
    rmdir(path.c_str());
  }
}

// A fresh directory of the process's own (in memory where the host has
// /dev/shm), made the current directory; emptied for every input.
inline const std::string& WorkDirectory() {
  static std::string dir;
  if (dir.empty()) {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : nullptr;
    if (base == nullptr) base = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    std::string pattern = std::string(base) + "/vlm-fuzz-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) std::abort();
    dir = name.data();
    // Gone again however the fuzzer ends.
    static std::string removeAtExit;
    removeAtExit = dir;
    std::atexit([] {
      EmptyDirectory(removeAtExit);
      rmdir(removeAtExit.c_str());
    });
  }
  if (chdir(dir.c_str()) != 0) std::abort();
  return dir;
}

inline void FreshWorkDirectory() { EmptyDirectory(WorkDirectory()); }

inline void WriteFile(const std::string& name, const uint8_t* data, size_t size) {
  int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  close(fd);
}

inline void WriteFile(const std::string& name, const Bytes& bytes) {
  WriteFile(name, bytes.data(), bytes.size());
}

// An input cut into `count` parts: each part but the last is preceded by its
// length (16 bits, little-endian, cut to what is left); the last part is the
// rest.  The seed builder writes inputs in this form.
inline std::vector<Bytes> Split(const uint8_t* data, size_t size, size_t count) {
  std::vector<Bytes> parts;
  size_t at = 0;
  for (size_t i = 0; i + 1 < count; ++i) {
    size_t length = 0;
    if (at + 2 <= size) {
      length = static_cast<size_t>(data[at]) | static_cast<size_t>(data[at + 1]) << 8;
      at += 2;
    } else {
      at = size;
    }
    if (length > size - at) length = size - at;
    parts.emplace_back(data + at, data + at + length);
    at += length;
  }
  parts.emplace_back(data + at, data + size);
  return parts;
}

// Gives back every byte of the memory budget, so that what a step left
// taken does not starve the next input.
inline void ResetMemoryBudget() {
  dos::ReturnMemory(SIZE_MAX);
  dos::SetMemoryBudget(dos::kInitialMemory);
}

// The file descriptors open right now.
inline std::set<int> OpenDescriptors() {
  std::set<int> fds;
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return fds;
  int own = dirfd(d);
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    int fd = std::atoi(e->d_name);
    if (fd != own) fds.insert(fd);
  }
  closedir(d);
  return fds;
}

// Ends the run as a finding when an input left a file open.  A file left
// open is a fault of its own (a program working through many files runs
// out of descriptors), and here it would pile up over millions of inputs:
// the process runs out of descriptors, and every deleted file still open
// keeps an entry in the work directory that each later listing of it walks
// past.  The kernel hands out the lowest free descriptor, so a file left
// open shows as a higher lowest free one than after the first input: two
// system calls per input instead of a listing of /proc/self/fd.
inline void ExpectNoFileLeftOpen() {
  static int lowestFree = -1;
  int probe = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  if (probe < 0) {
    std::fprintf(stderr, "fuzz: no free file descriptor left: an input left files open\n");
    std::abort();
  }
  close(probe);
  if (lowestFree >= 0 && probe > lowestFree) {
    // The sanitizers' symbolizer, started the first time the fuzzer names
    // a function it has newly reached, keeps pipes to it open: only files
    // and directories are the programs'.
    for (int fd = lowestFree; fd < probe; ++fd) {
      char link[64], target[4096];
      std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
      ssize_t n = readlink(link, target, sizeof target - 1);
      target[n < 0 ? 0 : n] = '\0';
      if (target[0] == '/') {
        std::fprintf(stderr, "fuzz: the input left file descriptor %d open (%s)\n", fd, target);
        std::abort();
      }
    }
  }
  lowestFree = probe;
}

// Program steps end the program with std::exit when they meet a file they
// cannot use; that is their designed stop, not a fault.  A target linked
// with -Wl,--wrap=exit runs such a step through RunStep and gets the exit
// code back.  The files a step that stopped left open are closed again
// (`before`: the descriptors open before the input's first step, taken
// once an input); a step that returned has closed its own, or
// ExpectNoFileLeftOpen reports it.
extern jmp_buf stepExit;
extern bool inStep;
extern int stepExitCode;

template <typename Step>
int RunStep(const std::set<int>& before, Step step) {
  stepExitCode = 0;
  inStep = true;
  if (setjmp(stepExit) == 0) {
    step();
  }
  inStep = false;
  if (stepExitCode != 0) {
    for (int fd : OpenDescriptors()) {
      if (before.count(fd) == 0) dos::Close(fd);
    }
  }
  return stepExitCode;
}

}  // namespace fuzzsupport

// Defines the exit catcher; include once, in a target linked with
// -Wl,--wrap=exit.
#define VLM_FUZZ_CATCH_EXIT                                       \
  namespace fuzzsupport {                                         \
  jmp_buf stepExit;                                               \
  bool inStep = false;                                            \
  int stepExitCode = 0;                                           \
  }                                                               \
  extern "C" void __real_exit(int code);                          \
  extern "C" void __wrap_exit(int code) {                         \
    if (fuzzsupport::inStep) {                                    \
      fuzzsupport::inStep = false;                                \
      fuzzsupport::stepExitCode = code == 0 ? 256 : code;         \
      longjmp(fuzzsupport::stepExit, 1);                          \
    }                                                             \
    __real_exit(code);                                            \
  }
