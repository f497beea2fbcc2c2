// NODELIST.BBS from the network, compiled as VLMNCOMP's two passes do:
// lines read through the text reader, each applied to the working record,
// each record counted into the net groups and each group finished.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "nodelist/line.h"
#include "nodelist/passes.h"
#include "nodelist/textfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::QuietConsole();
  fuzzsupport::FreshWorkDirectory();
  fuzzsupport::WriteFile("NODELIST.BBS", data, size);

  // The line functions on the raw bytes as one line.
  std::string raw(reinterpret_cast<const char*>(data), size);
  (void)nodelist::ReadNumber(raw);
  std::string_view line = raw;
  (void)nodelist::TakeKeyword(line);
  for (int i = 0; i < 8; ++i) (void)nodelist::NextToken(line);

  static nodelist::TextFile text;
  text = nodelist::TextFile();
  if (nodelist::OpenText("NODELIST.BBS", &text) != 0) {
    fuzzsupport::ExpectNoFileLeftOpen();
    return 0;
  }
  nodelist::FirstPassState first;
  nodelist::SecondPassState second;
  nodelist::NetGroup finished;
  nodelist::NetListTally tally;
  int64_t n = 0;
  if (nodelist::AddToNetList(first.work, n++, &second, &finished)) {
    (void)nodelist::FinishGroup(&finished, &tally);
  }
  std::string_view next;
  while (nodelist::ReadTextLine(&text, &next)) {
    (void)nodelist::ApplyLine(next, &first);
    if (nodelist::AddToNetList(first.work, n++, &second, &finished)) {
      (void)nodelist::FinishGroup(&finished, &tally);
    }
  }
  (void)nodelist::FinishGroup(&second.work, &tally);
  nodelist::CloseText(&text);
  fuzzsupport::ExpectNoFileLeftOpen();
  return 0;
}
