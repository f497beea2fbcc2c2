// VLMDUMP's readers on a file from the input.  The first byte chooses the
// file's name (and so its layout); the rest is cut as fuzz_support.h's
// Split does into the file and its companion: the store's data file beside
// an index, message.bb# beside summary.dat (shown with the texts).
#include <cstddef>
#include <cstdint>

#include "dump/dump.h"
#include "fuzz/fuzz_support.h"

namespace {

struct Choice {
  const char* file;
  const char* companion;
};
const Choice kChoices[] = {
    {"NEWIN.DAT", nullptr},  {"summary.dat", "message.bb#"}, {"user.dat", nullptr},
    {"SECTION.BB#", nullptr}, {"CONFIG.BB#", nullptr},         {"NODELIST.VLM", nullptr},
    {"NETLIST.VLM", nullptr}, {"LCALR#", nullptr},              {"NEWIN.IX", "NEWIN.DAT"},
    {"summary.ix", "summary.dat"},
};
constexpr size_t kChoiceCount = sizeof kChoices / sizeof kChoices[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzzsupport::QuietConsole();
  fuzzsupport::FreshWorkDirectory();
  const Choice& c = kChoices[data[0] % kChoiceCount];
  std::vector<fuzzsupport::Bytes> parts = fuzzsupport::Split(data + 1, size - 1, 2);
  fuzzsupport::WriteFile(c.file, parts[0]);
  if (c.companion != nullptr) fuzzsupport::WriteFile(c.companion, parts[1]);
  dump::DumpOptions options;
  options.withTexts = true;
  (void)dump::DumpFile(c.file, options);
  fuzzsupport::ExpectNoFileLeftOpen();
  return 0;
}
