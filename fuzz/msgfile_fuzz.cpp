// A stored-message file from the network: its 190-byte header and the text
// after it, taken apart as the importer does (names, subject, date, and
// the addresses of the control and origin lines), and the searcher run
// over the text in both directions.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bbsdata/summary_record.h"
#include "echomail/msgfile.h"
#include "echomail/searcher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace echomail;
  MsgHeader header;
  size_t headerBytes = size < kMsgHeaderSize ? size : kMsgHeaderSize;
  std::copy(data, data + headerBytes, header.bytes.begin());
  // The text with a zero after it, as the importer holds it.
  std::vector<uint8_t> text(data + headerBytes, data + size);
  size_t textLength = text.size();
  text.push_back(0);

  bbs::SummaryRecord r;
  bool dated = ParseDateText(header.dateTime(), kHdrDateWidth, r.written());
  if (dated) (void)DateText(r.written());
  r.setFromName(AsciiUpper(header.fromUser()));
  r.setToName(AsciiUpper(header.toUser()));
  r.setSubject(RemoveReplyPrefixes(header.subject()));
  (void)ProperCase(header.fromUser());
  (void)r.fromName();
  (void)r.subject();

  ControlSearchers searchers;
  MakeControlSearchers(&searchers);
  TextView view{text.data(), textLength};
  FidoAddress origin = ParseOriginAddress(&searchers, view);
  FidoAddress intl = ParseIntlOrigin(&searchers, view);
  int16_t point = ParseFmptPoint(&searchers, view);
  FidoAddress ours{1, 2, 3, point};
  (void)NetmailControlLines({intl.zone, header.destNet(), header.destNode(), origin.point}, ours);

  // A pattern from the text's first bytes, looked for both ways, case
  // blind and exact.
  if (textLength > 0) {
    size_t patternLength = text[0] % 40;
    if (patternLength > textLength) patternLength = textLength;
    std::string pattern(text.begin(), text.begin() + patternLength);
    PatternSearcher s;
    MakeSearcher(&s, pattern, (header.bytes[0] & 1) != 0);
    size_t from = header.bytes[1] % (textLength + 1);
    (void)Search(&s, text.data(), from, textLength);
    (void)Search(&s, text.data(), textLength, from);
    (void)Search(&s, text.data(), from, 0);
  }
  return 0;
}
