// VLMIMP's renumber (-r) hit by a fault at every file operation: the
// directory is byte for byte either as it was before the run or as a whole
// renumber leaves it, at once or after one later VLMIMP run (of any other
// job) has finished or taken back what the cut-short run left.  Never a
// base renumbered with its users' last-read numbers still in the old
// numbering, a record half written, or a work file left for good.  A run
// that stopped says so; one that finished a renumber starts keyfill.
//
// keyfill is the stand-in here: its own stops are keyfill's sweep.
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
using testsupport::SummaryFields;

// Every file of the BBS directory (and the mail directory below it) with
// its bytes, but keyfill's record of having run.
using Snapshot = std::map<std::string, Bytes>;
constexpr const char* kKeyfillLog = "KEYFILL.LOG";

Snapshot Take(const std::string& dir) {
  Snapshot s;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(e.path(), dir).string();
    if (name == kKeyfillLog) continue;
    s[name] = e.is_directory() ? Bytes{'/'} : testsupport::ReadBytes(e.path().string());
  }
  return s;
}

std::string Names(const Snapshot& s) {
  std::string names;
  for (const auto& [name, bytes] : s) names += name + " (" + std::to_string(bytes.size()) + ") ";
  return names;
}

Bytes Cat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

SummaryFields Message(uint16_t number, uint16_t replyTo, uint16_t nextReply) {
  SummaryFields f;
  f.number = number;
  f.area = 1;
  f.replyTo = replyTo;
  f.nextReply = nextReply;
  f.textOffset = 0;
  f.textLength = 1;
  return f;
}

// Old numbers 5, 9, 12, 20, 31 become 1 to 5.  5 names 12 as next and 12
// replies to 5; 20 replies to a message that is gone.  A piece shorter
// than a record ends each file, as a cut copy may leave it: it stays.
const Bytes kPiece = {1, 2, 3, 4, 5};

Bytes Summary(bool renumbered) {
  const std::vector<SummaryFields> before = {Message(5, 0, 12), Message(9, 0, 0),
                                             Message(12, 5, 0), Message(20, 7, 0),
                                             Message(31, 0, 0)};
  const std::vector<SummaryFields> after = {Message(1, 0, 3), Message(2, 0, 0),
                                            Message(3, 1, 0), Message(4, 0, 0),
                                            Message(5, 0, 0)};
  Bytes b = testsupport::SummaryHeaderBytes(31);
  for (const SummaryFields& f : renumbered ? after : before) {
    b = Cat({b, testsupport::SummaryBytes(f)});
  }
  return Cat({b, kPiece});
}

// Ann read up to 12 in area 1 and 10 (gone: the one before 12) in area 2;
// Bob up to 31 in area 1 and 40 (past the end) in area 3; Cy read nothing.
Bytes Users(bool renumbered) {
  using testsupport::UserBytes;
  return Cat({testsupport::UserHeaderBytes(),
              renumbered ? UserBytes("ANN READER", {{1, 3}, {2, 2}})
                         : UserBytes("ANN READER", {{1, 12}, {2, 10}}),
              renumbered ? UserBytes("BOB READER", {{1, 5}, {3, 0}})
                         : UserBytes("BOB READER", {{1, 31}, {3, 40}}),
              UserBytes("CY NOBODY", {}), kPiece});
}

void Build(const std::string& dir) {
  using namespace testsupport;
  WriteBytes(dir + "/CONFIG.BB#", ConfigBytes(ConfigFields{}));
  WriteBytes(dir + "/SECTION.BB#", SectionBytes("NETMAIL", 1, 0));
  fs::create_directories(dir + "/MAIL");
  WriteBytes(dir + "/summary.dat", Summary(false));
  WriteBytes(dir + "/message.bb#", Bytes{'x'});
  WriteBytes(dir + "/user.dat", Users(false));
  WriteText(dir + "/summary.ix", "the index of the old numbers");
  fs::copy_file(VLM_FAKE_KEYFILL, dir + "/keyfill");
}

// The whole renumber, worked out by hand from the formats.
Snapshot Renumbered(const std::string& dir) {
  Snapshot s = Take(dir);
  s["summary.dat"] = Summary(true);
  s["user.dat"] = Users(true);
  s.erase("summary.ix");
  return s;
}

bool Leftovers(const std::string& dir) {
  for (const char* name : {"VLMREN.JNL", "SUMMARY.REN", "USER.REN"}) {
    if (testsupport::Exists(dir + "/" + name)) return true;
  }
  return false;
}

class VlmimpRenumberFaults : public ::testing::TestWithParam<const char*> {};

TEST_P(VlmimpRenumberFaults, FilesAsTheyWereOrRenumberedWhole) {
  Snapshot before, after;
  {
    testsupport::TempDir dir;
    Build(dir.path());
    before = Take(dir.path());
    after = Renumbered(dir.path());
  }
  faults::SweepJob job;
  job.modes = {GetParam()};
  job.program = "VLMIMP";
  job.arguments = {"-r"};
  job.build = Build;
  job.reference = [&](const faults::FaultRun& clean) {
    EXPECT_EQ(Take(clean.dir), after) << Names(Take(clean.dir));
    EXPECT_TRUE(testsupport::Exists(clean.dir + "/" + kKeyfillLog));
  };
  long followUps = 0;
  job.check = [&](const faults::FaultRun& run) {
    if (run.result.exitCode != 0 && !run.killed()) {
      EXPECT_NE(run.result.errors.find("aborting!"), std::string::npos)
          << "a run that stopped must say so on standard error too";
    }
    if (run.result.exitCode == 0) {
      EXPECT_EQ(Take(run.dir), after);
    }
    if (Leftovers(run.dir)) {
      // Any job of VLMIMP finishes or takes back what is left first; an
      // import with nothing to import changes nothing else.
      ++followUps;
      fs::remove(run.dir + "/" + kKeyfillLog);
      testsupport::RunResult again = faults::RunClean("VLMIMP", {"-i"}, run.dir);
      EXPECT_EQ(again.exitCode, 0) << again.output;
      EXPECT_FALSE(Leftovers(run.dir));
      if (Take(run.dir) == after) {
        EXPECT_TRUE(testsupport::Exists(run.dir + "/" + kKeyfillLog))
            << "a renumber finished by a later run must start keyfill";
      }
    }
    const Snapshot now = Take(run.dir);
    EXPECT_TRUE(now == before || now == after) << "in between: " << Names(now);
  };
  faults::SweepSize size = faults::Sweep(job);
  std::printf("VLMIMP -r, %s: %ld operations, %ld faulty runs, %ld finished by a later run\n",
              GetParam(), size.operations, size.runs, followUps);
}

INSTANTIATE_TEST_SUITE_P(EachFault, VlmimpRenumberFaults,
                         ::testing::Values("eio", "enospc", "kill"));

}  // namespace
