// AREA-TAG and EXT-SWAP hit by a fault at every file operation: NEWIN.DAT
// is either the file of before the run or the whole rewritten one, and a
// run that did not get there says so and exits non-zero.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/faults/sweep.h"
#include "tests/support/e2e.h"
#include "tests/support/newin_fixture.h"

namespace {

using testsupport::Bytes;
using testsupport::NewinFields;

NewinFields Description(const std::string& file, const std::string& area) {
  NewinFields f;
  f.fileName = file;
  f.areaName = area;
  return f;
}

struct EditorCase {
  const char* program;
  std::vector<std::string> arguments;
  std::vector<NewinFields> before;
  std::vector<NewinFields> after;  // worked out by hand from the arguments
};

std::vector<EditorCase> Cases() {
  std::vector<EditorCase> cases;
  // Five records, two of them in the area that moves.
  std::vector<NewinFields> before = {Description("A.ARC", "FILES"), Description("B.ZIP", "UTILS"),
                                     Description("C.ARC", "FILES"), Description("D.ARC", "UTILS"),
                                     Description("E.TXT", "GAMES")};
  std::vector<NewinFields> moved = before;
  moved[0].areaName = "ARCHIVE";
  moved[2].areaName = "ARCHIVE";
  cases.push_back({"AREA-TAG", {"files", "archive"}, before, moved});
  std::vector<NewinFields> swapped = before;
  swapped[0].fileName = "A.ZIP";
  swapped[2].fileName = "C.ZIP";
  swapped[3].fileName = "D.ZIP";
  cases.push_back({"EXT-SWAP", {"arc", "zip", "all"}, before, swapped});
  return cases;
}

TEST(EditorFaults, NewinIsOldOrWholeNewAfterEveryFault) {
  for (const EditorCase& c : Cases()) {
    SCOPED_TRACE(c.program);
    const Bytes oldFile = testsupport::NewinFile(c.before);
    const Bytes newFile = testsupport::NewinFile(c.after);
    faults::SweepJob job;
    job.program = c.program;
    job.arguments = c.arguments;
    job.build = [&](const std::string& dir) { testsupport::WriteBytes(dir + "/NEWIN.DAT", oldFile); };
    job.reference = [&](const faults::FaultRun& clean) {
      EXPECT_EQ(testsupport::ReadBytes(clean.dir + "/NEWIN.DAT"), newFile);
    };
    job.check = [&](const faults::FaultRun& run) {
      ASSERT_TRUE(testsupport::Exists(run.dir + "/NEWIN.DAT"));
      const Bytes left = testsupport::ReadBytes(run.dir + "/NEWIN.DAT");
      if (run.result.exitCode == 0) {
        EXPECT_EQ(left, newFile);
      } else {
        EXPECT_TRUE(left == oldFile || left == newFile);
      }
      if (!run.killed() && left != newFile) {
        EXPECT_NE(run.result.exitCode, 0);
      }
    };
    faults::SweepSize size = faults::Sweep(job);
    std::printf("%s: %ld operations, %ld faulty runs\n", c.program, size.operations, size.runs);
  }
}

}  // namespace
