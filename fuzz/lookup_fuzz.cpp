// VLMNODE's lookup in compiled files from the input: an address as typed,
// then NODELIST.VLM and NETLIST.VLM (the input cut as fuzz_support.h's
// Split does), looked up as one address and as a whole net.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "nodelist/command_line.h"
#include "nodelist/lookup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::QuietConsole();
  fuzzsupport::FreshWorkDirectory();
  std::vector<fuzzsupport::Bytes> parts = fuzzsupport::Split(data, size, 3);
  const std::string typed(parts[0].begin(), parts[0].end());
  if (!parts[1].empty()) fuzzsupport::WriteFile("NODELIST.VLM", parts[1]);
  if (!parts[2].empty()) fuzzsupport::WriteFile("NETLIST.VLM", parts[2]);
  for (bool wholeNet : {false, true}) {
    nodelist::LookupRequest request;
    request.wholeNet = wholeNet;
    if (!nodelist::ParseAddress(typed, wholeNet, &request.address)) continue;
    nodelist::CompiledFiles files;
    // A failed open may have opened one of the two: closed as VLMNODE does.
    if (!nodelist::OpenCompiledFiles(&files)) {
      nodelist::CloseCompiledFiles(&files);
      continue;
    }
    (void)nodelist::LookUp(&files, request);
    // A second request on the same open files, as a command line of
    // several addresses makes.
    request.address.node += 1;
    (void)nodelist::LookUp(&files, request);
    nodelist::CloseCompiledFiles(&files);
  }
  fuzzsupport::ExpectNoFileLeftOpen();
  return 0;
}
