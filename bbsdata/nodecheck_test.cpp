#include "bbsdata/nodecheck.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/support/child.h"
#include "tests/support/e2e.h"

namespace bbs {
namespace {

testsupport::RunResult CheckIn(const std::string& dir) {
  return testsupport::RunInChild(
      [] {
        CheckNoActiveNode();
        std::fputs("went on\n", stdout);
      },
      dir);
}

TEST(NodeCheckTest, MarkerStopsTheProgramAndIsNamed) {
  // Read-only stands in for the attributes beyond a plain file: the mask
  // takes them all, so such a marker still counts.  The marker is named as
  // it is spelt on disk, so that a stale one is found at once.
  for (const char* marker : {"VLMUP1.BB#", "vlmup123.bb#", "VLMUP.BB#", "VLMUPRO.BB#"}) {
    testsupport::TempDir dir;
    testsupport::WriteText(dir / marker, "");
    if (std::string(marker) == "VLMUPRO.BB#") chmod((dir / marker).c_str(), 0444);
    testsupport::RunResult r = CheckIn(dir.path());
    EXPECT_EQ(r.exitCode, 1) << marker;
    const std::string lines = std::string("A Velmora node is currently active. Can't run this program.\n") +
                              "Found the node marker " + marker +
                              "; if no node is running, it is stale and may be deleted.\n";
    EXPECT_EQ(r.output, lines) << marker;
  }
}

TEST(NodeCheckTest, NoMarkerGoesOn) {
  // A directory of a marker's name, a name the pattern does not cover, and
  // a host name that is no DOS name are no markers.
  testsupport::TempDir dir;
  ASSERT_EQ(mkdir((dir / "VLMUP2.BB#").c_str(), 0755), 0);
  testsupport::WriteText(dir / "VLMUP1234.BB#", "");
  testsupport::WriteText(dir / "VLMUP1.BBS", "");
  testsupport::WriteText(dir / "XVLMUP1.BB#", "");
  testsupport::RunResult r = CheckIn(dir.path());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, "went on\n");
}

TEST(NodeCheckTest, OtherPatternAndMask) {
  testsupport::TempDir dir;
  testsupport::WriteText(dir / "VLMUP12345.BB#", "");  // not 8.3: invisible
  testsupport::WriteText(dir / "VLMUP99.BB#", "");
  testsupport::RunResult r = testsupport::RunInChild(
      [] {
        std::fputs(AnyFileMatches("vlmup*.bb#", 0) ? "yes" : "no", stdout);
        std::fputs(AnyFileMatches("vlmup*.bbs", 0) ? " yes" : " no", stdout);
      },
      dir.path());
  EXPECT_EQ(r.output, "yes no");
}

}  // namespace
}  // namespace bbs
