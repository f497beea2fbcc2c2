// Stored-message files (*.msg): one message per file, a 190-byte header and
// the text to the end of the file.  Also the conversions between a file and
// a summary record: names in proper case, the date text, reply prefixes,
// and the control and origin lines that carry addresses.
//
// OFFSET  WIDTH  FIELD
//      0     36  fromUser     zero-terminated, zero-filled
//     36     36  toUser       zero-terminated, zero-filled
//     72     72  subject      zero-terminated, zero-filled
//    144     20  dateTime     zero-terminated, e.g. "5 Jan 90  14:07"
//    164      2  timesRead    above 999: a file this suite exported
//    166      2  destNode
//    168      2  origNode
//    170      2  cost
//    172      2  origNet
//    174      2  destNet
//    176      8  (unused)     written as zeros
//    184      2  replyTo
//    186      2  attribute    the summary flags' bits 0-11 and 15
//    188      2  nextReply
//
// Files from the network need not hold the zero bytes: every text field is
// read up to its first zero or the end of the field, whichever comes first.
// Parsers of message texts never look outside the text they are given.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "bbsdata/bytes.h"
#include "echomail/searcher.h"

namespace echomail {

constexpr size_t kMsgHeaderSize = 190;

constexpr size_t kHdrFromUser = 0;
constexpr size_t kHdrToUser = 36;
constexpr size_t kHdrSubject = 72;
constexpr size_t kHdrDateTime = 144;
constexpr size_t kHdrTimesRead = 164;
constexpr size_t kHdrDestNode = 166;
constexpr size_t kHdrOrigNode = 168;
constexpr size_t kHdrCost = 170;
constexpr size_t kHdrOrigNet = 172;
constexpr size_t kHdrDestNet = 174;
constexpr size_t kHdrUnused = 176;
constexpr size_t kHdrReplyTo = 184;
constexpr size_t kHdrAttribute = 186;
constexpr size_t kHdrNextReply = 188;

constexpr size_t kHdrNameWidth = 36;
constexpr size_t kHdrSubjectWidth = 72;
constexpr size_t kHdrDateWidth = 20;

// Times-read value the exporter writes; anything above 999 is ours.
constexpr uint16_t kExportedTimesRead = 1000;

// Text of a zero-terminated field: up to the first zero or `width` bytes.
std::string GetZeroText(const uint8_t* field, size_t width);
// Stores text into a field, at most width - 1 characters, zero-filled.
void PutZeroText(uint8_t* field, size_t width, const std::string& text);

struct MsgHeader {
  std::array<uint8_t, kMsgHeaderSize> bytes{};

  std::string fromUser() const { return GetZeroText(&bytes[kHdrFromUser], kHdrNameWidth); }
  void setFromUser(const std::string& t) { PutZeroText(&bytes[kHdrFromUser], kHdrNameWidth, t); }
  std::string toUser() const { return GetZeroText(&bytes[kHdrToUser], kHdrNameWidth); }
  void setToUser(const std::string& t) { PutZeroText(&bytes[kHdrToUser], kHdrNameWidth, t); }
  std::string subject() const { return GetZeroText(&bytes[kHdrSubject], kHdrSubjectWidth); }
  void setSubject(const std::string& t) {
    PutZeroText(&bytes[kHdrSubject], kHdrSubjectWidth, t);
  }
  const uint8_t* dateTime() const { return &bytes[kHdrDateTime]; }
  void setDateTime(const std::string& t) { PutZeroText(&bytes[kHdrDateTime], kHdrDateWidth, t); }

  uint16_t timesRead() const { return bbs::GetU16(&bytes[kHdrTimesRead]); }
  void setTimesRead(uint16_t v) { bbs::PutU16(&bytes[kHdrTimesRead], v); }
  int16_t destNode() const { return bbs::GetI16(&bytes[kHdrDestNode]); }
  void setDestNode(int16_t v) { bbs::PutI16(&bytes[kHdrDestNode], v); }
  int16_t origNode() const { return bbs::GetI16(&bytes[kHdrOrigNode]); }
  void setOrigNode(int16_t v) { bbs::PutI16(&bytes[kHdrOrigNode], v); }
  uint16_t cost() const { return bbs::GetU16(&bytes[kHdrCost]); }
  void setCost(uint16_t v) { bbs::PutU16(&bytes[kHdrCost], v); }
  int16_t origNet() const { return bbs::GetI16(&bytes[kHdrOrigNet]); }
  void setOrigNet(int16_t v) { bbs::PutI16(&bytes[kHdrOrigNet], v); }
  int16_t destNet() const { return bbs::GetI16(&bytes[kHdrDestNet]); }
  void setDestNet(int16_t v) { bbs::PutI16(&bytes[kHdrDestNet], v); }
  uint16_t replyTo() const { return bbs::GetU16(&bytes[kHdrReplyTo]); }
  void setReplyTo(uint16_t v) { bbs::PutU16(&bytes[kHdrReplyTo], v); }
  uint16_t attribute() const { return bbs::GetU16(&bytes[kHdrAttribute]); }
  void setAttribute(uint16_t v) { bbs::PutU16(&bytes[kHdrAttribute], v); }
  uint16_t nextReply() const { return bbs::GetU16(&bytes[kHdrNextReply]); }
  void setNextReply(uint16_t v) { bbs::PutU16(&bytes[kHdrNextReply], v); }
};

// ASCII letters to upper case; every other byte unchanged.
std::string AsciiUpper(const std::string& text);

// A letter that starts the text or follows a blank, ",", "-", ".", "/" or
// "_" becomes upper case, every other letter lower case (ASCII letters).
std::string ProperCase(const std::string& text);

// Date text of a DateStamp (second, minute, hour, day, month, year - 1900):
// "5 Jan 90  14:07".  The year is written with two digits (2026 as "26"),
// as stored-message readers expect.  A month outside 1 to 12 (a damaged
// record) is written "???".
std::string DateText(const uint8_t* stamp);

// Parses a header's date field (read up to its first zero or `width`
// bytes) into stamp: day, month name, year, hour ":" minute; a weekday in
// front is skipped.  False when the day is outside 1 to 31, the month name
// is unknown, or no year follows.  A two-digit year below 80 is 20xx, 80 to
// 255 is taken as stored (years since 1900), 1900 to 2155 as a full year.
// On success the second is 0.
bool ParseDateText(const uint8_t* field, size_t width, uint8_t* stamp);

// Removes leading "RE:" prefixes (any case, blanks after each) from a
// subject; a subject that does not start with one stays as it is.
std::string RemoveReplyPrefixes(const std::string& subject);

struct FidoAddress {
  int16_t zone = 0;
  int16_t net = 0;
  int16_t node = 0;
  int16_t point = 0;
};

// The kludge lines put in front of a netmail text: INTL when the
// destination zone is not ours, FMPT when we are a point, TOPT when the
// destination is a point, in that order.
std::string NetmailControlLines(const FidoAddress& destination, const FidoAddress& ours);

// The three exact searchers the importer looks through texts with.
struct ControlSearchers {
  PatternSearcher origin;  // " * Origin:"
  PatternSearcher fmpt;    // 0x01 "FMPT"
  PatternSearcher intl;    // 0x01 "INTL"
};
void MakeControlSearchers(ControlSearchers* searchers);

struct TextSource;

// A message text of `length` bytes; a zero byte within it ends a line of
// text for the parsers as the end of the text does.  The bytes are in
// memory at `data`, or, with data null, fetched from `source`.
struct TextView {
  const uint8_t* data;
  size_t length;
  TextSource* source = nullptr;
};

// The bytes of a text that is not held in memory, fetched a small window
// at a time by `read` (count bytes from offset; false when they cannot be
// read).  Bytes that cannot be read count as the end of the text, and
// `failed` tells.
struct TextSource {
  static constexpr size_t kWindow = 512;
  std::function<bool(size_t offset, uint8_t* bytes, size_t count)> read;
  uint8_t window[kWindow] = {};
  size_t start = 0;   // text offset of window[0]
  size_t filled = 0;  // bytes of the window fetched
  bool failed = false;
};

// Zone, net and node of the origin address of the first INTL line (the
// second address on it); 0 for each part not found.  point stays 0.
FidoAddress ParseIntlOrigin(ControlSearchers* searchers, TextView text);
// The point of the first FMPT line, 0 when there is none.
int16_t ParseFmptPoint(ControlSearchers* searchers, TextView text);
// The address in parentheses on the last origin line (one that starts a
// line); all zero when there is none.
FidoAddress ParseOriginAddress(ControlSearchers* searchers, TextView text);

// Where the lines the three parsers above read begin, found while a text
// goes by a block at a time (as it is copied), so that it need not be held
// whole: positions from the start of the text, kNotFound when there is
// none.  Start with a fresh ControlScan, give it every block in order.
struct ControlScan {
  static constexpr size_t kCarry = kMaxPatternLength;  // as long as any pattern
  size_t seen = 0;              // bytes of the text given so far
  uint8_t carry[kCarry] = {};   // the last of them: a line may begin in one block
  size_t carried = 0;           //   and go on in the next
  long intl = kNotFound;        // the first INTL line
  long fmpt = kNotFound;        // the first FMPT line
  long origin = kNotFound;      // the last origin line that starts a line
};
void ScanControlBlock(ControlSearchers* searchers, ControlScan* scan, const uint8_t* block,
                      size_t length);
// The three parsers, each from the place a scan found (kNotFound: none).
FidoAddress IntlOriginAt(TextView text, long intl);
int16_t FmptPointAt(TextView text, long fmpt);
FidoAddress OriginAddressAt(TextView text, long origin);

}  // namespace echomail
