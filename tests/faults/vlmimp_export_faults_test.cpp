// VLMIMP's export hit by a fault at every file operation: each new message
// goes out exactly once, as a whole stored-message file, and is marked sent
// exactly when its file is there; never a file cut short, never a file
// without its sent bit (the next export would send it again), never a sent
// bit without its file (it would never go out).  The one state in between
// is the export's note with its work files, which the next run finishes or
// takes back; after that next run every message is out once and marked.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/faults/sweep.h"
#include "tests/support/e2e.h"
#include "tests/support/echomail_fixture.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;

constexpr size_t kSummary = 188;
constexpr size_t kFlags = 157;
constexpr uint16_t kSent = 0x0008;

Bytes Cat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// One message of the base: its record, and the file the export makes of
// it, in the directory (below the BBS directory) it goes to.
struct Outgoing {
  testsupport::SummaryFields record;
  std::string directory;  // "" for a message that is not to go out
  Bytes file;
};

const std::string kOldFile = "an older message the mailer has not taken yet";

Bytes Header(const testsupport::SummaryFields& f) {
  testsupport::StoredMessage m;
  m.from = "John Public";
  m.to = "All";
  m.subject = f.subject;
  m.date = "5 Jan 90  14:07";
  m.timesRead = 1000;
  m.destNode = f.destNode, m.origNode = f.origNode, m.cost = f.cost;
  m.origNet = f.origNet, m.destNet = f.destNet;
  m.attribute = f.flags;
  return testsupport::StoredMessageHeaderBytes(m);
}

// The texts of the messages, one after the other in message.bb#.
const std::vector<std::string>& MessageTexts() {
  static const std::vector<std::string> texts = {"Netmail for a far node\r\n", "First echo\r\n",
                                                 "Already out\r\n",
                                                 std::string(400, 'e') + "\r\n", "Second area\r\n"};
  return texts;
}

const std::vector<Outgoing>& Base() {
  static const std::vector<Outgoing> base = [] {
    const std::vector<std::string>& texts = MessageTexts();
    const std::vector<uint8_t> areas = {1, 2, 2, 2, 3};
    std::vector<Outgoing> made;
    uint32_t offset = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
      Outgoing o;
      testsupport::SummaryFields& f = o.record;
      f.number = static_cast<uint16_t>(i + 1);
      f.area = areas[i];
      f.fromName = "JOHN PUBLIC";
      f.subject = "Subject " + std::to_string(i + 1);
      f.origNode = 56, f.origNet = 234, f.cost = 3;
      f.destZone = 1;
      f.textOffset = offset;
      f.textLength = static_cast<uint16_t>(texts[i].size());
      offset += static_cast<uint32_t>(texts[i].size());
      const std::string tear = "\r\n\r\n--- Velmora 6.1\r\n";
      if (i == 0) {
        f.flags = 0x0081;
        f.destZone = 2, f.destNet = 345, f.destNode = 6;
        o.directory = "MAIL";
        o.file = Cat({Header(f), Text("\x01INTL 2:345/6 1:234/56\r\n" + texts[i])});
      } else if (i == 2) {
        f.flags = kSent;
      } else if (areas[i] == 2) {
        o.directory = "MAIL/ECHO1";
        o.file = Cat({Header(f), Text(texts[i] + tear + " * Origin: Echo One (1:234/56)\r\n\r\n")});
      } else {
        o.directory = "MAIL/ECHO2";
        o.file = Cat({Header(f), Text(texts[i] + tear + " * Origin: The BBS (1:234/56)\r\n\r\n")});
      }
      made.push_back(o);
    }
    return made;
  }();
  return base;
}

Bytes Texts() {
  Bytes texts;
  for (const std::string& t : MessageTexts()) texts = Cat({texts, Text(t)});
  return texts;
}

Bytes SummaryFile() {
  Bytes b = testsupport::SummaryHeaderBytes();
  for (const Outgoing& o : Base()) b = Cat({b, testsupport::SummaryBytes(o.record)});
  return b;
}

void Build(const std::string& dir) {
  using namespace testsupport;
  WriteBytes(dir + "/CONFIG.BB#", ConfigBytes(ConfigFields{}));
  WriteBytes(dir + "/SECTION.BB#",
             Cat({SectionBytes("FILES", 0, 0, 'F'), SectionBytes("NETMAIL", 1, 0),
                  SectionBytes("ECHO1", 2, 100), SectionBytes("ECHO2", 3, 100)}));
  fs::create_directories(dir + "/MAIL/ECHO1");
  fs::create_directories(dir + "/MAIL/ECHO2");
  WriteText(dir + "/origin", "The BBS\r\n");
  WriteText(dir + "/MAIL/ECHO1/origin", "Echo One\r\n");
  WriteText(dir + "/MAIL/ECHO1/5.msg", kOldFile);
  WriteBytes(dir + "/summary.dat", SummaryFile());
  WriteBytes(dir + "/message.bb#", Texts());
  WriteBytes(dir + "/user.dat", UserHeaderBytes());
}

bool IsNumbered(const std::string& name, const std::string& extension) {
  size_t i = 0;
  while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
  return i > 0 && name.substr(i) == extension;
}

// What the run left: how many files hold each message whole, and whether
// each is marked sent.
struct Left {
  std::vector<int> files;
  std::vector<bool> sent;
  bool pending = false;  // the note of an export to finish or take back
};

Left Look(const std::string& dir) {
  Left left;
  left.files.assign(Base().size(), 0);
  left.pending = testsupport::Exists(dir + "/VLMEXP.JNL");
  for (const char* d : {"MAIL", "MAIL/ECHO1", "MAIL/ECHO2"}) {
    SCOPED_TRACE(d);
    for (const std::string& name : testsupport::ListDir(dir + "/" + d)) {
      const std::string path = dir + "/" + d + "/" + name;
      if (fs::is_directory(path) || name == "origin") continue;
      if (std::string(d) == "MAIL/ECHO1" && name == "5.msg") {
        EXPECT_EQ(testsupport::ReadText(path), kOldFile);
        continue;
      }
      if (IsNumbered(name, ".$$$") && left.pending) continue;
      if (!IsNumbered(name, ".msg")) {
        ADD_FAILURE() << "a file that should not be there: " << name;
        continue;
      }
      const Bytes b = testsupport::ReadBytes(path);
      bool known = false;
      for (size_t i = 0; i < Base().size(); ++i) {
        if (Base()[i].directory == d && Base()[i].file == b) {
          ++left.files[i];
          known = true;
        }
      }
      EXPECT_TRUE(known) << name << " is no message whole (" << b.size() << " bytes)";
    }
  }
  // summary.dat: every byte as it was but the sent bits.
  const Bytes before = SummaryFile();
  Bytes now = testsupport::ReadBytes(dir + "/summary.dat");
  EXPECT_EQ(now.size(), before.size());
  if (now.size() != before.size()) return left;
  for (size_t i = 0; i < Base().size(); ++i) {
    const size_t at = kSummary * (i + 1) + kFlags;
    left.sent.push_back((now[at] & kSent) != 0);
    now[at] = static_cast<uint8_t>(now[at] & ~kSent);
  }
  Bytes unmarked = before;
  for (size_t i = 0; i < Base().size(); ++i) {
    unmarked[kSummary * (i + 1) + kFlags] &= static_cast<uint8_t>(~kSent);
  }
  EXPECT_EQ(now, unmarked) << "summary.dat changed beyond the sent bits";
  EXPECT_EQ(testsupport::ReadBytes(dir + "/message.bb#"), Texts());
  return left;
}

// Every message that is to go out is out once and marked; the one that
// was out before stays marked and is not sent again.
void ExpectAllOut(const std::string& dir) {
  Left left = Look(dir);
  EXPECT_FALSE(left.pending);
  for (size_t i = 0; i < Base().size(); ++i) {
    SCOPED_TRACE("message " + std::to_string(i + 1));
    EXPECT_EQ(left.files[i], Base()[i].directory.empty() ? 0 : 1);
    if (i < left.sent.size()) {
      EXPECT_TRUE(left.sent[i]);
    }
  }
}

// Stopped anywhere: out once and marked, or not out and not marked.  While
// the note is there, a message may still wait under its work name with
// its bit set or not (the next run decides by the note).
void ExpectEachOnceOrWaiting(const std::string& dir) {
  Left left = Look(dir);
  for (size_t i = 0; i < Base().size() && i < left.sent.size(); ++i) {
    SCOPED_TRACE("message " + std::to_string(i + 1));
    EXPECT_LE(left.files[i], 1);
    if (Base()[i].directory.empty()) {
      EXPECT_TRUE(left.sent[i]);
      continue;
    }
    if (!left.pending) {
      EXPECT_EQ(left.sent[i], left.files[i] == 1) << "files " << left.files[i];
    }
  }
}

class VlmimpExportFaults : public ::testing::TestWithParam<const char*> {};

TEST_P(VlmimpExportFaults, EveryMessageOutOnceAfterEveryFault) {
  faults::SweepJob job;
  job.modes = {GetParam()};
  job.program = "VLMIMP";
  job.arguments = {"-e"};
  job.build = Build;
  job.reference = [](const faults::FaultRun& clean) { ExpectAllOut(clean.dir); };
  job.check = [](const faults::FaultRun& run) {
    if (run.result.exitCode == 0) {
      ExpectAllOut(run.dir);
      return;
    }
    if (!run.killed()) {
      EXPECT_NE(run.result.output.find("aborting!"), std::string::npos)
          << "a run that stopped must say so";
    }
    ExpectEachOnceOrWaiting(run.dir);
    testsupport::RunResult again = faults::RunClean("VLMIMP", {"-e"}, run.dir);
    EXPECT_EQ(again.exitCode, 0) << again.output;
    ExpectAllOut(run.dir);
  };
  faults::SweepSize size = faults::Sweep(job);
  std::printf("VLMIMP -e, %s: %ld operations, %ld faulty runs\n", GetParam(), size.operations,
              size.runs);
}

INSTANTIATE_TEST_SUITE_P(EachFault, VlmimpExportFaults,
                         ::testing::Values("eio", "enospc", "kill"));

// The note as a run cut short leaves it (written here by hand): its first
// line, then per work file a line "position number textOffset", the work
// file's and the .msg file's names, and a last line "end" once the list
// is whole.
TEST(VlmimpExportNote, AWholeListIsFinishedAndAnUnfinishedOneTakenBack) {
  struct Case {
    const char* name;
    bool whole;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"whole list", true,
       "The export cut short last time was finished: its messages are marked sent and in "
       "place.\n"},
      {"list cut short", false,
       "The export cut short last time was taken back: its messages wait to be exported.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir bbs;
    const std::string dir = faults::CanonicalTempDir(bbs);
    Build(dir);
    // Messages 2 and 4 (records 2 and 4, echo ECHO1, texts at 24 and 49)
    // were written as 6.$$$ and 7.$$$, neither marked sent yet.
    testsupport::WriteBytes(dir + "/MAIL/ECHO1/6.$$$", Base()[1].file);
    testsupport::WriteBytes(dir + "/MAIL/ECHO1/7.$$$", Base()[3].file);
    std::string note = "VLMIMP export\r\n376 2 24\r\nMAIL\\ECHO1\\6.$$$\r\nMAIL\\ECHO1\\6.msg\r\n";
    if (c.whole) {
      // As if the base had been rewritten meanwhile: the record is found
      // by its number and text offset, not at the position noted.
      note += "188 4 49\r\nMAIL\\ECHO1\\7.$$$\r\nMAIL\\ECHO1\\7.msg\r\nend\r\n";
    } else {
      note += "752 4 49\r\nMAIL\\ECHO1\\7.$$$\r\n";
    }
    testsupport::WriteText(dir + "/VLMEXP.JNL", note);

    // Any run finishes or takes back the export first, -l alone included.
    testsupport::RunResult r = faults::RunClean("VLMIMP", {"-l"}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    EXPECT_FALSE(testsupport::Exists(dir + "/VLMEXP.JNL"));
    Left left = Look(dir);
    EXPECT_EQ(left.files, (std::vector<int>{0, c.whole ? 1 : 0, 0, c.whole ? 1 : 0, 0}));
    EXPECT_EQ(left.sent, (std::vector<bool>{false, c.whole, true, c.whole, false}));
    if (c.whole) {
      EXPECT_EQ(testsupport::ReadBytes(dir + "/MAIL/ECHO1/6.msg"), Base()[1].file);
      EXPECT_EQ(testsupport::ReadBytes(dir + "/MAIL/ECHO1/7.msg"), Base()[3].file);
    }
    EXPECT_EQ(testsupport::ListDir(dir + "/MAIL/ECHO1").size(), c.whole ? 4u : 2u);

    r = faults::RunClean("VLMIMP", {"-e"}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    ExpectAllOut(dir);
  }
}

}  // namespace
