// Files read and written through a memory mapping: the same bytes in the
// same file as through the host's calls, for this handle, other handles and
// other programs, however the file grows or is cut; a file that cannot be
// mapped works as before; a mapping that faults ends the program with the
// run-time error line.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/dos.h"
#include "dos/test_helpers.h"

namespace dos {
namespace {

std::string Pattern(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('A' + (i * 7 + seed) % 26);
  return s;
}

// What a handle reads from the start, up to `most` bytes.
std::string ReadAll(int h, size_t most) {
  std::string out(most, '\0');
  size_t got = 0;
  EXPECT_EQ(Seek(h, 0, 0, nullptr), kOk);
  EXPECT_EQ(Read(h, out.data(), most, &got), kOk);
  out.resize(got);
  return out;
}

struct Mode {
  bool mapped;       // false: the host refuses every mapping
  bool writeBehind;  // writes gathered between BeginWriteBehind and its end
};

class MappingTest : public testing::DosTest, public ::testing::WithParamInterface<Mode> {
 protected:
  void TearDown() override {
    SetMappingRefused(false);
    testing::DosTest::TearDown();
  }
};

// Each step writes pieces through the first handle, one after the other
// (no bytes: the file is cut there), then every handle and the file are
// looked at; the file as the test expects it is kept beside.
TEST_P(MappingTest, EveryHandleAndTheFileSeeEveryWrite) {
  const Mode mode = GetParam();
  SetMappingRefused(!mode.mapped);
  std::string expected = Pattern(10000, 0);
  Put("F.DAT", expected);
  int a = -1, b = -1;
  ASSERT_EQ(Open("F.DAT", 2, &a), kOk);
  ASSERT_EQ(Open("F.DAT", 2, &b), kOk);
  EXPECT_EQ(MapFile(a, "F.DAT") == kOk, mode.mapped);
  EXPECT_EQ(MapFile(b, "F.DAT") == kOk, mode.mapped);
  if (mode.writeBehind) BeginWriteBehind();
  struct Piece {
    int64_t offset;
    std::string bytes;
  };
  struct Step {
    const char* what;
    std::vector<Piece> pieces;
  };
  const std::vector<Step> steps = {
      {"at the start", {{0, "head"}}},
      {"in the middle", {{5000, Pattern(300, 1)}}},
      // Gathered with write-behind, partly inside the mapped part: the
      // write after it must not be overwritten when the gathered bytes go.
      {"over the end, then inside that", {{9990, Pattern(20, 2)}, {9992, "in"}}},
      {"right after the end", {{10010, Pattern(4000, 3)}}},
      {"after the end again, then before it", {{14010, Pattern(6000, 4)}, {200, "before"}}},
      {"in the part grown", {{12000, "grown"}}},
      {"in the part grown after that", {{19000, Pattern(10, 5)}}},
      {"the file cut short", {{4000, ""}}},
      {"in what is left", {{100, "left"}}},
      {"at the end after the cut", {{4000, Pattern(50, 6)}}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    for (const Piece& piece : step.pieces) {
      size_t wrote = 0;
      ASSERT_EQ(Seek(a, piece.offset, 0, nullptr), kOk);
      ASSERT_EQ(Write(a, piece.bytes.data(), piece.bytes.size(), &wrote), kOk);
      EXPECT_EQ(wrote, piece.bytes.size());
      const size_t at = static_cast<size_t>(piece.offset);
      if (piece.bytes.empty()) {
        expected.resize(at);
        continue;
      }
      if (expected.size() < at + piece.bytes.size()) expected.resize(at + piece.bytes.size());
      expected.replace(at, piece.bytes.size(), piece.bytes);
    }
    // The other handle read everything before the step: a read of it
    // past the file's new end must come back short.
    EXPECT_EQ(ReadAll(b, 30000), expected);
    EXPECT_EQ(ReadAll(a, 30000), expected);
    if (!mode.writeBehind) {
      EXPECT_EQ(Get("F.DAT"), expected);
    }
  }
  if (mode.writeBehind) {
    EXPECT_EQ(EndWriteBehind(), kOk);
  }
  EXPECT_EQ(Close(a), kOk);
  EXPECT_EQ(Close(b), kOk);
  EXPECT_EQ(Get("F.DAT"), expected);
  ASSERT_EQ(Open("F.DAT", 0, &a), kOk);
  EXPECT_EQ(ReadAll(a, 30000), expected);
  EXPECT_EQ(Close(a), kOk);
}

INSTANTIATE_TEST_SUITE_P(Modes, MappingTest,
                         ::testing::Values(Mode{true, false}, Mode{false, false},
                                           Mode{true, true}, Mode{false, true}),
                         [](const ::testing::TestParamInfo<Mode>& info) {
                           return std::string(info.param.mapped ? "Mapped" : "Refused") +
                                  (info.param.writeBehind ? "WriteBehind" : "");
                         });

using MapFileTest = testing::DosTest;

// What another program writes with the host's calls is what a mapped
// handle reads, and the other way round, without anything in between.
TEST_F(MapFileTest, OtherProgramsSeeTheSameFile) {
  Put("F.DAT", Pattern(8192, 0));
  int h = -1;
  ASSERT_EQ(Open("F.DAT", 2, &h), kOk);
  ASSERT_EQ(MapFile(h, "F.DAT"), kOk);
  int other = open(At("F.DAT").c_str(), O_RDWR);
  ASSERT_GE(other, 0);
  ASSERT_EQ(pwrite(other, "outside", 7, 3000), 7);
  char in[7];
  size_t got = 0;
  ASSERT_EQ(Seek(h, 3000, 0, nullptr), kOk);
  ASSERT_EQ(Read(h, in, 7, &got), kOk);
  EXPECT_EQ(std::string(in, got), "outside");
  size_t wrote = 0;
  ASSERT_EQ(Seek(h, 6000, 0, nullptr), kOk);
  ASSERT_EQ(Write(h, "inside", 6, &wrote), kOk);
  char back[6];
  ASSERT_EQ(pread(other, back, 6, 6000), 6);
  EXPECT_EQ(std::string(back, 6), "inside");
  close(other);
  EXPECT_EQ(Close(h), kOk);
}

// A duplicate shares the handle's position, wherever mapping the file left
// the descriptor; the handle itself goes on without its mapping.
TEST_F(MapFileTest, ADuplicateGoesOnWhereTheHandleIs) {
  const std::string bytes = Pattern(8192, 0);
  Put("F.DAT", bytes);
  int h = -1, d = -1;
  ASSERT_EQ(Open("F.DAT", 2, &h), kOk);
  ASSERT_EQ(MapFile(h, "F.DAT"), kOk);
  ASSERT_EQ(Duplicate(h, &d), kOk);
  char in[10];
  size_t n = 0;
  ASSERT_EQ(Read(d, in, sizeof in, &n), kOk);
  EXPECT_EQ(std::string(in, n), bytes.substr(0, 10));
  ASSERT_EQ(Read(h, in, sizeof in, &n), kOk);
  EXPECT_EQ(std::string(in, n), bytes.substr(10, 10));
  EXPECT_EQ(Close(d), kOk);
  EXPECT_EQ(Close(h), kOk);
}

// The program makes a mapped file anew (a create empties it): a read
// through the mapped handle finds the file's end, as it would without.
TEST_F(MapFileTest, AFileMadeAnewUnderAMappedHandleIsEmptyToIt) {
  Put("F.DAT", Pattern(3 * 4096, 0));
  int h = -1, made = -1;
  ASSERT_EQ(Open("F.DAT", 2, &h), kOk);
  ASSERT_EQ(MapFile(h, "F.DAT"), kOk);
  ASSERT_EQ(Create("F.DAT", &made), kOk);
  char in[10];
  size_t n = 99;
  ASSERT_EQ(Seek(h, 5000, 0, nullptr), kOk);
  EXPECT_EQ(Read(h, in, sizeof in, &n), kOk);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(Close(made), kOk);
  EXPECT_EQ(Close(h), kOk);
}

// Bytes read in place are the file's bytes as they are: written through
// the handle, by another program, or gathered and not yet sent; a range
// that is not all in the mapped part, or a handle without a mapping, gives
// nothing to read in place.
TEST_F(MapFileTest, BytesReadInPlaceAreTheFilesAsTheyAre) {
  const std::string bytes = Pattern(8192, 0);
  Put("F.DAT", bytes);
  int h = -1;
  ASSERT_EQ(Open("F.DAT", 2, &h), kOk);
  EXPECT_EQ(MappedBytes(h, 0, 10), nullptr) << "not mapped yet";
  ASSERT_EQ(MapFile(h, "F.DAT"), kOk);
  const uint8_t* p = MappedBytes(h, 100, 50);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 50), bytes.substr(100, 50));
  size_t wrote = 0;
  ASSERT_EQ(Seek(h, 120, 0, nullptr), kOk);
  ASSERT_EQ(Write(h, "inside", 6, &wrote), kOk);
  int other = open(At("F.DAT").c_str(), O_RDWR);
  ASSERT_GE(other, 0);
  ASSERT_EQ(pwrite(other, "outside", 7, 140), 7);
  close(other);
  p = MappedBytes(h, 100, 50);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p) + 20, 27),
            "inside" + bytes.substr(126, 14) + "outside");
  EXPECT_EQ(MappedBytes(h, 8000, 193), nullptr) << "past the end";
  EXPECT_NE(MappedBytes(h, 8000, 192), nullptr);
  // Appended and gathered: sent first, then in the mapping.
  BeginWriteBehind();
  ASSERT_EQ(Seek(h, 8192, 0, nullptr), kOk);
  ASSERT_EQ(Write(h, "tail", 4, &wrote), kOk);
  p = MappedBytes(h, 8190, 6);
  EXPECT_EQ(EndWriteBehind(), kOk);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 6), bytes.substr(8190) + "tail");
  EXPECT_EQ(Close(h), kOk);
  SetMappingRefused(true);
  ASSERT_EQ(Open("F.DAT", 0, &h), kOk);
  EXPECT_NE(MapFile(h, "F.DAT"), kOk);
  EXPECT_EQ(MappedBytes(h, 0, 10), nullptr);
  EXPECT_EQ(Close(h), kOk);
  SetMappingRefused(false);
}

// A handle opened for reading is mapped for reading and still refuses
// writes; one opened for writing only is not mapped and writes as ever.
TEST_F(MapFileTest, AccessModesStayAsOpened) {
  Put("F.DAT", Pattern(5000, 0));
  int r = -1, w = -1;
  ASSERT_EQ(Open("F.DAT", 0, &r), kOk);
  ASSERT_EQ(Open("F.DAT", 1, &w), kOk);
  EXPECT_EQ(MapFile(r, "F.DAT"), kOk);
  EXPECT_NE(MapFile(w, "F.DAT"), kOk);
  size_t n = 0;
  EXPECT_EQ(Write(r, "x", 1, &n), kAccessDenied);
  ASSERT_EQ(Seek(w, 10, 0, nullptr), kOk);
  ASSERT_EQ(Write(w, "written", 7, &n), kOk);
  EXPECT_EQ(n, 7u);
  char in[7];
  ASSERT_EQ(Seek(r, 10, 0, nullptr), kOk);
  ASSERT_EQ(Read(r, in, 7, &n), kOk);
  EXPECT_EQ(std::string(in, n), "written");
  EXPECT_EQ(Read(w, in, 1, &n), kAccessDenied);
  EXPECT_EQ(Close(r), kOk);
  EXPECT_EQ(Close(w), kOk);
}

// A file with holes gets its blocks when it is mapped, so that no write
// through the mapping finds a full disk later; its bytes stay zero.
TEST_F(MapFileTest, HolesAreFilledWithoutChangingBytes) {
  constexpr off_t kSize = 256 * 1024;
  int fd = open(At("SPARSE.DAT").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, kSize), 0);
  close(fd);
  struct stat st;
  ASSERT_EQ(stat(At("SPARSE.DAT").c_str(), &st), 0);
  if (st.st_blocks * 512 >= kSize) GTEST_SKIP() << "the file system keeps no holes";
  int h = -1;
  ASSERT_EQ(Open("SPARSE.DAT", 2, &h), kOk);
  if (MapFile(h, "SPARSE.DAT") != kOk) GTEST_SKIP() << "the file system cannot map or allocate";
  ASSERT_EQ(stat(At("SPARSE.DAT").c_str(), &st), 0);
  EXPECT_GE(st.st_blocks * 512, kSize);
  EXPECT_EQ(st.st_size, kSize);
  size_t n = 0;
  ASSERT_EQ(Seek(h, 100000, 0, nullptr), kOk);
  ASSERT_EQ(Write(h, "x", 1, &n), kOk);
  EXPECT_EQ(Close(h), kOk);
  std::string expected(kSize, '\0');
  expected[100000] = 'x';
  EXPECT_EQ(Get("SPARSE.DAT"), expected);
}

// The file's time of last write is that of its last write, as with the
// host's calls, and a file only read keeps its time.
TEST_F(MapFileTest, TheTimeOfLastWriteStaysTrue) {
  auto modified = [&](const std::string& name) {
    struct stat st;
    EXPECT_EQ(stat(At(name).c_str(), &st), 0);
    return static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec * 1e-9;
  };
  auto now = [] {
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
  };
  Put("READ.DAT", Pattern(8192, 0));
  Put("WRITTEN.DAT", Pattern(8192, 0));
  const double made = modified("READ.DAT");
  usleep(100000);
  int r = -1, w = -1;
  ASSERT_EQ(Open("READ.DAT", 2, &r), kOk);
  ASSERT_EQ(Open("WRITTEN.DAT", 2, &w), kOk);
  ASSERT_EQ(MapFile(r, "READ.DAT"), kOk);
  ASSERT_EQ(MapFile(w, "WRITTEN.DAT"), kOk);
  char in[16];
  size_t n = 0;
  ASSERT_EQ(Read(r, in, sizeof in, &n), kOk);
  // Twice into the same page, well apart.
  ASSERT_EQ(Write(w, "first", 5, &n), kOk);
  usleep(300000);
  const double last = now();
  ASSERT_EQ(Write(w, "second", 6, &n), kOk);
  EXPECT_EQ(Close(r), kOk);
  EXPECT_EQ(Close(w), kOk);
  EXPECT_EQ(modified("READ.DAT"), made);
  EXPECT_GT(modified("WRITTEN.DAT"), last - 0.1);
}

// A write that makes a mapped file longer meets a full disk as before:
// a short write; what did reach the file is served by the mapping after.
TEST_F(MapFileTest, FullDiskWhileGrowingIsAShortWrite) {
  Put("F.DAT", Pattern(8192, 0));
  int h = -1;
  ASSERT_EQ(Open("F.DAT", 2, &h), kOk);
  ASSERT_EQ(MapFile(h, "F.DAT"), kOk);
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 10000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string more = Pattern(4096, 1);
  size_t wrote = 0;
  ASSERT_EQ(Seek(h, 8192, 0, nullptr), kOk);
  int rc = Write(h, more.data(), more.size(), &wrote);
  size_t inside = 0;
  ASSERT_EQ(Seek(h, 9990, 0, nullptr), kOk);
  int rcInside = Write(h, "0123456789", 10, &inside);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(rc, kOk);
  EXPECT_EQ(wrote, 10000u - 8192u);
  EXPECT_EQ(rcInside, kOk);
  EXPECT_EQ(inside, 10u);
  EXPECT_EQ(Close(h), kOk);
  std::string expected = Pattern(8192, 0) + more.substr(0, 10000 - 8192);
  expected.replace(9990, 10, "0123456789");
  EXPECT_EQ(Get("F.DAT"), expected);
}

// A file cut short by another program under a mapping: the program ends
// with the run-time error line and code 31, whatever it was doing.
struct Fault {
  const char* what;
  bool grow;      // the file grew through the handle before it was cut
  bool write;     // the access that meets the cut
  int64_t offset;
  const char* line;
  bool inPlace = false;  // a read of bytes in place (taken before the cut)
};

class MappingFaultTest : public testing::DosTest, public ::testing::WithParamInterface<Fault> {};

TEST_P(MappingFaultTest, EndsWithTheRunTimeErrorLine) {
  const Fault& f = GetParam();
  Put("CUT.DAT", Pattern(3 * 4096, 0));
  auto run = [&] {
    SetConsoleTerminal(false);
    int h = -1;
    if (Open("CUT.DAT", 2, &h) != kOk || MapFile(h, "CUT.DAT") != kOk) _exit(90);
    size_t n = 0;
    std::string bytes = Pattern(3 * 4096, 1);
    if (f.grow && (Seek(h, 3 * 4096, 0, nullptr) != kOk ||
                   Write(h, bytes.data(), bytes.size(), &n) != kOk || n != bytes.size())) {
      _exit(91);
    }
    const uint8_t* view = f.inPlace ? MappedBytes(h, f.offset, 16) : nullptr;
    if (f.inPlace && view == nullptr) _exit(93);
    if (truncate(At("CUT.DAT").c_str(), 0) != 0) _exit(92);
    char buffer[16] = {};
    Seek(h, f.offset, 0, nullptr);
    if (f.inPlace) {
      std::memcpy(buffer, view, sizeof buffer);
    } else if (f.write) {
      Write(h, buffer, sizeof buffer, &n);
    } else {
      Read(h, buffer, sizeof buffer, &n);
    }
    _exit(0);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(31), f.line);
}

// A fault that is not a mapping's is none of the mappings' business.
TEST_F(MapFileTest, OtherBusErrorsEndTheProgramAsBefore) {
  Put("F.DAT", Pattern(4096, 0));
  auto run = [&] {
    int h = -1;
    if (Open("F.DAT", 2, &h) != kOk || MapFile(h, "F.DAT") != kOk) _exit(90);
    raise(SIGBUS);
    _exit(0);
  };
  // Killed by the signal, or (under a sanitizer) ended by its handler:
  // never the mappings' report, never carried on.
  auto endedAsBefore = [](int status) {
    if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGBUS;
    return WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 31;
  };
  EXPECT_EXIT(run(), endedAsBefore, "");
}

INSTANTIATE_TEST_SUITE_P(
    Accesses, MappingFaultTest,
    ::testing::Values(
        Fault{"read", false, false, 5000, "Runtime error 31 at read CUT\\.DAT\\.\n.*cut short"},
        Fault{"write", false, true, 100, "Runtime error 31 at write CUT\\.DAT\\."},
        Fault{"readGrown", true, false, 4 * 4096 + 10, "Runtime error 31 at read CUT\\.DAT\\."},
        Fault{"readInPlace", false, false, 5000, "Runtime error 31 at read CUT\\.DAT\\.", true}),
    [](const ::testing::TestParamInfo<Fault>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace dos
