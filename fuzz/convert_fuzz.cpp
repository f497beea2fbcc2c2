// A 5.x installation from the input: CONFIG.BB#, LOG.BB#, USERDAT.BB#,
// USERIDX.BB#, NEWIN.BB#, SECTION.BB#, SUMMARY.BB# and MESSAGE.BB# (the
// input cut as fuzz_support.h's Split does), converted step by step as
// VLMCONV does.  A step that stops on a file it cannot use (a run-time
// error report, LEGACY.ERR) has done what it should; the next step runs on.
#include <cstddef>
#include <cstdint>

#include "convert/convert.h"
#include "convert/legacy.h"
#include "fuzz/fuzz_support.h"
#include "store/store.h"

VLM_FUZZ_CATCH_EXIT

namespace {

const char* const kFiles[] = {"CONFIG.BB#", "LOG.BB#",     "USERDAT.BB#", "USERIDX.BB#",
                              "NEWIN.BB#",  "SECTION.BB#", "SUMMARY.BB#", "MESSAGE.BB#"};
constexpr size_t kFileCount = sizeof kFiles / sizeof kFiles[0];

void CleanUp() {
  store::CloseAllStores();
  store::ReleasePageBuffers();
  convert::StopLegacyLayer();
  fuzzsupport::ResetMemoryBudget();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::QuietConsole();
  fuzzsupport::FreshWorkDirectory();
  std::vector<fuzzsupport::Bytes> parts = fuzzsupport::Split(data, size, kFileCount);
  // An empty part stands for a file that is not there.
  for (size_t i = 0; i < kFileCount; ++i) {
    if (!parts[i].empty()) fuzzsupport::WriteFile(kFiles[i], parts[i]);
  }
  const std::set<int> open = fuzzsupport::OpenDescriptors();
  fuzzsupport::RunStep(open, [] { convert::StartLegacyLayer(); });
  fuzzsupport::RunStep(open, [] { convert::ConvertConfig(); });
  fuzzsupport::RunStep(open, [] { convert::ConvertLog(); });
  fuzzsupport::RunStep(open, [] { convert::ConvertDescriptions(); });
  fuzzsupport::RunStep(open, [] { convert::ConvertAreas(); });
  fuzzsupport::RunStep(open, [] { convert::ConvertMessages(); });
  fuzzsupport::RunStep(open, [] { convert::ConvertUsers(); });
  CleanUp();
  fuzzsupport::ExpectNoFileLeftOpen();
  return 0;
}
