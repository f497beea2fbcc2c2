// Running the suite unattended, as cron and a mailer's event scripts do: two
// programs started together in one BBS directory, root running them in a
// directory that belongs to the BBS's user, a drive letter nobody mapped, an
// empty mail directory, links planted where work files go.  Every program is
// the real binary from build/bin in a temporary BBS directory.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/e2e.h"
#include "tests/support/echomail_fixture.h"
#include "tests/support/legacy_fixtures.h"
#include "tests/support/newin_fixture.h"
#include "tests/support/newin_store.h"
#include "tests/support/section_fixture.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

constexpr int kBusyExit = 75;
constexpr char kBusyStart[] = "The BBS directory is busy: ";
constexpr char kBusyEnd[] = " is working in it. Can't run this program now.";
constexpr size_t kSummaryRecord = 188;
constexpr size_t kNewinRecord = 162;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Every file under `dir` (relative name -> bytes), directories as "name/".
std::map<std::string, Bytes> Snapshot(const std::string& dir) {
  std::map<std::string, Bytes> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(e.path(), dir).string();
    if (e.is_symlink()) {
      files[name] = Bytes{'@'};
    } else if (e.is_directory()) {
      files[name + "/"] = {};
    } else {
      files[name] = ReadBytes(e.path().string());
    }
  }
  return files;
}

// The run lock as another maintenance run holds it: this test process.
struct HeldLock {
  int fd;
  explicit HeldLock(const std::string& dir) : fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY)) {
    EXPECT_GE(fd, 0);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  }
  ~HeldLock() { close(fd); }
};

// True while some program holds the run lock of `dir`.
bool LockHeld(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
  close(fd);
  return held;
}

// ---------------------------------------------------------------------------
// Fixtures

// A message base of the BBS (summary.dat, message.bb#, user.dat), its
// configuration and areas: NETMAIL (1) and the echo area ECHO1 (2), whose
// stored messages wait in MAIL and MAIL/ECHO1.
void WriteMailBbs(const std::string& dir, const std::string& mailDirectory = "MAIL") {
  ConfigFields config;
  config.mailDirectory = mailDirectory;
  WriteBytes(dir + "/CONFIG.BB#", ConfigBytes(config));
  Bytes sections = SectionBytes("NETMAIL", 1, 0);
  Bytes echo = SectionBytes("ECHO1", 2, 100);
  sections.insert(sections.end(), echo.begin(), echo.end());
  WriteBytes(dir + "/SECTION.BB#", sections);
  WriteBytes(dir + "/summary.dat", SummaryHeaderBytes());
  WriteBytes(dir + "/message.bb#", Bytes{0});
  WriteBytes(dir + "/user.dat", UserHeaderBytes());
  fs::create_directories(dir + "/MAIL/ECHO1");
}

std::string MessageText(int n) { return "Message number " + std::to_string(n) + "\r\n"; }

// n stored echomail messages 2.msg ... (n+1).msg, each with its own text.
void WriteWaitingMessages(const std::string& dir, int n) {
  for (int i = 1; i <= n; ++i) {
    StoredMessage m;
    m.text = MessageText(i);
    WriteBytes(dir + "/MAIL/ECHO1/" + std::to_string(i + 1) + ".msg", StoredMessageBytes(m));
  }
}

// The base holds messages 1..n exactly once each, numbered 1..n, counted by
// the store's header and indexed; every stored message is marked imported.
void ExpectEveryMessageOnce(const std::string& dir, int n) {
  const Bytes summary = ReadBytes(dir + "/summary.dat");
  const Bytes texts = ReadBytes(dir + "/message.bb#");
  ASSERT_EQ(summary.size(), kSummaryRecord * static_cast<size_t>(n + 1));
  auto word = [](const Bytes& b, size_t at) { return b[at] | (b[at + 1] << 8); };
  auto dword = [&](const Bytes& b, size_t at) {
    return static_cast<uint32_t>(word(b, at)) | static_cast<uint32_t>(word(b, at + 2)) << 16;
  };
  EXPECT_EQ(dword(summary, 8), static_cast<uint32_t>(n)) << "records the header counts";
  std::multiset<std::string> found;
  std::set<int> numbers;
  for (int r = 1; r <= n; ++r) {
    const size_t at = kSummaryRecord * static_cast<size_t>(r);
    numbers.insert(word(summary, at + 4));
    const uint32_t offset = dword(summary, at + 182);
    const uint32_t length = static_cast<uint32_t>(word(summary, at + 186));
    ASSERT_LE(offset + length, texts.size());
    found.insert(std::string(texts.begin() + offset, texts.begin() + offset + length));
  }
  std::multiset<std::string> expected;
  for (int i = 1; i <= n; ++i) expected.insert(MessageText(i));
  EXPECT_TRUE(found == expected) << "messages lost or stored twice";
  EXPECT_EQ(numbers.size(), static_cast<size_t>(n));
  EXPECT_EQ(*numbers.begin(), 1);
  EXPECT_EQ(*numbers.rbegin(), n);
  EXPECT_TRUE(Exists(dir + "/summary.ix"));
  EXPECT_FALSE(Exists(dir + "/SUMMARY.SAV"));
  for (int i = 1; i <= n; ++i) {
    const Bytes msg = ReadBytes(dir + "/MAIL/ECHO1/" + std::to_string(i + 1) + ".msg");
    ASSERT_GE(msg.size(), 190u);
    EXPECT_TRUE(msg[187] & 0x01) << i + 1 << ".msg not marked imported";
  }
}

// A file area BBS: C maps to <tmp>/c, the BBS directory is C:\BBS with the
// area UTILS, whose files are described in the NEWIN store.
struct FileBbs {
  TempDir tmp;
  std::string c = tmp / "c";
  std::string dir = c + "/BBS";
  std::map<std::string, std::string> drives = {{"VLM_DRIVE_C", c}};

  FileBbs() { fs::create_directories(dir + "/UTILS"); }
  std::string operator/(const std::string& name) const { return dir + "/" + name; }
};

NewinFields Description(const std::string& file, const std::string& area) {
  NewinFields f;
  f.fileName = file;
  f.areaName = area;
  return f;
}

// ---------------------------------------------------------------------------
// One run at a time

struct Writer {
  std::string name;
  std::vector<std::string> arguments;
  std::optional<std::string> input;
};

// Every program that changes files, as a sysop would start it here.
const std::vector<Writer>& Writers() {
  static const std::vector<Writer> writers = {
      {"VLMFILE", {}, std::nullopt},
      {"VLMIMP", {"-i", "-e", "-r"}, std::nullopt},
      {"VLMCONV", {}, std::string("YES\n")},
      {"VLMNCOMP", {}, std::nullopt},
      {"AREA-TAG", {"UTILS", "GAMES"}, std::nullopt},
      {"EXT-SWAP", {"ZIP", "ARJ", "ALL"}, std::nullopt},
      {"keyfill", {}, std::nullopt},
  };
  return writers;
}

// SECTION.BB# with the file area UTILS and the message areas of WriteMailBbs.
Bytes FileAndMailAreas() {
  Bytes b = SectionFile({FileArea("UTILS")});
  for (const Bytes& area : {SectionBytes("NETMAIL", 1, 0), SectionBytes("ECHO1", 2, 100)}) {
    b.insert(b.end(), area.begin(), area.end());
  }
  return b;
}

// A BBS directory in which each of the writers has work to do.
void WriteBusyBbs(const FileBbs& bbs) {
  WriteMailBbs(bbs.dir);
  WriteWaitingMessages(bbs.dir, 3);
  WriteBytes(bbs / "SECTION.BB#", FileAndMailAreas());
  MakeNewinStore(bbs.dir, {NewinRecordBytes(Description("A.ZIP", "UTILS"))});
  WriteText(bbs / "UTILS/A.ZIP", "a");
  WriteText(bbs / "UTILS/NEW.ZIP", "new");
  WriteText(bbs / "NODELIST.BBS", "Zone,1,Zone_One,Somewhere,Sysop,1-555-1212,9600,CM\r\n");
  WriteSample5x(bbs.dir);
}

TEST(RunLock, EveryWriterRefusesAHeldDirectoryAndTouchesNothing) {
  FileBbs bbs;
  WriteBusyBbs(bbs);
  const auto before = Snapshot(bbs.tmp.path());
  HeldLock held(bbs.dir);
  const std::string holder = "e2e_tests (process " + std::to_string(getpid()) + ")";
  for (const Writer& w : Writers()) {
    SCOPED_TRACE(w.name);
    const RunResult r = RunTogether({{w.name, w.arguments, bbs.dir, bbs.drives, w.input}})[0];
    EXPECT_EQ(r.exitCode, kBusyExit) << r.output;
    EXPECT_TRUE(Contains(r.output, kBusyStart + holder + kBusyEnd)) << r.output;
    // A cron job that throws standard output away still hears of it.
    EXPECT_TRUE(Contains(r.errors, kBusyStart + holder + kBusyEnd)) << r.errors;
  }
  EXPECT_TRUE(Snapshot(bbs.tmp.path()) == before) << "a refused run changed a file";

  // Readers take no lock.
  for (const Writer& reader : std::vector<Writer>{{"VLMDUMP", {"summary.dat"}, std::nullopt},
                                                  {"VLMCHECK", {}, std::nullopt}}) {
    const RunResult r = RunProgram(reader.name, reader.arguments, bbs.dir, bbs.drives);
    EXPECT_FALSE(Contains(r.output, kBusyStart)) << reader.name << r.output;
    EXPECT_NE(r.exitCode, kBusyExit) << reader.name;
  }
}

// VLMIMP hands the lock to the keyfill it starts, in its own place or, after
// a stop, as a child: the keyfill finds the directory locked for it, and
// nobody else can take it in between.  A stand-in keyfill looks.
TEST(RunLock, VlmimpHandsTheLockToKeyfill) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    int messagesInBase;  // 13999: the renumber after the import stops
    int exitCode;
  };
  const Case cases[] = {
      {"in VLMIMP's place after a renumber", {"-r"}, 0, 0},
      {"as a child after a stop", {"-i", "-r"}, 13999, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteMailBbs(dir.path());
    WriteWaitingMessages(dir.path(), 1);
    if (c.messagesInBase > 0) {
      Bytes summary = SummaryHeaderBytes();
      SummaryFields f;
      f.number = 9;
      f.area = 2;
      const Bytes one = SummaryBytes(f);
      for (int i = 0; i < c.messagesInBase; ++i) summary.insert(summary.end(), one.begin(), one.end());
      WriteBytes(dir / "summary.dat", summary);
    }
    WriteText(dir / "keyfill",
              "#!/bin/sh\n"
              "if [ -n \"$VLM_RUN_LOCK_FD\" ]; then echo handed; fi > LOCKSEEN.TXT\n"
              "if flock -n . true; then echo free; else echo held; fi >> LOCKSEEN.TXT\n");
    chmod((dir / "keyfill").c_str(), 0755);
    const RunResult r = RunProgram("VLMIMP", c.arguments, dir.path());
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    EXPECT_EQ(ReadText(dir / "LOCKSEEN.TXT"), "handed\nheld\n");
    EXPECT_FALSE(LockHeld(dir.path())) << "the lock outlived the run";
  }
}

// Two runs of one BBS directory: started together they either meet (one
// works, the other finds the directory busy and says who works in it) or,
// on a loaded machine, one ends before the other starts (both work).  The
// meeting itself is then made certain by running the second while the first
// is stopped holding the lock; a test goes on with such rounds until one
// caught the first at work.  Every outcome must leave the files sound.
// Rounds a test tries, at the most, to catch one run at work.
constexpr int kMostRounds = 12;

struct Pairing {
  std::vector<RunResult> runs;  // as launched
  bool met = false;
};

Pairing RunPair(const Launch& a, const Launch& b, bool certain) {
  Pairing p;
  if (certain) {
    bool caught = false;
    auto [first, second] = RunDuringFirst(a, b, &caught);
    p.runs = {first, second};
    if (caught) {
      EXPECT_EQ(second.exitCode, kBusyExit) << second.output;
    }
  } else {
    p.runs = RunTogether({a, b});
  }
  std::multiset<int> codes = {p.runs[0].exitCode, p.runs[1].exitCode};
  EXPECT_TRUE(codes == (std::multiset<int>{0, kBusyExit}) || codes == (std::multiset<int>{0, 0}))
      << p.runs[0].output << "\n---\n" << p.runs[1].output;
  p.met = codes.count(kBusyExit) == 1;
  if (p.met) {
    const RunResult& loser = p.runs[0].exitCode == kBusyExit ? p.runs[0] : p.runs[1];
    const Launch& winner = p.runs[0].exitCode == kBusyExit ? b : a;
    EXPECT_TRUE(Contains(loser.output, std::string(kBusyStart) + winner.name + " (process") ||
                Contains(loser.output, std::string(kBusyStart) + "keyfill (process"))
        << loser.output;
  }
  return p;
}

TEST(RunLock, TwoImportsStartedTogetherStoreEveryMessageOnce) {
  constexpr int kMessages = 1000;
  bool met = false;
  for (int round = 0; round < 3 || (!met && round < kMostRounds); ++round) {
    SCOPED_TRACE(round);
    TempDir dir;
    WriteMailBbs(dir.path());
    WriteWaitingMessages(dir.path(), kMessages);
    met |= RunPair({"VLMIMP", {"-i"}, dir.path()}, {"VLMIMP", {"-i"}, dir.path()}, round >= 2).met;
    ExpectEveryMessageOnce(dir.path(), kMessages);
  }
  EXPECT_TRUE(met) << "no round caught one run at work";
}

TEST(RunLock, TwoKeyfillsStartedTogether) {
  constexpr int kMessages = 4000;
  bool met = false;
  for (int round = 0; round < 3 || (!met && round < kMostRounds); ++round) {
    SCOPED_TRACE(round);
    TempDir dir;
    WriteMailBbs(dir.path());
    // What VLMIMP -i leaves for keyfill: messages beyond the header's count.
    Bytes summary = SummaryHeaderBytes();
    Bytes texts{0};
    for (int i = 1; i <= kMessages; ++i) {
      SummaryFields f;
      f.number = static_cast<uint16_t>(i);
      f.area = 2;
      f.textOffset = static_cast<uint32_t>(texts.size());
      const std::string text = MessageText(i);
      f.textLength = static_cast<uint16_t>(text.size());
      texts.insert(texts.end(), text.begin(), text.end());
      const Bytes r = SummaryBytes(f);
      summary.insert(summary.end(), r.begin(), r.end());
    }
    WriteBytes(dir / "summary.dat", summary);
    WriteBytes(dir / "message.bb#", texts);
    met |= RunPair({"keyfill", {}, dir.path()}, {"keyfill", {}, dir.path()}, round >= 2).met;
    const Bytes after = ReadBytes(dir / "summary.dat");
    ASSERT_EQ(after.size(), summary.size());
    EXPECT_EQ(after[8] | after[9] << 8, kMessages);
    EXPECT_TRUE(Bytes(after.begin() + kSummaryRecord, after.end()) ==
                Bytes(summary.begin() + kSummaryRecord, summary.end()));
    EXPECT_TRUE(Exists(dir / "summary.ix"));
    EXPECT_FALSE(Exists(dir / "SUMMARY.SAV"));
  }
  EXPECT_TRUE(met) << "no round caught one run at work";
}

// VLMIMP and VLMFILE started together in one BBS directory: one works, the
// other says the directory is busy and leaves its files as they were.
TEST(RunLock, VlmimpAgainstVlmfile) {
  bool met = false;
  for (int round = 0; round < 3 || (!met && round < kMostRounds); ++round) {
    SCOPED_TRACE(round);
    FileBbs bbs;
    WriteMailBbs(bbs.dir);
    WriteWaitingMessages(bbs.dir, 600);
    WriteBytes(bbs / "SECTION.BB#", FileAndMailAreas());
    MakeNewinStore(bbs.dir, {NewinRecordBytes(Description("A.ZIP", "UTILS"))});
    for (int i = 0; i < 600; ++i) WriteText(bbs / ("UTILS/F" + std::to_string(i) + ".ZIP"), "x");
    const Bytes newinBefore = ReadBytes(bbs / "NEWIN.DAT");
    const Bytes summaryBefore = ReadBytes(bbs / "summary.dat");

    // The rounds that stop the first run alternate who comes first.
    const Launch vlmimp{"VLMIMP", {"-i"}, bbs.dir, bbs.drives};
    const Launch vlmfile{"VLMFILE", {}, bbs.dir, bbs.drives};
    const bool vlmfileFirst = round % 2 == 0 && round > 0;
    const Pairing p = vlmfileFirst ? RunPair(vlmfile, vlmimp, true) : RunPair(vlmimp, vlmfile, round > 0);
    met |= p.met;
    const int vlmimpExit = vlmfileFirst ? p.runs[1].exitCode : p.runs[0].exitCode;
    const int vlmfileExit = vlmfileFirst ? p.runs[0].exitCode : p.runs[1].exitCode;
    if (vlmimpExit == kBusyExit) {
      EXPECT_EQ(ReadBytes(bbs / "summary.dat"), summaryBefore);
    } else {
      ExpectEveryMessageOnce(bbs.dir, 600);
    }
    if (vlmfileExit == kBusyExit) {
      EXPECT_EQ(ReadBytes(bbs / "NEWIN.DAT"), newinBefore);
      EXPECT_FALSE(Exists(bbs / "NEWIN.BAK"));
    } else {
      EXPECT_NE(ReadBytes(bbs / "NEWIN.DAT"), newinBefore);
    }
  }
  EXPECT_TRUE(met) << "no round caught one run at work";
}

// A program started with a pipe for standard input, left waiting.
struct Waiting {
  pid_t pid = -1;
  int input = -1;
  FILE* output = tmpfile();

  Waiting(const std::string& name, const std::string& dir,
          const std::vector<std::string>& arguments = {}) {
    int in[2];
    EXPECT_EQ(pipe(in), 0);
    pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(fileno(output), 1);
      close(in[0]);
      close(in[1]);
      if (chdir(dir.c_str()) != 0) _exit(126);
      const std::string path = ProgramPath(name);
      std::vector<char*> argv = {const_cast<char*>(name.c_str())};
      for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(path.c_str(), argv.data());
      _exit(127);
    }
    close(in[0]);
    input = in[1];
  }
  // Sends the text, closes standard input and waits for the end.
  RunResult Finish(const std::string& text) {
    signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(write(input, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(input);
    int status = 0;
    waitpid(pid, &status, 0);
    RunResult r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    rewind(output);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, output)) > 0) r.output.append(buf, n);
    fclose(output);
    return r;
  }
};

// VLMCONV holds the directory from its start, while it waits for its
// answer; a VLMIMP started meanwhile finds it busy, and VLMCONV then
// converts as usual.  The other way round, VLMCONV finds VLMIMP there.
TEST(RunLock, VlmconvAgainstVlmimp) {
  {
    TempDir dir;
    WriteSample5x(dir.path());
    fs::create_directories(dir / "MAIL");
    const auto before = Snapshot(dir.path());
    Waiting vlmconv("VLMCONV", dir.path());
    for (int i = 0; i < 500 && !LockHeld(dir.path()); ++i) usleep(10000);
    ASSERT_TRUE(LockHeld(dir.path()));
    const RunResult vlmimp = RunProgram("VLMIMP", {"-i"}, dir.path());
    EXPECT_EQ(vlmimp.exitCode, kBusyExit) << vlmimp.output;
    EXPECT_TRUE(Contains(vlmimp.output, std::string(kBusyStart) + "VLMCONV (process"))
        << vlmimp.output;
    EXPECT_TRUE(Snapshot(dir.path()) == before);
    const RunResult conv = vlmconv.Finish("YES\n");
    EXPECT_EQ(conv.exitCode, 0) << conv.output;
    EXPECT_EQ(ReadBytes(dir / "CONFIG.BB#").size(), 1226u);
  }
  {
    // VLMIMP at work on its messages (and the keyfill it hands over to):
    // VLMCONV started meanwhile finds the directory busy.
    TempDir dir;
    WriteMailBbs(dir.path());
    WriteWaitingMessages(dir.path(), 600);
    WriteSample5x(dir.path());
    WriteMailBbs(dir.path());  // the 6.x configuration VLMIMP reads
    Waiting vlmimp("VLMIMP", dir.path(), {"-i"});
    for (int i = 0; i < 500 && !LockHeld(dir.path()); ++i) usleep(2000);
    ASSERT_TRUE(LockHeld(dir.path()));
    const std::string yes = "YES\n";
    const RunResult conv = RunProgram("VLMCONV", {}, dir.path(), {}, &yes);
    EXPECT_EQ(conv.exitCode, kBusyExit) << conv.output;
    EXPECT_TRUE(Contains(conv.output, std::string(kBusyStart) + "VLMIMP (process") ||
                Contains(conv.output, std::string(kBusyStart) + "keyfill (process"))
        << conv.output;
    EXPECT_EQ(vlmimp.Finish("").exitCode, 0);
    ExpectEveryMessageOnce(dir.path(), 600);
    // The 5.x files VLMCONV would have converted and erased are all there.
    EXPECT_TRUE(Exists(dir / "USERDAT.BB#"));
  }
}

// ---------------------------------------------------------------------------
// Owners and modes: root runs every program in a BBS directory that belongs
// to the BBS's user; afterwards every file and directory there is the
// user's again, and every file that was there keeps its mode.

constexpr uid_t kBbsUser = 1234;
constexpr gid_t kBbsGroup = 1234;
constexpr mode_t kBbsMode = 0660;

void GiveToBbsUser(const std::string& root) {
  std::vector<std::string> paths = {root};
  for (const auto& e : fs::recursive_directory_iterator(root)) paths.push_back(e.path().string());
  for (const std::string& p : paths) {
    ASSERT_EQ(lchown(p.c_str(), kBbsUser, kBbsGroup), 0) << p;
    if (!fs::is_directory(p)) {
      ASSERT_EQ(chmod(p.c_str(), kBbsMode), 0) << p;
    }
  }
}

struct OwnerCase {
  std::string what;
  std::function<void(const FileBbs&)> setUp;
  std::string name;
  std::vector<std::string> arguments;
  std::optional<std::string> input;
};

TEST(Owners, RootLeavesEveryFileToTheBbsUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  const std::vector<OwnerCase> cases = {
      {"VLMFILE: NEWIN rebuilt, MISSING.FIL, NEWIN.BAK, an area directory made",
       [](const FileBbs& bbs) {
         WriteBytes(bbs / "SECTION.BB#", SectionFile({FileArea("UTILS"), FileArea("GAMES")}));
         MakeNewinStore(bbs.dir, {NewinRecordBytes(Description("A.ZIP", "UTILS")),
                                  NewinRecordBytes(Description("GONE.ZIP", "UTILS"))});
         WriteText(bbs / "UTILS/A.ZIP", "a");
         WriteText(bbs / "UTILS/NEW.ZIP", "new");
       },
       "VLMFILE", {}, std::nullopt},
      {"VLMIMP and its keyfill: the base appended to and rebuilt, summary.ix made",
       [](const FileBbs& bbs) {
         WriteMailBbs(bbs.dir);
         WriteWaitingMessages(bbs.dir, 3);
       },
       "VLMIMP", {"-i"}, std::nullopt},
      {"AREA-TAG: NEWIN.DAT replaced",
       [](const FileBbs& bbs) {
         MakeNewinStore(bbs.dir, {NewinRecordBytes(Description("A.ZIP", "UTILS"))});
       },
       "AREA-TAG", {"UTILS", "GAMES"}, std::nullopt},
      {"EXT-SWAP: NEWIN.DAT replaced",
       [](const FileBbs& bbs) {
         MakeNewinStore(bbs.dir, {NewinRecordBytes(Description("A.ZIP", "UTILS"))});
       },
       "EXT-SWAP", {"ZIP", "ARJ", "ALL"}, std::nullopt},
      {"VLMCONV: every file converted, stores made",
       [](const FileBbs& bbs) { WriteSample5x(bbs.dir); }, "VLMCONV", {}, std::string("YES\n")},
      {"VLMNCOMP: the compiled files",
       [](const FileBbs& bbs) {
         WriteText(bbs / "NODELIST.BBS",
                   "Zone,1,Zone_One,Somewhere,Sysop,1-555-1212,9600,CM\r\n"
                   ",2,Node_Two,Somewhere,Sysop,1-555-1213,9600,CM\r\n");
         WriteText(bbs / "NODELIST.VLM", "old");
       },
       "VLMNCOMP", {}, std::nullopt},
  };
  for (const OwnerCase& c : cases) {
    SCOPED_TRACE(c.what);
    FileBbs bbs;
    c.setUp(bbs);
    GiveToBbsUser(bbs.tmp.path());
    std::set<std::string> before;
    for (const auto& e : fs::recursive_directory_iterator(bbs.dir)) {
      if (!e.is_directory()) before.insert(e.path().string());
    }
    const RunResult r = RunTogether({{c.name, c.arguments, bbs.dir, bbs.drives, c.input}})[0];
    EXPECT_EQ(r.exitCode, 0) << r.output;
    size_t seen = 0;
    for (const auto& e : fs::recursive_directory_iterator(bbs.tmp.path())) {
      const std::string p = e.path().string();
      struct stat st;
      ASSERT_EQ(lstat(p.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, kBbsUser) << p;
      EXPECT_EQ(st.st_gid, kBbsGroup) << p;
      if (before.count(p) != 0) {
        EXPECT_EQ(st.st_mode & 07777, kBbsMode) << p;
      }
      ++seen;
    }
    EXPECT_GT(seen, before.size()) << "the run made no file";
  }
}

// ---------------------------------------------------------------------------
// Drive letters

// The description records of NEWIN.DAT after its header, by file name.
std::map<std::string, Bytes> DescriptionsByName(const std::string& path) {
  const Bytes data = ReadBytes(path);
  std::map<std::string, Bytes> found;
  for (size_t at = kNewinRecord; at + kNewinRecord <= data.size(); at += kNewinRecord) {
    const Bytes r(data.begin() + static_cast<long>(at),
                  data.begin() + static_cast<long>(at + kNewinRecord));
    found[std::string(r.begin() + 12, r.begin() + 12 + r[11])] = r;
  }
  return found;
}

// An area on a letter nobody mapped, and one whose directory a plain file
// blocks: both are skipped with a line that says why, and their
// descriptions stay exactly as they were; nothing is made under /.
TEST(Drives, VlmfileLeavesTheDescriptionsOfASkippedAreaAlone) {
  FileBbs bbs;
  const std::string unmappedArea = "VLMQ" + std::to_string(getpid() % 10000);
  WriteBytes(bbs / "SECTION.BB#",
             SectionFile({FileArea("UTILS"), FileArea(unmappedArea, 'Q'), FileArea("BLOCKED")}));
  const Bytes onQ = NewinRecordBytes(Description("X.ZIP", unmappedArea));
  const Bytes blocked = NewinRecordBytes(Description("Y.ZIP", "BLOCKED"));
  MakeNewinStore(bbs.dir, {NewinRecordBytes(Description("A.ZIP", "UTILS")),
                           NewinRecordBytes(Description("GONE.ZIP", "UTILS")), onQ, blocked});
  WriteText(bbs / "UTILS/A.ZIP", "a");
  WriteText(bbs / "BLOCKED", "a file where the area's directory should be");

  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const RunResult r = RunProgram("VLMFILE", {}, bbs.dir, bbs.drives);
    EXPECT_EQ(r.exitCode, 1) << "a run that skipped areas did not do its whole job";
    EXPECT_TRUE(Contains(r.output, "Cannot enter or make Q:\\" + unmappedArea + ", area " +
                                       unmappedArea + " skipped.\n"))
        << r.output;
    EXPECT_TRUE(Contains(r.output, "Drive Q: is not mapped: set VLM_DRIVE_Q to the directory it "
                                   "stands for.\n"))
        << r.output;
    EXPECT_TRUE(Contains(r.output, "Cannot enter or make C:\\BBS\\BLOCKED, area BLOCKED skipped."))
        << r.output;
    EXPECT_FALSE(Exists("/" + unmappedArea));
    // Only the description of the file that is really gone is listed.
    if (run == 0) {
      EXPECT_EQ(ReadText(bbs / "MISSING.FIL"), "GONE.ZIP       UTILS\r\n");
    } else {
      EXPECT_FALSE(Exists(bbs / "MISSING.FIL"));
    }
    auto after = DescriptionsByName(bbs / "NEWIN.DAT");
    EXPECT_EQ(after["X.ZIP"], onQ);
    EXPECT_EQ(after["Y.ZIP"], blocked);
    EXPECT_EQ(after["GONE.ZIP"][10], 0);
  }

  // Mapped, the area is scanned again and its description found present.
  fs::create_directories(bbs.tmp / ("q/" + unmappedArea));
  WriteText(bbs.tmp / ("q/" + unmappedArea + "/X.ZIP"), "x");
  auto drives = bbs.drives;
  drives["VLM_DRIVE_Q"] = bbs.tmp / "q";
  const RunResult r = RunProgram("VLMFILE", {}, bbs.dir, drives);
  EXPECT_FALSE(Contains(r.output, "skipped.\nDrive Q")) << r.output;
  EXPECT_EQ(DescriptionsByName(bbs / "NEWIN.DAT")["X.ZIP"], onQ);
}

TEST(Drives, VlmimpNamesTheVariableOfAnUnmappedMailDrive) {
  TempDir dir;
  WriteMailBbs(dir.path(), "Q:\\MAIL");
  const auto before = Snapshot(dir.path());
  const RunResult r = RunProgram("VLMIMP", {"-i"}, dir.path());
  EXPECT_EQ(r.exitCode, 1) << "not one area could be looked at";
  EXPECT_TRUE(Contains(r.output, "Directory Q:\\MAIL not found - area skipped\n"
                                 "Drive Q: is not mapped: set VLM_DRIVE_Q to the directory it "
                                 "stands for.\n"))
      << r.output;
  EXPECT_TRUE(Contains(r.output, "Directory Q:\\MAIL\\ECHO1 not found - area skipped\n"))
      << r.output;
  EXPECT_TRUE(Snapshot(dir.path()) == before);
}

// ---------------------------------------------------------------------------
// An empty mail directory

TEST(MailDirectory, AnEmptyOneIsRefusedAndNothingIsTouched) {
  for (const std::string& mail : {std::string(""), std::string("   ")}) {
    for (const char* option : {"-i", "-e"}) {
      SCOPED_TRACE(std::string(option) + " with mail directory \"" + mail + "\"");
      TempDir dir;
      WriteMailBbs(dir.path(), mail);
      // What an empty mail directory would have reached: the BBS directory
      // itself as the netmail directory.
      StoredMessage m;
      WriteBytes(dir / "2.msg", StoredMessageBytes(m));
      SummaryFields unsent;
      unsent.number = 1;
      unsent.area = 1;
      unsent.textOffset = 1;
      Bytes summary = SummaryHeaderBytes();
      const Bytes r1 = SummaryBytes(unsent);
      summary.insert(summary.end(), r1.begin(), r1.end());
      WriteBytes(dir / "summary.dat", summary);
      const auto before = Snapshot(dir.path());
      const RunResult r = RunProgram("VLMIMP", {option}, dir.path());
      EXPECT_NE(r.exitCode, 0);
      EXPECT_TRUE(Contains(r.output, "\nThe mail directory in CONFIG.BB# is empty - aborting!\n"))
          << r.output;
      EXPECT_TRUE(Snapshot(dir.path()) == before);
    }
  }
}

// ---------------------------------------------------------------------------
// Work files are made fresh

struct LinkCase {
  std::string what;
  std::string name;
  std::vector<std::string> arguments;
  std::vector<std::string> plantedAt;  // names in the BBS directory
  bool hardLink;
};

TEST(WorkFiles, APlantedLinkIsNeverWrittenThrough) {
  const std::vector<LinkCase> cases = {
      {"VLMFILE's work file, report and backup", "VLMFILE", {}, {"OLD.BB#", "MISSING.FIL", "NEWIN.BAK"}, false},
      {"VLMFILE's work file as a hard link", "VLMFILE", {}, {"OLD.BB#"}, true},
      {"AREA-TAG's work file", "AREA-TAG", {"UTILS", "GAMES"}, {"NEWIN.$$$"}, false},
      {"EXT-SWAP's work file as a hard link", "EXT-SWAP", {"ZIP", "ARJ", "ALL"}, {"NEWIN.$$$"}, true},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.what);
    FileBbs bbs;
    WriteBytes(bbs / "SECTION.BB#", SectionFile({FileArea("UTILS")}));
    MakeNewinStore(bbs.dir, {NewinRecordBytes(Description("A.ZIP", "UTILS")),
                             NewinRecordBytes(Description("GONE.ZIP", "UTILS"))});
    WriteText(bbs / "UTILS/A.ZIP", "a");
    fs::create_directories(bbs.tmp / "outside");
    std::vector<std::string> victims;
    for (const std::string& name : c.plantedAt) {
      const std::string victim = bbs.tmp / ("outside/" + name);
      WriteText(victim, "a file outside the BBS directory");
      victims.push_back(victim);
      if (c.hardLink) {
        ASSERT_EQ(link(victim.c_str(), (bbs / name).c_str()), 0);
      } else {
        ASSERT_EQ(symlink(victim.c_str(), (bbs / name).c_str()), 0);
      }
    }
    const RunResult r = RunProgram(c.name, c.arguments, bbs.dir, bbs.drives);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    for (const std::string& victim : victims) {
      EXPECT_EQ(ReadText(victim), "a file outside the BBS directory") << victim;
    }
    struct stat st;
    ASSERT_EQ(lstat((bbs / "NEWIN.DAT").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_nlink, 1u);
    auto after = DescriptionsByName(bbs / "NEWIN.DAT");
    EXPECT_EQ(after.size(), 2u);
    EXPECT_TRUE(after.count(c.name == "EXT-SWAP" ? "A.ARJ" : "A.ZIP"));
  }
}

}  // namespace
}  // namespace testsupport
