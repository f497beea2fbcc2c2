// make-sample-5x DIR: writes a small 5.x installation into DIR, for the
// demo of VLMCONV.  Not installed with the suite.
#include <cstdio>
#include <string>

#include "tests/support/e2e.h"
#include "tests/support/legacy_fixtures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::printf("usage: make-sample-5x DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  testsupport::WriteSample5x(dir);
  for (const char* name : {"CONFIG.BB#", "LOG.BB#", "USERDAT.BB#", "USERIDX.BB#", "NEWIN.BB#",
                           "SECTION.BB#", "SUMMARY.BB#", "MESSAGE.BB#"}) {
    if (!testsupport::Exists(dir + "/" + name)) {
      std::printf("make-sample-5x: could not write %s in %s\n", name, dir.c_str());
      return 1;
    }
  }
  return 0;
}
