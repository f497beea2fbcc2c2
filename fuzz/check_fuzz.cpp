// VLMCHECK on an installation from the input: the files below (the input
// cut as fuzz_support.h's Split does; an empty part is a file that is not
// there), checked as a sysop's run checks them.  Drive C is the work
// directory, so that the directories the settings name are looked for
// there and nowhere else on the host.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "check/vlmcheck.h"
#include "fuzz/fuzz_support.h"

namespace {

const char* const kFiles[] = {"CONFIG.BB#",  "SECTION.BB#", "LCALR#",      "NEWIN.DAT",
                              "NEWIN.IX",    "NEWIN.DIA",   "summary.dat", "summary.ix",
                              "message.bb#", "user.dat",    "user.ix",     "NODELIST.VLM",
                              "NETLIST.VLM"};
constexpr size_t kFileCount = sizeof kFiles / sizeof kFiles[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::QuietConsole();
  static bool driveSet = false;
  if (!driveSet) {
    setenv("VLM_DRIVE_C", fuzzsupport::WorkDirectory().c_str(), 1);
    driveSet = true;
  }
  fuzzsupport::FreshWorkDirectory();
  std::vector<fuzzsupport::Bytes> parts = fuzzsupport::Split(data, size, kFileCount);
  for (size_t i = 0; i < kFileCount; ++i) {
    if (!parts[i].empty()) fuzzsupport::WriteFile(kFiles[i], parts[i]);
  }
  (void)check::RunVlmcheck({});
  fuzzsupport::ExpectNoFileLeftOpen();
  return 0;
}
