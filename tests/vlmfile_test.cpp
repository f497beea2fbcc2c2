// VLMFILE as the sysop runs it: the real binary in a temporary BBS
// directory with a NEWIN store made by the store library, the files it
// leaves compared byte for byte with what the formats fix.
//
// Every run maps drive C to <tmp>/c and drive D to <tmp>/d; the BBS
// directory is C:\BBS.
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <optional>
#include <tuple>

#include <gtest/gtest.h>

#include "tests/support/e2e.h"
#include "tests/support/newin_fixture.h"
#include "tests/support/newin_store.h"
#include "tests/support/section_fixture.h"
#include "tests/support/store_sound.h"

namespace testsupport {
namespace {

constexpr size_t kRecord = 162;
constexpr char kTitle[] =
    "VLMFILE   -  A File Area Maintenance Utility  -   Version 6.1 as of 02/10/90.";
constexpr char kSavedLine[] = "The old file has been saved as NEWIN.BAK in this directory.";

struct Bbs {
  TempDir tmp;
  std::string c = tmp / "c";
  std::string d = tmp / "d";
  std::string dir = c + "/BBS";

  Bbs() {
    mkdir(c.c_str(), 0777);
    mkdir(d.c_str(), 0777);
    mkdir(dir.c_str(), 0777);
  }
  std::string operator/(const std::string& name) const { return dir + "/" + name; }
  void MakeDir(const std::string& path) const { mkdir(path.c_str(), 0777); }
  void Touch(const std::string& path) const { WriteText(path, "contents of " + path); }
  RunResult Run() const {
    return RunProgram("VLMFILE", {}, dir, {{"VLM_DRIVE_C", c}, {"VLM_DRIVE_D", d}});
  }
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The expected lines appear as whole lines of the output, in this order.
::testing::AssertionResult HasLinesInOrder(const std::string& output,
                                           const std::vector<std::string>& expected) {
  const std::vector<std::string> lines = Lines(output);
  auto at = lines.begin();
  for (const std::string& line : expected) {
    at = std::find(at, lines.end(), line);
    if (at == lines.end()) {
      return ::testing::AssertionFailure() << "no line \"" << line << "\" (in order) in:\n"
                                           << output;
    }
    ++at;
  }
  return ::testing::AssertionSuccess();
}

// A description as the converter leaves one.
NewinFields Described(const std::string& file, const std::string& area, uint8_t state = 3) {
  NewinFields f;
  f.fileName = file;
  f.areaName = area;
  f.fileState = state;
  return f;
}

using Stamp = std::array<uint8_t, 6>;  // second, minute, hour, day, month, year - 1900

Stamp StampNow() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return {static_cast<uint8_t>(tm.tm_sec), static_cast<uint8_t>(tm.tm_min),
          static_cast<uint8_t>(tm.tm_hour), static_cast<uint8_t>(tm.tm_mday),
          static_cast<uint8_t>(tm.tm_mon + 1), static_cast<uint8_t>(tm.tm_year)};
}

// Stamps compared from the year down to the second.
bool StampNotAfter(const Stamp& a, const Stamp& b) {
  for (int i = 5; i >= 0; --i) {
    if (a[i] != b[i]) return a[i] < b[i];
  }
  return true;
}

// A description that VLMFILE makes for a file that has none.
Bytes NewDescription(const std::string& file, const std::string& area, uint8_t state,
                     const Stamp& stamp) {
  NewinFields f;
  f.storeLink = 0;
  std::copy(stamp.begin(), stamp.end(), f.stamp);
  f.fileState = state;
  f.fileName = file;
  f.uploader = "SYSOP";
  f.areaName = area;
  f.description = "Description not available";
  f.bookkeeping1 = 0;
  f.bookkeeping2 = 0;
  std::fill(std::begin(f.block), std::end(f.block), 0);
  f.filler = 0;
  return NewinRecordBytes(f);
}

Bytes RecordOf(const Bytes& file, size_t number) {
  if (file.size() < (number + 1) * kRecord) return {};
  return Bytes(file.begin() + static_cast<long>(number * kRecord),
               file.begin() + static_cast<long>((number + 1) * kRecord));
}

Bytes WithState(Bytes record, uint8_t state) {
  record[10] = state;
  return record;
}

// The store checker's key texts: the file name field of every live record.
StoreCheckOptions NewinKeys() {
  StoreCheckOptions options;
  options.keyText = [](const Bytes& record, int) -> std::optional<std::string> {
    const size_t length = std::min<size_t>(record[11], 12);
    return std::string(reinterpret_cast<const char*>(record.data()) + 12, length);
  };
  return options;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// One BBS with every kind of area and description the reconciliation
// tells apart.
TEST(VlmfileTest, ReconcilesDescriptionsAndRebuildsTheStore) {
  Bbs bbs;
  WriteBytes(bbs / "SECTION.BB#",
             SectionFile({MessageArea("GENERAL", 1), FileArea("UTILS", 'C', 1),
                          FileArea("GAMES", 'C', -5), FileArea("NEWIN"), FileArea("SYSTEM"),
                          FileArea("DOCS", 'D'), FileArea("EMPTY"), FileArea("LOWER", 'c')}));
  for (const char* d : {"UTILS", "UTILS/SUBDIR", "GAMES", "NEWIN", "SYSTEM", "GENERAL"}) {
    bbs.MakeDir(bbs / d);
  }
  bbs.MakeDir(bbs.d + "/DOCS");
  for (const char* f : {"UTILS/DESCR.ZIP", "UTILS/README", "UTILS/A.ZIP", "UTILS/A-B.ZIP",
                        "UTILS/B.ZIP", "UTILS/\x90TUDE.TXT", "GAMES/DESCR.ZIP",
                        "GAMES/CHESS.ZIP", "NEWIN/UPLOAD.ZIP", "NEWIN/NEWFILE.ZIP",
                        "SYSTEM/CONFIG.TXT", "SYSTEM/EXTRA.TXT", "GENERAL/MSGAREA.TXT"}) {
    bbs.Touch(bbs / f);
  }
  bbs.Touch(bbs.d + "/DOCS/MANUAL.DOC");

  const std::vector<Bytes> old = {
      NewinRecordBytes(Described("DESCR.ZIP", "UTILS")),        // 1 present
      NewinRecordBytes(Described("GONE.ZIP", "UTILS")),         // 2 missing
      NewinRecordBytes(Described("DELETED.ZIP", "UTILS")),      // 3 deleted, missing
      NewinRecordBytes(Described("UPLOAD.ZIP", "UTILS")),       // 4 only in NEWIN
      NewinRecordBytes(Described("MSGAREA.TXT", "GENERAL")),    // 5 area not in table
      NewinRecordBytes(Described("CONFIG.TXT", "SYSTEM")),      // 6 present
      NewinRecordBytes(Described("LOST.TXT", "SYSTEM")),        // 7 missing
      NewinRecordBytes(Described("OLDMISS.ZIP", "UTILS", 0)),   // 8 missing long ago
  };
  MakeNewinStore(bbs.dir, old, {3});
  const Bytes before = ReadBytes(bbs / "NEWIN.DAT");
  ASSERT_EQ(before.size(), 9 * kRecord);

  const Stamp start = StampNow();
  const RunResult run = bbs.Run();
  const Stamp end = StampNow();
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.errors, "");
  EXPECT_TRUE(HasLinesInOrder(
      run.output, {"", kTitle, "", "Creating Files sub-directory C:\\BBS\\EMPTY",
                   "Creating Files sub-directory c:\\LOWER",
                   "Checking for descriptions without files.",
                   "Checking for missing descriptions.", "Writing updated NEWIN.BB# file.",
                   "Indexing the NEWIN file.", kSavedLine}));
  EXPECT_TRUE(Exists(bbs / "EMPTY"));
  EXPECT_TRUE(Exists(bbs.c + "/LOWER"));
  EXPECT_FALSE(Exists(bbs / "OLD.BB#"));

  EXPECT_EQ(ReadText(bbs / "MISSING.FIL"),
            "GONE.ZIP       UTILS\r\n"
            "DELETED.ZIP    UTILS\r\n"
            "MSGAREA.TXT    GENERAL\r\n"
            "LOST.TXT       SYSTEM\r\n");

  // NEWIN.BAK: the data of before the run with the missing ones in state 0.
  Bytes backup = before;
  for (size_t n : {2, 3, 5, 7}) backup[n * kRecord + 10] = 0;
  EXPECT_EQ(ReadBytes(bbs / "NEWIN.BAK"), backup);

  // The rebuilt data file: the old live records renumbered from 1, then the
  // new ones area by area, each area in the four-column order.
  const Bytes after = ReadBytes(bbs / "NEWIN.DAT");
  ASSERT_EQ(after.size(), 17 * kRecord);
  Stamp stamp;
  std::copy(after.begin() + 8 * kRecord + 4, after.begin() + 8 * kRecord + 10, stamp.begin());
  EXPECT_TRUE(StampNotAfter(start, stamp) && StampNotAfter(stamp, end));

  const std::vector<Bytes> expected = {
      old[0],
      WithState(old[1], 0),
      old[3],
      WithState(old[4], 0),
      old[5],
      WithState(old[6], 0),
      old[7],
      NewDescription("A.ZIP", "UTILS", 2, stamp),
      NewDescription("B.ZIP", "UTILS", 2, stamp),
      NewDescription("README.", "UTILS", 2, stamp),
      NewDescription("A-B.ZIP", "UTILS", 2, stamp),
      NewDescription("\x10TUDE.TXT", "UTILS", 2, stamp),
      NewDescription("CHESS.ZIP", "GAMES", 3, stamp),
      NewDescription("DESCR.ZIP", "GAMES", 3, stamp),  // duplicate, taken out again
      NewDescription("NEWFILE.ZIP", "NEWIN", 3, stamp),
      NewDescription("MANUAL.DOC", "DOCS", 3, stamp),
  };
  for (size_t n = 1; n <= expected.size(); ++n) {
    Bytes got = RecordOf(after, n);
    Bytes want = expected[n - 1];
    if (n == 14) {  // deleted: its storeLink chains the free records
      std::fill_n(got.begin(), 4, 0);
    }
    EXPECT_EQ(got, want) << "record " << n;
  }

  const std::string base = bbs / "NEWIN";
  EXPECT_TRUE(StoreIsSound(base, NewinKeys()));
  const DataHeaderImage header = ReadDataHeader(base);
  EXPECT_EQ(header.allocated, 16);
  EXPECT_EQ(header.freeCount, 1);
  EXPECT_EQ(header.firstFree, 14);
  std::vector<KeyEntry> keys = ReadKeyEntries(base, 1);
  EXPECT_EQ(keys.size(), 15u);
  EXPECT_NE(std::find(keys.begin(), keys.end(), KeyEntry{"DESCR.ZIP", 1}), keys.end());
  EXPECT_EQ(std::find(keys.begin(), keys.end(), KeyEntry{"DELETED.ZIP", 3}), keys.end());

  Bytes report = Text("Key DESCR.ZIP\r\nwith the number 1 duplicate!\r\n"
                      "Data record - Dump follows\r\n");
  report.insert(report.end(), expected[13].begin(), expected[13].end());
  EXPECT_EQ(ReadBytes(bbs / "NEWIN.MSG"), report);
}

// The second run replaces the first run's backup, finds nothing new and
// leaves the data as the first run made it.
TEST(VlmfileTest, TwoRunsInARow) {
  Bbs bbs;
  WriteBytes(bbs / "SECTION.BB#", SectionFile({FileArea("UTILS")}));
  bbs.MakeDir(bbs / "UTILS");
  bbs.Touch(bbs / "UTILS/KEEP.ZIP");
  bbs.Touch(bbs / "UTILS/NEW.ZIP");
  MakeNewinStore(bbs.dir, {NewinRecordBytes(Described("KEEP.ZIP", "UTILS"))});
  const Bytes original = ReadBytes(bbs / "NEWIN.DAT");

  const RunResult first = bbs.Run();
  ASSERT_EQ(first.exitCode, 0) << first.output;
  EXPECT_EQ(ReadBytes(bbs / "NEWIN.BAK"), original);
  const Bytes afterFirst = ReadBytes(bbs / "NEWIN.DAT");
  EXPECT_EQ(afterFirst.size(), 3 * kRecord);
  EXPECT_FALSE(Exists(bbs / "MISSING.FIL"));

  const RunResult second = bbs.Run();
  ASSERT_EQ(second.exitCode, 0) << second.output;
  EXPECT_EQ(ReadBytes(bbs / "NEWIN.BAK"), afterFirst);
  EXPECT_EQ(ReadBytes(bbs / "NEWIN.DAT"), afterFirst);
  EXPECT_FALSE(Exists(bbs / "MISSING.FIL"));
  EXPECT_FALSE(Exists(bbs / "NEWIN.MSG"));
  EXPECT_TRUE(StoreIsSound(bbs / "NEWIN", NewinKeys()));
}

// With no area named NEWIN there is no second place to look: a file in the
// root of the BBS drive does not count.
TEST(VlmfileTest, WithoutNewinAreaOnlyTheOwnAreaCounts) {
  Bbs bbs;
  WriteBytes(bbs / "SECTION.BB#", SectionFile({FileArea("UTILS")}));
  bbs.MakeDir(bbs / "UTILS");
  bbs.Touch(bbs.c + "/FILE.ZIP");
  MakeNewinStore(bbs.dir, {NewinRecordBytes(Described("FILE.ZIP", "UTILS"))});

  const RunResult run = bbs.Run();
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(ReadText(bbs / "MISSING.FIL"), "FILE.ZIP       UTILS\r\n");
  EXPECT_EQ(ReadBytes(bbs / "NEWIN.BAK")[kRecord + 10], 0);
}

// An area whose directory can be neither entered nor made (a plain file
// stands in its way) is skipped with a line naming it; the areas after it
// are scanned as usual, and the exit status says the run was not whole.
TEST(VlmfileTest, UnreachableAreaDirectoryIsSkipped) {
  Bbs bbs;
  WriteBytes(bbs / "SECTION.BB#", SectionFile({FileArea("BLOCKED"), FileArea("UTILS")}));
  bbs.Touch(bbs / "BLOCKED");
  bbs.MakeDir(bbs / "UTILS");
  bbs.Touch(bbs / "UTILS/X.ZIP");
  MakeNewinStore(bbs.dir, {});

  const Stamp start = StampNow();
  const RunResult run = bbs.Run();
  ASSERT_EQ(run.exitCode, 1) << run.output;
  EXPECT_TRUE(HasLinesInOrder(
      run.output, {"Checking for missing descriptions.",
                   "Cannot enter or make C:\\BBS\\BLOCKED, area BLOCKED skipped.",
                   "Writing updated NEWIN.BB# file."}));
  const Bytes after = ReadBytes(bbs / "NEWIN.DAT");
  ASSERT_EQ(after.size(), 2 * kRecord);
  Stamp stamp;
  std::copy(after.begin() + kRecord + 4, after.begin() + kRecord + 10, stamp.begin());
  EXPECT_TRUE(StampNotAfter(start, stamp));
  EXPECT_EQ(RecordOf(after, 1), NewDescription("X.ZIP", "UTILS", 3, stamp));
}

// An area of more files than the program lists in memory (8192) comes out
// in the same order as a small one: sorted by padded name, bytes unsigned,
// read in four columns.  Names of digits of several lengths make the
// directory's own order (9 before 10) differ from that one.
TEST(VlmfileTest, AreaLargerThanTheListInMemory) {
  Bbs bbs;
  WriteBytes(bbs / "SECTION.BB#", SectionFile({FileArea("UTILS")}));
  bbs.MakeDir(bbs / "UTILS");
  std::vector<std::pair<std::string, bool>> files;  // name, described
  std::vector<Bytes> old;
  for (int i = 0; i < 3 * 8192 + 7; ++i) {
    const std::string name = std::to_string(i * 7919 % 100000) + (i % 3 == 0 ? ".ZIP" : ".Z");
    WriteText(bbs / ("UTILS/" + name), "");
    // Every tenth file has its description already.
    files.push_back({name, i % 10 == 0});
    if (i % 10 == 0) old.push_back(NewinRecordBytes(Described(name, "UTILS")));
  }
  MakeNewinStore(bbs.dir, old);

  const RunResult run = bbs.Run();
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.errors, "");

  // The order, worked out here: every file of the directory by its name,
  // base padded to 8, a dot, extension padded to 3, sorted as bytes; the
  // four columns read row by row; the described ones left out.
  std::vector<std::tuple<std::string, std::string, bool>> listed;  // padded, plain, described
  for (const auto& [name, described] : files) {
    const size_t dot = name.find('.');
    std::string padded = name.substr(0, dot);
    padded.resize(8, ' ');
    std::string extension = name.substr(dot + 1);
    extension.resize(3, ' ');
    listed.push_back({padded + "." + extension, name, described});
  }
  std::sort(listed.begin(), listed.end());
  const size_t rows = (listed.size() + 3) / 4;
  std::vector<std::string> order;
  for (size_t row = 0; row < rows; ++row) {
    for (size_t column = 0; column < 4; ++column) {
      if (column * rows + row >= listed.size()) continue;
      const auto& [padded, name, described] = listed[column * rows + row];
      if (!described) order.push_back(name);
    }
  }

  const Bytes after = ReadBytes(bbs / "NEWIN.DAT");
  ASSERT_EQ(after.size(), (1 + old.size() + order.size()) * kRecord);
  Stamp stamp;
  const size_t first = 1 + old.size();
  std::copy(after.begin() + static_cast<long>(first * kRecord) + 4,
            after.begin() + static_cast<long>(first * kRecord) + 10, stamp.begin());
  for (size_t n = 0; n < order.size(); ++n) {
    ASSERT_EQ(RecordOf(after, first + n), NewDescription(order[n], "UTILS", 3, stamp))
        << "new description " << n;
  }
  EXPECT_TRUE(StoreIsSound(bbs / "NEWIN", NewinKeys()));
}

// A rebuild that fails is reported with the store's error number and a
// non-zero exit code, without the line that tells of success; NEWIN.DAT is
// left alone.  A directory in the place of the save file makes the rebuild
// fail: the run takes it for the save file of a rebuild that stopped, and
// finishes that one first.
TEST(VlmfileTest, FailedRebuildIsReported) {
  Bbs bbs;
  WriteBytes(bbs / "SECTION.BB#", SectionFile({FileArea("UTILS")}));
  bbs.MakeDir(bbs / "UTILS");
  bbs.Touch(bbs / "UTILS/KEEP.ZIP");
  bbs.MakeDir(bbs / "NEWIN.SAV");
  MakeNewinStore(bbs.dir, {NewinRecordBytes(Described("KEEP.ZIP", "UTILS"))});
  const Bytes original = ReadBytes(bbs / "NEWIN.DAT");

  const RunResult run = bbs.Run();
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_NE(run.output.find("\nIndexing the NEWIN file failed: store error 10140.\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find(kSavedLine), std::string::npos);
  EXPECT_EQ(ReadBytes(bbs / "NEWIN.DAT"), original);
  EXPECT_TRUE(Exists(bbs / "NEWIN.SAV"));
}

// The stops before any work: each leaves the directory as it was.
TEST(VlmfileTest, StopsBeforeTouchingTheData) {
  struct Case {
    const char* what;
    bool section;
    bool marker;
    bool store;
    int exitCode;
    std::string lastLine;
  } cases[] = {
      {"active node", true, true, true, 1,
       "Found the node marker VLMUP001.BB#; if no node is running, it is stale and may be "
       "deleted."},
      {"no area file", false, false, true, 1, "Unable to continue."},
      {"no data file", true, false, false, 2,
       "NEWIN.DAT does not exist: run the program in the BBS directory, and restore the file "
       "from your backup if it was lost."},
  };
  for (const Case& c : cases) {
    Bbs bbs;
    if (c.section) WriteBytes(bbs / "SECTION.BB#", SectionFile({FileArea("UTILS")}));
    if (c.marker) bbs.Touch(bbs / "VLMUP001.BB#");
    if (c.store) MakeNewinStore(bbs.dir, {NewinRecordBytes(Described("KEEP.ZIP", "UTILS"))});
    bbs.MakeDir(bbs / "UTILS");
    const std::vector<std::string> files = ListDir(bbs.dir);

    const RunResult run = bbs.Run();
    EXPECT_EQ(run.exitCode, c.exitCode) << c.what << "\n" << run.output;
    const std::vector<std::string> lines = Lines(run.output);
    ASSERT_FALSE(lines.empty()) << c.what;
    EXPECT_EQ(lines.back(), c.lastLine) << c.what;
    if (c.exitCode == 2) {
      ASSERT_GE(lines.size(), 2u);
      EXPECT_EQ(lines[lines.size() - 2], "Runtime error 2 at open NEWIN.DAT.");
    }
    if (c.marker) {
      EXPECT_EQ(lines.size(), 2u) << c.what << ": the check comes first";
      EXPECT_EQ(lines.front(), "A Velmora node is currently active. Can't run this program.");
    }
    if (!c.section) {
      EXPECT_TRUE(HasLinesInOrder(
          run.output, {kTitle, "", "Section file not found. Run SETUP.EXE to create.",
                       "Unable to continue."}));
    }
    EXPECT_EQ(ListDir(bbs.dir), files) << c.what;
  }
}

// The progress dots: one for every fifth item, the row cleared (a new line
// in plain output) when the shared counter passes the loop's limit: 350
// for the check, 385 for the copy; the area loop goes on with the copy's
// count.
TEST(VlmfileTest, ProgressDotsStartAgainPastTheirLimit) {
  Bbs bbs;
  WriteBytes(bbs / "SECTION.BB#", SectionFile({FileArea("UTILS")}));
  bbs.MakeDir(bbs / "UTILS");
  std::vector<Bytes> records;
  for (int i = 0; i < 400; ++i) {
    records.push_back(NewinRecordBytes(Described("F" + std::to_string(i) + ".ZIP", "UTILS", 0)));
  }
  MakeNewinStore(bbs.dir, records);

  const RunResult run = bbs.Run();
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // Check: 400 items, counter 0-350 (71 dots), then 0-48 (10 dots).  Copy:
  // 401 records, counter 0-385 (78 dots), then 0-14 (3 dots) and a dot for
  // the one area.  The log keeps the row as the screen shows it last: the
  // dots after the restart.
  EXPECT_TRUE(HasLinesInOrder(
      run.output,
      {"Checking for descriptions without files.", std::string(10, '.'),
       "Checking for missing descriptions.", std::string(4, '.'), "",
       "Writing updated NEWIN.BB# file."}));
}

// Runs VLMFILE with its output on a pseudo-terminal; returns what it wrote
// there (the terminal turns each line end into CR LF), nothing when the
// host has no pseudo-terminals to give.
std::optional<std::string> RunOnTerminal(const Bbs& bbs, int* exitCode) {
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    if (chdir(bbs.dir.c_str()) != 0) _exit(126);
    setenv("VLM_DRIVE_C", bbs.c.c_str(), 1);
    setenv("VLM_DRIVE_D", bbs.d.c_str(), 1);
    setenv("TERM", "xterm", 1);
    unsetenv("NO_COLOR");
    const std::string path = ProgramPath("VLMFILE");
    execl(path.c_str(), "VLMFILE", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string output;
  char buffer[4096];
  ssize_t got;
  while ((got = read(master, buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<size_t>(got));
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

// The screen pieces appear in this order in what the run wrote.
::testing::AssertionResult HasPiecesInOrder(const std::string& screen,
                                            const std::vector<std::string>& pieces) {
  size_t at = 0;
  for (const std::string& piece : pieces) {
    const size_t found = screen.find(piece, at);
    if (found == std::string::npos) {
      return ::testing::AssertionFailure()
             << "missing (in order): " << ::testing::PrintToString(piece)
             << "\nscreen: " << ::testing::PrintToString(screen);
    }
    at = found + piece.size();
  }
  return ::testing::AssertionSuccess();
}

const std::string kBright = "\x1b[97m", kYellow = "\x1b[93m", kGreen = "\x1b[32m";

// On a terminal the run draws its screen: cleared, cursor hidden, the
// banner in green, each heading on row 6 (rows 7 and 6 cleared first) in
// bright white, the dots in yellow, the cursor shown again at the end.
TEST(VlmfileTest, DrawsItsScreenOnATerminal) {
  Bbs bbs;
  WriteBytes(bbs / "SECTION.BB#", SectionFile({FileArea("UTILS")}));
  bbs.MakeDir(bbs / "UTILS");
  bbs.Touch(bbs / "UTILS/NEW.ZIP");
  MakeNewinStore(bbs.dir, {});

  int exitCode = -1;
  const std::optional<std::string> run = RunOnTerminal(bbs, &exitCode);
  if (!run) {
    GTEST_SKIP() << "no pseudo-terminal on this host";
  }
  const std::string& screen = *run;
  EXPECT_EQ(exitCode, 0) << screen;
  const std::string clearRows = "\x1b[7;1H\x1b[K\x1b[6;1H\x1b[K";
  EXPECT_TRUE(HasPiecesInOrder(
      screen, {
                  "\x1b[2J",
                  "\x1b[?25l",
                  kGreen + "\r\n" + kTitle + "\r\n\r\n",
                  clearRows + kBright + "Checking for descriptions without files.\r\n" + kYellow,
                  clearRows + kBright + "Checking for missing descriptions.\r\n" + kYellow + "..",
                  clearRows + kBright + "Writing updated NEWIN.BB# file.\r\n" + kYellow,
                  clearRows + kBright + "Indexing the NEWIN file.\r\n" + kYellow,
                  clearRows + kYellow + kSavedLine + "\r\n\r\n",
                  "\x1b[?25h",
              }));
}

// The stop for a missing area file is a failure message: yellow, not the
// banner's green, each line after a bell.
TEST(VlmfileTest, MissingAreaFileStopIsYellowWithBells) {
  Bbs bbs;
  MakeNewinStore(bbs.dir, {});

  int exitCode = -1;
  const std::optional<std::string> run = RunOnTerminal(bbs, &exitCode);
  if (!run) {
    GTEST_SKIP() << "no pseudo-terminal on this host";
  }
  EXPECT_EQ(exitCode, 1) << *run;
  EXPECT_TRUE(HasPiecesInOrder(
      *run, {kGreen + "\r\n" + kTitle + "\r\n\r\n" + kYellow +
                 "\aSection file not found. Run SETUP.EXE to create.\r\n"
                 "\aUnable to continue.\r\n",
             "\x1b[?25h"}));
}

// A NEWIN.DAT whose header (record length at offset 12) declares records
// of another length than the description layout's 162 bytes: read as 162,
// every description would come out cut and shifted and be written back so.
// The run stops before it copies, marks or rebuilds anything, with the
// store's error, whatever else the directory holds.
TEST(VlmfileTest, RefusesADataFileOfAnotherRecordLength) {
  struct Case {
    const char* what;
    uint32_t declared;
    bool unclosed;  // the store's openFlag (offset 20) still set
  } cases[] = {
      {"longer records", 600, false},
      {"shorter records", 161, false},
      {"a header never completed", 0, false},
      {"longer records, store not closed", 600, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    WriteBytes(bbs / "SECTION.BB#", SectionFile({FileArea("UTILS")}));
    bbs.MakeDir(bbs / "UTILS");
    bbs.Touch(bbs / "UTILS/KEEP.ZIP");
    bbs.Touch(bbs / "UTILS/NEW.ZIP");
    MakeNewinStore(bbs.dir, {NewinRecordBytes(Described("KEEP.ZIP", "UTILS")),
                             NewinRecordBytes(Described("GONE.ZIP", "UTILS"))});
    Bytes data = ReadBytes(bbs / "NEWIN.DAT");
    PutLE(data, 12, c.declared, 4);
    if (c.unclosed) data[20] = 1;
    WriteBytes(bbs / "NEWIN.DAT", data);
    WriteText(bbs / "NEWIN.BAK", "the backup of the run before");
    auto snapshot = [&]() {
      std::vector<std::pair<std::string, Bytes>> files;
      for (const std::string& name : ListDir(bbs.dir)) {
        if (name != "UTILS") files.emplace_back(name, ReadBytes(bbs / name));
      }
      return files;
    };
    const auto before = snapshot();

    const RunResult run = bbs.Run();
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(HasLinesInOrder(
        run.output, {"NEWIN.DAT cannot be used: store error 10120.  Nothing has been changed."}));
    EXPECT_EQ(run.output.find(kSavedLine), std::string::npos);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(ListDir(bbs / "UTILS"), (std::vector<std::string>{"KEEP.ZIP", "NEW.ZIP"}));
  }
}

}  // namespace
}  // namespace testsupport
