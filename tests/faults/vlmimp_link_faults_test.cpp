// VLMIMP's linking (-l, -lf) hit by a fault at every file operation:
// summary.dat is either as it was or linked whole, byte for byte, never a
// base with some threads linked, a record half written, or links a later
// run would keep as they are; a run that stopped says so, and the next -l
// links the base whole.
#include <algorithm>
#include <filesystem>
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

Bytes Cat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

SummaryFields Message(uint16_t number, uint8_t area, const std::string& subject) {
  SummaryFields f;
  f.number = number;
  f.area = area;
  f.subject = subject;
  f.textOffset = 0;
  f.textLength = 1;
  return f;
}

// The base before (links as given) and the links each record has after a
// whole run.  Subjects are compared by their hash, which ignores letter
// case; threads are per area; a record whose nextReply is set already is
// left alone by -l (but still counts in its thread), and so is one of an
// area that is neither netmail nor external.
struct Linked {
  SummaryFields before;
  uint16_t replyTo;
  uint16_t nextReply;
};

std::vector<Linked> Base(bool force) {
  std::vector<Linked> base = {
      {Message(1, 2, "Lunch"), 0, 3},
      {Message(2, 2, "Other"), 0, 8},
      {Message(3, 2, "LUNCH"), 1, 6},
      {Message(4, 3, "Lunch"), 0, 0},
      {Message(5, 1, "Lunch"), 0, 0},
      {Message(6, 2, "lunch"), 3, 9},
      {Message(7, 5, "Other"), 0, 0},
      {Message(8, 2, "Other"), 2, 0},
      {Message(9, 2, "Lunch"), 6, 0},
  };
  // Linked once before, a thread since grown: 8 keeps its old nextReply
  // of 99 under -l, -lf links it afresh.
  base[7].before.nextReply = 99;
  base[7].nextReply = force ? 0 : 99;
  base[7].replyTo = force ? 2 : 0;
  return base;
}

Bytes Before() {
  Bytes b = testsupport::SummaryHeaderBytes();
  for (const Linked& l : Base(false)) b = Cat({b, testsupport::SummaryBytes(l.before)});
  return b;
}

Bytes After(bool force) {
  Bytes b = testsupport::SummaryHeaderBytes();
  for (const Linked& l : Base(force)) {
    SummaryFields f = l.before;
    f.replyTo = l.replyTo;
    f.nextReply = l.nextReply;
    b = Cat({b, testsupport::SummaryBytes(f)});
  }
  return b;
}

void Build(const std::string& dir) {
  using namespace testsupport;
  WriteBytes(dir + "/CONFIG.BB#", ConfigBytes(ConfigFields{}));
  WriteBytes(dir + "/SECTION.BB#",
             Cat({SectionBytes("FILES", 0, 0, 'F'), SectionBytes("NETMAIL", 1, 0),
                  SectionBytes("ECHO1", 2, 100), SectionBytes("ECHO2", 3, 100),
                  SectionBytes("LOCAL", 5, 0)}));
  fs::create_directories(dir + "/MAIL/ECHO1");
  WriteBytes(dir + "/summary.dat", Before());
  WriteBytes(dir + "/message.bb#", Bytes{'x'});
  WriteBytes(dir + "/user.dat", UserHeaderBytes());
}

// Only summary.dat may change, and nothing but it may be left behind
// except the work file of a run that was killed.
void ExpectOnlyTheBase(const std::string& dir, bool killed) {
  std::vector<std::string> names = testsupport::ListDir(dir);
  std::vector<std::string> expected = {"CONFIG.BB#", "MAIL", "SECTION.BB#", "message.bb#",
                                       "summary.dat", "user.dat"};
  if (killed) {
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::string& n) { return n == "SUMMARY.$$$"; }),
                names.end());
  }
  EXPECT_EQ(names, expected);
  EXPECT_EQ(testsupport::ReadBytes(dir + "/message.bb#"), Bytes{'x'});
}

class VlmimpLinkFaults : public ::testing::TestWithParam<const char*> {};

TEST_P(VlmimpLinkFaults, BaseAsItWasOrLinkedWhole) {
  for (bool force : {false, true}) {
    const std::string option = force ? "-lf" : "-l";
    SCOPED_TRACE(option);
    faults::SweepJob job;
    job.modes = {GetParam()};
    job.program = "VLMIMP";
    job.arguments = {option};
    job.build = Build;
    job.reference = [&](const faults::FaultRun& clean) {
      EXPECT_EQ(testsupport::ReadBytes(clean.dir + "/summary.dat"), After(force));
      ExpectOnlyTheBase(clean.dir, false);
    };
    job.check = [&](const faults::FaultRun& run) {
      const Bytes now = testsupport::ReadBytes(run.dir + "/summary.dat");
      if (run.result.exitCode == 0) {
        EXPECT_EQ(now, After(force));
      } else {
        EXPECT_TRUE(now == Before() || now == After(force)) << "summary.dat in between";
        if (!run.killed()) {
          EXPECT_NE(run.result.output.find("aborting!"), std::string::npos)
              << "a run that stopped must say so";
        }
      }
      ExpectOnlyTheBase(run.dir, run.killed());
      testsupport::RunResult again = faults::RunClean("VLMIMP", {option}, run.dir);
      EXPECT_EQ(again.exitCode, 0) << again.output;
      EXPECT_EQ(testsupport::ReadBytes(run.dir + "/summary.dat"), After(force));
      ExpectOnlyTheBase(run.dir, false);
    };
    faults::SweepSize size = faults::Sweep(job);
    std::printf("VLMIMP %s, %s: %ld operations, %ld faulty runs\n", option.c_str(), GetParam(),
                size.operations, size.runs);
  }
}

INSTANTIATE_TEST_SUITE_P(EachFault, VlmimpLinkFaults, ::testing::Values("eio", "enospc", "kill"));

}  // namespace
