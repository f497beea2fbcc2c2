// Files read and written through a shared memory mapping.  A program that
// moves small pieces of one file back and forth at random (the record
// store's index pages) pays a system call for every piece through pread and
// pwrite; copying to and from a shared mapping of the same file costs a
// fraction of that and leaves the same bytes in the same file, seen at once
// by every other handle and process on this host and flushed by fsync as
// any write is.
//
// Only the part of the file that exists is served this way.  A write that
// makes the file longer still goes to the host, so that a full disk is a
// short write as it always was; the mapping then takes in the new bytes
// (its address range is reserved well past the end, so that usually costs
// nothing).  A write through a mapping into a part of the file that has no
// disk blocks yet (a hole) would only find a full disk when the page is
// stored, as a signal in the middle of a copy: the blocks of the whole
// file are allocated when it is mapped (which changes no byte), and a file
// where that cannot be done is not mapped.  Whatever cannot be mapped is
// read and written as before.
//
// A signal still ends a copy when the file was cut short by another program
// or the disk failed under the mapping.  That ends the program as an
// unchecked failure of a file operation does (the run-time error line),
// at once and without writing anything more, as a kill would: the stores'
// recovery deals with what was left.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

#include "dos/dos.h"
#include "dos/internal.h"

namespace dos::internal {

namespace {

bool refused = false;  // tests: no file is mapped

// Address range a mapping reserves at least: growth by the rows of a large
// store stays inside it.
constexpr size_t kLeastReserve = size_t{64} << 20;

size_t PageRounded(size_t n) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return (n + page - 1) / page * page;
}

// The copy under way, for the fault handler: the mapping, and whether it
// was a write.
const Mapping* volatile copying = nullptr;
volatile bool copyingWrite = false;
// The mapping the program last read in place, while it is mapped.
const Mapping* volatile viewed = nullptr;

bool Inside(const Mapping* m, const char* at) {
  return m != nullptr && at >= m->base && at < m->base + m->reserved;
}
struct sigaction previousAction;

void EndOnFault(int signalNumber, siginfo_t* info, void*) {
  const Mapping* m = copying;
  const char* at = static_cast<const char*>(info->si_addr);
  if (!Inside(m, at) && Inside(viewed, at)) {
    m = viewed;
    copyingWrite = false;
  }
  if (!Inside(m, at)) {
    // Not ours: whatever was there before deals with it (by default the
    // program ends as it would have), when the access faults again or,
    // for a signal sent by someone, now.
    sigaction(signalNumber, &previousAction, nullptr);
    if (info->si_code <= 0) raise(signalNumber);
    return;
  }
  copying = nullptr;
  viewed = nullptr;
  // The fault came from the copy itself, which holds no lock and leaves
  // no allocation half made: the heap and the console's buffers are in a
  // sound state and may be used for the report.  So does a read of a
  // mapping in place: the program reads its records between the engine's
  // calls, never inside the heap's or the console's code.
  const std::string name = m->name.empty() ? std::string("the file") : m->name;
  WriteFailureLine("Runtime error " + std::to_string(kGeneralFailure) + " at " +
                   (copyingWrite ? "write" : "read") + " " + name + ".");
  WriteFailureLine(name + " was cut short by another program, or the disk reported an error "
                   "on it: check the disk and the file system (the kernel log shows the cause) "
                   "and that nothing else changes the BBS's files, then run the program again.");
  PutConsoleBack();
  _exit(kGeneralFailure);
}

void CatchFaults() {
  static bool caught = false;
  if (caught) return;
  caught = true;
  struct sigaction action = {};
  action.sa_sigaction = EndOnFault;
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &previousAction);
}

// Whether the file may have parts without disk blocks.  Asked first
// because allocating stamps the file as written even when there was
// nothing to allocate.
bool HasHoles(int fd, int64_t size) {
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_blocks * 512 < size) return true;
  const off_t hole = lseek(fd, 0, SEEK_HOLE);
  return hole < 0 || hole < size;
}

}  // namespace

bool MapHost(int fd, int access, int64_t size, const std::string& name, Mapping* m) {
  if (refused || size < 0) return false;
  const bool writable = access != O_RDONLY;
  if (access == O_WRONLY) return false;  // a mapping is read as well
  if (writable && size > 0 && HasHoles(fd, size)) {
    // Blocks for every hole, so that no write through the mapping meets a
    // full disk; the bytes stay as they are.
    int rc;
    do {
      rc = fallocate(fd, 0, 0, static_cast<off_t>(size));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return false;
  }
  const size_t want = static_cast<size_t>(size);
  const size_t reserve = PageRounded(want * 2 > kLeastReserve ? want * 2 : kLeastReserve);
  void* base = mmap(nullptr, reserve, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED,
                    fd, 0);
  if (base == MAP_FAILED) return false;
  CatchFaults();
  m->base = static_cast<char*>(base);
  m->reserved = reserve;
  m->size = size;
  m->writable = writable;
  m->name = name;
  return true;
}

void UnmapHost(Mapping* m, int fd) {
  if (m->base == nullptr) return;
  if (viewed == m) viewed = nullptr;
  // The host stamps a file's time of last write when a page written
  // through a mapping is first changed, not at every write as pwrite
  // does: the file gets the time of its last write here.
  if (m->written && fd >= 0) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    futimens(fd, times);
  }
  munmap(m->base, m->reserved);
  m->base = nullptr;
  m->reserved = 0;
  m->size = 0;
  m->written = false;
}

void MappingGrew(Mapping* m, int64_t start, int64_t end) {
  // Only bytes that join the mapped part without a gap: a gap may be a
  // hole, which the host's calls are left to serve.
  if (m->base == nullptr || start > m->size || end <= m->size) return;
  if (static_cast<uint64_t>(end) > m->reserved) {
    const size_t reserve = PageRounded(static_cast<size_t>(end) * 2);
    void* moved = mremap(m->base, m->reserved, reserve, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) {
      m->size = static_cast<int64_t>(m->reserved);
      return;
    }
    m->base = static_cast<char*>(moved);
    m->reserved = reserve;
  }
  m->size = end;
}

void CopyFromMapping(const Mapping& m, int64_t offset, void* out, size_t count) {
  copyingWrite = false;
  copying = &m;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(out, m.base + offset, count);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  copying = nullptr;
}

void ViewMapping(const Mapping& m) {
  CatchFaults();
  viewed = &m;
}

void CopyToMapping(Mapping& m, int64_t offset, const void* in, size_t count) {
  copyingWrite = true;
  m.written = true;
  copying = &m;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(m.base + offset, in, count);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  copying = nullptr;
}

}  // namespace dos::internal

namespace dos {

void SetMappingRefused(bool refuse) { internal::refused = refuse; }

}  // namespace dos
