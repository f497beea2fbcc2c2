// VLMFILE hit by a fault at every file operation (the store's rebuild
// included): a run that did not finish says so and exits non-zero, and the
// next run ends with the descriptions a clean run gives, none lost and none
// doubled, in a sound NEWIN store.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "tests/faults/sweep.h"
#include "tests/support/e2e.h"
#include "tests/support/newin_fixture.h"
#include "tests/support/newin_store.h"
#include "tests/support/section_fixture.h"
#include "tests/support/store_sound.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;

constexpr size_t kRecord = 162;

testsupport::NewinFields Described(const std::string& file, const std::string& area) {
  testsupport::NewinFields f;
  f.fileName = file;
  f.areaName = area;
  return f;
}

// Two areas; a described file, a description whose file is gone, files
// without descriptions, a file in both areas (a duplicate for the rebuild)
// and a deleted record.
void Build(const std::string& dir) {
  using namespace testsupport;
  WriteBytes(dir + "/SECTION.BB#", SectionFile({FileArea("UTILS"), FileArea("GAMES")}));
  fs::create_directories(dir + "/UTILS");
  fs::create_directories(dir + "/GAMES");
  for (const char* f : {"UTILS/KEEP.ZIP", "UTILS/NEW1.ZIP", "UTILS/NEW2.ARC", "GAMES/NEW1.ZIP",
                        "GAMES/CHESS.ZIP"}) {
    WriteText(dir + "/" + f, f);
  }
  MakeNewinStore(dir, {NewinRecordBytes(Described("KEEP.ZIP", "UTILS")),
                       NewinRecordBytes(Described("GONE.ZIP", "UTILS")),
                       NewinRecordBytes(Described("OLD.ZIP", "GAMES"))},
                 {3});
}

std::string Counted(const Bytes& b, size_t offset) {
  return std::string(b.begin() + static_cast<long>(offset) + 1,
                     b.begin() + static_cast<long>(offset + 1 + b[offset]));
}

// The live descriptions of NEWIN.DAT: file, area, state, text.
using Description = std::tuple<std::string, std::string, int, std::string>;

std::vector<Description> Descriptions(const std::string& dir) {
  std::vector<Description> out;
  const Bytes data = testsupport::ReadBytes(dir + "/NEWIN.DAT");
  for (size_t at = kRecord; at + kRecord <= data.size(); at += kRecord) {
    if (data[at] != 0 || data[at + 1] != 0 || data[at + 2] != 0 || data[at + 3] != 0) continue;
    out.emplace_back(Counted(data, at + 11), Counted(data, at + 60), data[at + 10],
                     Counted(data, at + 73));
  }
  std::sort(out.begin(), out.end());
  return out;
}

::testing::AssertionResult Sound(const std::string& dir) {
  testsupport::StoreCheckOptions options;
  options.keyText = [](const Bytes& r, int) -> std::optional<std::string> { return Counted(r, 11); };
  return testsupport::StoreIsSound(dir + "/NEWIN", options);
}

class VlmfileFaults : public ::testing::TestWithParam<const char*> {};

TEST_P(VlmfileFaults, NoDescriptionLostOrDoubledAndTheNextRunFinishes) {
  std::vector<Description> after;
  faults::SweepJob job;
  job.modes = {GetParam()};
  job.program = "VLMFILE";
  job.build = Build;
  job.reference = [&](const faults::FaultRun& clean) {
    after = Descriptions(clean.dir);
    // KEEP, GONE (missing now), NEW1 and NEW2 of UTILS, CHESS of GAMES; the
    // second NEW1 went to NEWIN.MSG as a duplicate.
    EXPECT_EQ(after.size(), 5u);
    EXPECT_TRUE(testsupport::Exists(clean.dir + "/NEWIN.MSG"));
    EXPECT_TRUE(Sound(clean.dir));
  };
  job.check = [&](const faults::FaultRun& run) {
    if (run.result.exitCode == 0) {
      EXPECT_EQ(Descriptions(run.dir), after);
      EXPECT_TRUE(Sound(run.dir));
      EXPECT_FALSE(testsupport::Exists(run.dir + "/NEWIN.SAV"));
      return;
    }
    EXPECT_EQ(run.result.output.find("has been saved as NEWIN.BAK"), std::string::npos);
    testsupport::RunResult again = faults::RunClean("VLMFILE", {}, run.dir);
    EXPECT_EQ(again.exitCode, 0) << again.output;
    EXPECT_EQ(Descriptions(run.dir), after);
    EXPECT_TRUE(Sound(run.dir));
    EXPECT_FALSE(testsupport::Exists(run.dir + "/NEWIN.SAV"));
  };
  faults::SweepSize size = faults::Sweep(job);
  std::printf("VLMFILE, %s: %ld operations, %ld faulty runs\n", GetParam(), size.operations,
              size.runs);
}

INSTANTIATE_TEST_SUITE_P(EachFault, VlmfileFaults, ::testing::Values("eio", "enospc", "kill"));

}  // namespace
