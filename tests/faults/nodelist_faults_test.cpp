// VLMNCOMP hit by a fault at every file operation: NODELIST.VLM and
// NETLIST.VLM are each either the file of the last run or the whole new
// one, and a run that did not get there says so and exits non-zero.
#include <string>

#include <gtest/gtest.h>

#include "tests/faults/sweep.h"
#include "tests/support/e2e.h"

namespace {

using testsupport::Bytes;

TEST(NodelistFaults, CompiledFilesAreOldOrWholeNewAfterEveryFault) {
  // The files of an earlier run: any bytes will do, they must survive.
  const Bytes oldNodes(3 * 67, 0x41);
  const Bytes oldNets(2 * 67, 0x42);
  Bytes newNodes, newNets;
  faults::SweepJob job;
  job.program = "VLMNCOMP";
  job.build = [&](const std::string& dir) {
    testsupport::WriteText(dir + "/NODELIST.BBS",
                           "Zone,2,Eur,B,Zone_Coord,32-1,9600\r\n"
                           "Host,292,Net,B,Host_Sysop,32-2,9600\r\n"
                           ",1,One,B,First_Sysop,32-3,300\r\n"
                           "Hold,2,Two,B,Held_Sysop,32-4,300\r\n");
    testsupport::WriteBytes(dir + "/NODELIST.VLM", oldNodes);
    testsupport::WriteBytes(dir + "/NETLIST.VLM", oldNets);
  };
  job.reference = [&](const faults::FaultRun& clean) {
    newNodes = testsupport::ReadBytes(clean.dir + "/NODELIST.VLM");
    newNets = testsupport::ReadBytes(clean.dir + "/NETLIST.VLM");
    EXPECT_EQ(newNodes.size(), 5u * 67);
    EXPECT_EQ(newNets.size(), 3u * 67);
  };
  job.check = [&](const faults::FaultRun& run) {
    const Bytes nodes = testsupport::ReadBytes(run.dir + "/NODELIST.VLM");
    const Bytes nets = testsupport::ReadBytes(run.dir + "/NETLIST.VLM");
    EXPECT_TRUE(nodes == oldNodes || nodes == newNodes);
    EXPECT_TRUE(nets == oldNets || nets == newNets);
    bool whole = nodes == newNodes && nets == newNets;
    if (run.result.exitCode == 0) {
      EXPECT_TRUE(whole);
    }
    if (!run.killed() && !whole) {
      EXPECT_NE(run.result.exitCode, 0);
    }
  };
  faults::SweepSize size = faults::Sweep(job);
  std::printf("VLMNCOMP: %ld operations, %ld faulty runs\n", size.operations, size.runs);
}

}  // namespace
