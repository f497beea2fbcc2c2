// VLMIMP's renumber (-r) with a failing disk at every file operation: a run
// that ends with exit status 0 renumbered the whole base and every user's
// last-read numbers; any other run says what failed, on standard error too.
// A read that fails must never pass for the end of the file.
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

constexpr size_t kSummaryRecord = 188;
constexpr size_t kUserRecord = 392;
constexpr size_t kLastRead = 172;  // 100 words, one per area
const uint16_t kOldNumbers[] = {5, 9, 12, 20, 31};

uint16_t Word(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

void Build(const std::string& dir) {
  using namespace testsupport;
  WriteBytes(dir + "/CONFIG.BB#", ConfigBytes(ConfigFields{}));
  WriteBytes(dir + "/SECTION.BB#", SectionBytes("NETMAIL", 1, 0));
  fs::create_directories(dir + "/MAIL");
  Bytes summary = SummaryHeaderBytes();
  for (uint16_t number : kOldNumbers) {
    SummaryFields f;
    f.number = number;
    f.area = 1;
    f.textOffset = 0;
    f.textLength = 1;
    Bytes r = SummaryBytes(f);
    summary.insert(summary.end(), r.begin(), r.end());
  }
  WriteBytes(dir + "/summary.dat", summary);
  WriteBytes(dir + "/message.bb#", Bytes{'x'});
  Bytes users = UserHeaderBytes();
  Bytes reader = UserBytes("ANN READER", {{1, 12}});  // read up to old 12, new 3
  users.insert(users.end(), reader.begin(), reader.end());
  WriteBytes(dir + "/user.dat", users);
}

// Message numbers 1, 2, 3 ... in the records' order, and the reader's
// last-read number carried over.
void ExpectRenumberedWhole(const std::string& dir) {
  const Bytes summary = testsupport::ReadBytes(dir + "/summary.dat");
  ASSERT_EQ(summary.size(), (std::size(kOldNumbers) + 1) * kSummaryRecord);
  for (size_t i = 1; i <= std::size(kOldNumbers); ++i) {
    EXPECT_EQ(Word(summary, i * kSummaryRecord + 4), i) << "record " << i;
  }
  const Bytes users = testsupport::ReadBytes(dir + "/user.dat");
  ASSERT_EQ(users.size(), 2 * kUserRecord);
  EXPECT_EQ(Word(users, kUserRecord + kLastRead + 2), 3);
}

TEST(VlmimpRenumberFaults, ExitZeroOnlyForAWholeRenumber) {
  faults::SweepJob job;
  job.modes = {"eio"};
  job.program = "VLMIMP";
  job.arguments = {"-r"};
  job.build = Build;
  job.reference = [](const faults::FaultRun& clean) { ExpectRenumberedWhole(clean.dir); };
  job.check = [](const faults::FaultRun& run) {
    if (run.result.exitCode == 0) {
      ExpectRenumberedWhole(run.dir);
    } else {
      EXPECT_NE(run.result.errors, "") << "a run that failed must say so:\n" << run.result.output;
    }
  };
  faults::SweepSize size = faults::Sweep(job);
  std::printf("VLMIMP -r, eio: %ld operations, %ld faulty runs\n", size.operations, size.runs);
}

}  // namespace
