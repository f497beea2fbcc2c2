/*
 * Tests for the stored-message helpers: header offsets and widths, proper case, date text both
 * ways, reply prefixes, netmail kludge lines, and the INTL, FMPT and origin parsers. The parser
 * cases are kept in shared tables and run twice. Once they run over the whole text in memory. Once
 * the text is fed to ScanControlBlock in blocks of several sizes and the parsers then fetch bytes
 * back through a TextSource. Both paths must give the same addresses.
 */
#include "echomail/msgfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace echomail {
namespace {

using Stamp = std::array<uint8_t, 6>;  // second, minute, hour, day, month, year-1900

TEST(MsgHeaderTest, EveryFieldAtItsOffset) {
  MsgHeader h;
  // Filling with 0xEE first shows which bytes the setters touch: 176-183 must keep 0xEE, and each
  // text field must be zeroed to its full width.
  h.bytes.fill(0xEE);
  h.setFromUser("John Public");
  h.setToUser("All");
  h.setSubject("Lunch");
  h.setDateTime("5 Jan 90  14:07");
  h.setTimesRead(1000);
  h.setDestNode(6);
  h.setOrigNode(56);
  h.setCost(0x0102);
  h.setOrigNet(234);
  h.setDestNet(345);
  h.setReplyTo(0x1112);
  h.setAttribute(0x8108);
  h.setNextReply(0x2122);

  std::array<uint8_t, 190> want;
  want.fill(0xEE);
  // Expected bytes of a text field: the whole width zeroed, then the text at its start.
  auto text = [&](size_t at, size_t width, const char* s) {
    for (size_t i = 0; i < width; ++i) want[at + i] = 0;
    std::memcpy(&want[at], s, std::strlen(s));
  };
  text(0, 36, "John Public");
  text(36, 36, "All");
  text(72, 72, "Lunch");
  text(144, 20, "5 Jan 90  14:07");
  // Words are little-endian, low byte first: 1000 (0x03E8) is E8 03.
  auto word = [&](size_t at, unsigned v) {
    want[at] = v & 0xFF;
    want[at + 1] = v >> 8;
  };
  word(164, 1000);
  word(166, 6);
  word(168, 56);
  word(170, 0x0102);
  word(172, 234);
  word(174, 345);
  word(184, 0x1112);
  word(186, 0x8108);
  word(188, 0x2122);
  EXPECT_EQ(h.bytes, want);  // 176-183 untouched

  EXPECT_EQ(h.fromUser(), "John Public");
  EXPECT_EQ(h.toUser(), "All");
  EXPECT_EQ(h.subject(), "Lunch");
  EXPECT_EQ(h.timesRead(), 1000);
  EXPECT_EQ(h.destNode(), 6);
  EXPECT_EQ(h.origNode(), 56);
  EXPECT_EQ(h.cost(), 0x0102);
  EXPECT_EQ(h.origNet(), 234);
  EXPECT_EQ(h.destNet(), 345);
  EXPECT_EQ(h.replyTo(), 0x1112);
  EXPECT_EQ(h.attribute(), 0x8108);
  EXPECT_EQ(h.nextReply(), 0x2122);
}

TEST(MsgHeaderTest, FieldsWithoutZeroBytesStayInside) {
  MsgHeader h;
  // No field holds a zero, so each getter must stop at its own width instead of running into the
  // next field.
  h.bytes.fill('A');
  EXPECT_EQ(h.fromUser(), std::string(36, 'A'));
  EXPECT_EQ(h.toUser(), std::string(36, 'A'));
  EXPECT_EQ(h.subject(), std::string(72, 'A'));
  // A text as long as the field keeps its last byte for the zero.
  h.setSubject(std::string(80, 's'));
  // Eighty bytes are stored as 71 (width 72 less one), and the zero lands at offset 143, the
  // subject's last byte.
  EXPECT_EQ(h.subject(), std::string(71, 's'));
  EXPECT_EQ(h.bytes[72 + 71], 0);
}

// The apostrophe is not a separator, so O'BRIEN gives "O'brien"; byte 0x84 is no separator either,
// so the L after it is lowered.
TEST(MsgFileTest, ProperCase) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"JOHN O'BRIEN-SMITH", "John O'brien-Smith"},
      {"J.R. EWING", "J.R. Ewing"},
      {"mary_ann/x,y", "Mary_Ann/X,Y"},
      {"NETMAIL", "Netmail"},
      {"\x84LF 2ND", "\x84lf 2nd"},  // only ASCII letters change
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ProperCase(c.in), c.out) << c.in;
}

TEST(MsgFileTest, DateTextFromStamp) {
  struct {
    Stamp stamp;
    const char* text;
  } cases[] = {
      {{0, 7, 14, 5, 1, 90}, "5 Jan 90  14:07"},
      {{59, 0, 0, 31, 12, 99}, "31 Dec 99  00:00"},
      {{0, 5, 9, 1, 1, 100}, "1 Jan 00  09:05"},  // 2000
      {{0, 0, 10, 12, 6, 126}, "12 Jun 26  10:00"},  // 2026
      {{0, 0, 10, 12, 13, 126}, "12 ??? 26  10:00"},  // damaged month
  };
  for (const auto& c : cases) EXPECT_EQ(DateText(c.stamp.data()), c.text);
}

// Year cases: "79" gives 179 and "80" stays 80, since below 80 means 20xx; "1991" gives 91 and
// "2155" gives 255.
TEST(MsgFileTest, DateTextToStamp) {
  struct {
    const char* field;
    bool ok;
    Stamp stamp;
  } cases[] = {
      {"1 jan 90 0:5", true, {0, 5, 0, 1, 1, 90}},
      {"Wed 13 Jan 90 14:07", true, {0, 7, 14, 13, 1, 90}},
      {"12 Dec 26  10:00", true, {0, 0, 10, 12, 12, 126}},
      {"5 Feb 1991 10:00", true, {0, 0, 10, 5, 2, 91}},
      {"5 Feb 00 10:00", true, {0, 0, 10, 5, 2, 100}},
      {"5 Feb 79 10:00", true, {0, 0, 10, 5, 2, 179}},
      {"5 Feb 80 10:00", true, {0, 0, 10, 5, 2, 80}},
      {"5 Feb 126 10:00", true, {0, 0, 10, 5, 2, 126}},
      {"5 Feb 2155 10:00", true, {0, 0, 10, 5, 2, 255}},
      {"5 Feb 2156 10:00", true, {0, 0, 10, 5, 2, 2156 % 256}},
      {"31 Dec 89  23:59:58", true, {0, 59, 23, 31, 12, 89}},  // seconds ignored
      {"12 Jan 90", true, {0, 0, 0, 12, 1, 90}},  // hour and minute unchecked
      {"32 Jan 90  10:00", false, {}},
      {"12 Foo 90  10:00", false, {}},
      {"12 Jan", false, {}},
      {"0 Jan 90  10:00", false, {}},
      {"", false, {}},
      {"Jan", false, {}},
  };
  for (const auto& c : cases) {
    // Zero-filled to 20 bytes, so each case ends at its first zero as a header field would.
    uint8_t field[20] = {};
    std::memcpy(field, c.field, std::strlen(c.field));
    Stamp got{};
    // Prefilled with 0x77 so that any byte the parse leaves unset shows as a mismatch, e.g. the
    // seconds byte, which must come out 0 even after ":58".
    got.fill(0x77);
    EXPECT_EQ(ParseDateText(field, sizeof field, got.data()), c.ok) << c.field;
    // The stamp is compared only on success; after false its contents are not checked.
    if (c.ok) {
      EXPECT_EQ(got, c.stamp) << c.field;
    }
  }
}

TEST(MsgFileTest, DateFieldWithoutZeroIsReadToItsEnd) {
  // Twenty bytes and no zero, with more digits behind the field that the
  // parse must not take into the minute.
  const char bytes[] = "Wed 12 Dec 26  10:0977";
  Stamp got{};
  ASSERT_TRUE(ParseDateText(reinterpret_cast<const uint8_t*>(bytes), 20, got.data()));
  // The minute 9 comes from the field's last two bytes "09"; year 26, below 80, becomes 126.
  EXPECT_EQ(got, (Stamp{0, 9, 10, 12, 12, 126}));
}

// Only prefixes at the very start go, repeatedly, with blanks after each; a leading blank, or "Re"
// without a colon as in "Rerun", stops it.
TEST(MsgFileTest, ReplyPrefixes) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"Re: RE:  Lunch", "Lunch"},
      {"re:x", "x"},
      {"Lunch RE: tomorrow", "Lunch RE: tomorrow"},
      {" Re: Lunch", " Re: Lunch"},
      {"RE:", ""},
      {"Re:Re:Re: a Re: b", "a Re: b"},
      {"Rerun", "Rerun"},
  };
  for (const auto& c : cases) EXPECT_EQ(RemoveReplyPrefixes(c.in), c.out) << c.in;
}

// Zone 1 matches ours, so no INTL; INTL names the destination first, then our address; our point 7
// gives FMPT, the destination point 3 gives TOPT.
TEST(MsgFileTest, NetmailControlLines) {
  FidoAddress ours{1, 234, 56, 0};
  FidoAddress point{1, 234, 56, 7};
  struct {
    FidoAddress destination, ours;
    std::string lines;
  } cases[] = {
      {{1, 345, 6, 0}, ours, ""},
      {{2, 345, 6, 0}, ours, "\x01INTL 2:345/6 1:234/56\r\n"},
      {{1, 345, 6, 3}, point, "\x01" "FMPT 7\r\n\x01TOPT 3\r\n"},
      {{2, 345, 6, 3}, point, "\x01INTL 2:345/6 1:234/56\r\n\x01" "FMPT 7\r\n\x01TOPT 3\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(NetmailControlLines(c.destination, c.ours), c.lines);
}

// The view points into the string's bytes with no source, so the string must outlive it.
TextView View(const std::string& s) {
  return TextView{reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// intl is the expected zone, net and node from the INTL line's second address; point is the
// expected FMPT value.
struct IntlCase {
  std::string text;
  FidoAddress intl;
  int16_t point;
};

// The last case puts 3000 bytes between the first INTL and the later lines. That is more than a
// 512-byte window and most block sizes, so the second INTL must not replace the first.
std::vector<IntlCase> IntlCases() {
  return {
      {"\x01INTL 2:345/6 1:234/56\r\n\x01" "FMPT 7\r\nHi\r\n", {1, 234, 56, 0}, 7},
      {"Hi\r\n\x01INTL 2:345/6 1:234/56", {1, 234, 56, 0}, 0},  // at the very end
      {"\x01INTL 2:345/6 1:234\r\n", {1, 0, 0, 0}, 0},           // no "/" after the net
      {"\x01INTL 2:345/6 234/56\r\n", {0, 0, 0, 0}, 0},          // no zone
      {"\x01INTL 2:345/6 1:/56\r\n", {1, 0, 0, 0}, 0},           // "/" passed only after a net
      {"\x01INTL 2:345/6", {0, 0, 0, 0}, 0},                     // no blank after it
      {"\x01INTL", {0, 0, 0, 0}, 0},
      {"\x01" "FMPT x\r\n\x01" "FMPT 9\r\n", {0, 0, 0, 0}, 0},    // the first one counts
      {"\x01" "FMPT", {0, 0, 0, 0}, 0},
      {"no kludges", {0, 0, 0, 0}, 0},
      // Far apart, past any block and window: the first of each counts.
      {"\x01INTL 2:3/4 5:6/7\r\n" + std::string(3000, 'x') + "\x01" "FMPT 8\r\n\x01INTL 1:1/1 9:9/9\r\n",
       {5, 6, 7, 0}, 8},
  };
}

struct OriginCase {
  std::string text;
  FidoAddress want;
};

// The address comes from the last parentheses on the line, so "(0:0/0) (1:2/3)" gives 1:2/3. The
// line must follow a CR or LF, so an origin at offset 0, or one after "Hi ", gives all zero.
std::vector<OriginCase> OriginCases() {
  return {
      {"Hi\r\n * Origin: The Shack (Home of Echoes) (1:234/56.7)\r\nSEEN-BY: 1/2\r\n",
       {1, 234, 56, 7}},
      {"Hi\r\n * Origin: Plain (1:2/3)\r\n", {1, 2, 3, 0}},
      {"Hi\r * Origin: Net only (234/56.7)", {0, 234, 56, 7}},
      {"Hi\n * Origin: Net only (234/56)", {0, 234, 56, 0}},
      {"Hi\r\n * Origin: Zero first (0:0/0) (1:2/3)\r\n", {1, 2, 3, 0}},
      {"Hi\r\n * Origin: (  1: 2/ 3)", {1, 2, 3, 0}},  // blanks before numbers
      {"Hi\r\n * Origin: No address here\r\n", {0, 0, 0, 0}},
      {"Hi\r\n * Origin: Bad (x) (", {0, 0, 0, 0}},
      {"Hi there\r\n", {0, 0, 0, 0}},
      {" * Origin: At the start (1:2/3)", {0, 0, 0, 0}},
      {"Hi * Origin: Not a line start (1:2/3)", {0, 0, 0, 0}},
      // The last origin line that starts a line counts.
      {"\r\n * Origin: A (1:1/1)\r\n * Origin: B (2:2/2)\r\nx * Origin: C (3:3/3)", {2, 2, 2, 0}},
      // A zero byte ends the text for the address scan.
      {std::string("\r\n * Origin: Z (\0 1:2/3)", 24), {0, 0, 0, 0}},
      // The address far after the line, past any block and window.
      {"Hi\r\n * Origin: Long (" + std::string(2000, ' ') + "4:5/6)", {4, 5, 6, 0}},
      {"\r\n * Origin: Early (1:1/1)\r\n" + std::string(2000, 'y') + "\n * Origin: Late (7:8/9)",
       {7, 8, 9, 0}},
  };
}

// INTL cases pass withPoint false, since their point is not compared.
void ExpectAddress(const FidoAddress& a, const FidoAddress& want, bool withPoint) {
  EXPECT_EQ(a.zone, want.zone);
  EXPECT_EQ(a.net, want.net);
  EXPECT_EQ(a.node, want.node);
  if (withPoint) {
    EXPECT_EQ(a.point, want.point);
  }
}

// Each case makes its own searchers, so nothing from one case can reach the next.
TEST(MsgFileTest, IntlAndFmptLines) {
  for (const IntlCase& c : IntlCases()) {
    SCOPED_TRACE(c.text.substr(0, 60));
    ControlSearchers s;
    MakeControlSearchers(&s);
    ExpectAddress(ParseIntlOrigin(&s, View(c.text)), c.intl, false);
    EXPECT_EQ(ParseFmptPoint(&s, View(c.text)), c.point);
  }
}

TEST(MsgFileTest, OriginAddresses) {
  for (const OriginCase& c : OriginCases()) {
    SCOPED_TRACE(c.text.substr(0, 60));
    ControlSearchers s;
    MakeControlSearchers(&s);
    ExpectAddress(ParseOriginAddress(&s, View(c.text)), c.want, true);
  }
}

// A text as the importer copies it: the lines found block by block, the
// bytes after them fetched back through a source (the text is not held).
struct Streamed {
  ControlScan scan;
  TextSource source;
  // Null data makes the parsers read through source; since view points at this struct's own
  // source, a Streamed must not be copied after Stream fills it.
  TextView view{nullptr, 0};
};

// One ControlScan gets every block in order, as ScanControlBlock requires.
void Stream(const std::string& text, size_t block, Streamed* out) {
  ControlSearchers s;
  MakeControlSearchers(&s);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  for (size_t at = 0; at < text.size(); at += block) {
    // std::min yields the short last block, e.g. 29 bytes in blocks of 7 are 7, 7, 7, 7, 1.
    ScanControlBlock(&s, &out->scan, bytes + at, std::min(block, text.size() - at));
  }
  // Reads the captured bytes of the string, which must outlive the view; a read past the end fails
  // instead of returning fewer bytes.
  out->source.read = [bytes, size = text.size()](size_t offset, uint8_t* into, size_t count) {
    if (offset + count > size) return false;
    std::memcpy(into, bytes + offset, count);
    return true;
  };
  out->view = TextView{nullptr, text.size(), &out->source};
}

TEST(MsgFileTest, ControlLinesFoundBlockByBlockParseAsTheWholeText) {
  // Size 1 splits every pattern and address across blocks, testing the carry; sizes up to 11 split
  // them at every point; 4096 holds most texts in one block.
  for (size_t block : {1, 2, 3, 5, 9, 10, 11, 33, 4096}) {
    SCOPED_TRACE("blocks of " + std::to_string(block));
    for (const IntlCase& c : IntlCases()) {
      SCOPED_TRACE(c.text.substr(0, 60));
      Streamed t;
      Stream(c.text, block, &t);
      ExpectAddress(IntlOriginAt(t.view, t.scan.intl), c.intl, false);
      EXPECT_EQ(FmptPointAt(t.view, t.scan.fmpt), c.point);
      // Every fetch stays inside the text, so no read may fail.
      EXPECT_FALSE(t.source.failed);
    }
    for (const OriginCase& c : OriginCases()) {
      SCOPED_TRACE(c.text.substr(0, 60));
      Streamed t;
      Stream(c.text, block, &t);
      ExpectAddress(OriginAddressAt(t.view, t.scan.origin), c.want, true);
      EXPECT_FALSE(t.source.failed);
    }
  }
}

// The scan sees the real bytes, then every fetch fails: the origin line is found but its address
// cannot be read back, so the result is all zero and failed is set.
TEST(MsgFileTest, AFailedFetchEndsTheTextAndIsTold) {
  const std::string text = "Hi\r\n * Origin: Lost (1:2/3)\r\n";
  Streamed t;
  Stream(text, 7, &t);
  t.source.read = [](size_t, uint8_t*, size_t) { return false; };
  ExpectAddress(OriginAddressAt(t.view, t.scan.origin), FidoAddress{}, true);
  EXPECT_TRUE(t.source.failed);
}

}  // namespace
}  // namespace echomail
