#include "filemaint/area_paths.h"

#include <gtest/gtest.h>

namespace filemaint {
namespace {

TEST(AreaPathsTest, AreaAndScanDirectories) {
  struct Case {
    std::string bbs;
    char drive;
    std::string name, area, scan;
  } cases[] = {
      {"C:\\BBS", 'C', "UTILS", "C:\\BBS\\UTILS", "C:\\BBS\\UTILS"},
      {"C:\\BBS", 'D', "UTILS", "D:\\UTILS", "D:\\UTILS"},
      // The BBS in a root: areas on its drive are in the root as well.
      {"C:\\", 'C', "UTILS", "C:\\UTILS", "C:\\UTILS"},
      // The letter's case counts: c is not the BBS drive C.
      {"C:\\BBS", 'c', "UTILS", "c:\\UTILS", "c:\\UTILS"},
      {"C:\\VLM\\BBS", 'C', "GAMES", "C:\\VLM\\BBS\\GAMES", "C:\\VLM\\BBS\\GAMES"},
      // A name with a drive prefix: the scan leaves the prefix out.
      {"C:\\BBS", 'C', "E:DOCS", "C:\\BBS\\E:DOCS", "C:\\BBS\\DOCS"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AreaDirectory(c.bbs, c.drive, c.name), c.area) << c.bbs << " " << c.name;
    EXPECT_EQ(ScanDirectory(c.bbs, c.drive, c.name), c.scan) << c.bbs << " " << c.name;
  }
}

}  // namespace
}  // namespace filemaint
