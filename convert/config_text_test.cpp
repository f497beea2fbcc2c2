// The 5.x configuration text reader: numbers, flag characters, the menu
// list and the 21 lines, with their cuts and the ends of the text.
#include "convert/config_text.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace convert {
namespace {

// 36 plain numbers before a last one given by the test.
std::string Numbers36() {
  std::string text;
  for (int i = 1; i <= 36; ++i) text += std::to_string(i) + (i % 9 == 0 ? "\r\n" : " ");
  return text;
}

TEST(OldConfigNumbers, SignsHexadecimalAndWidths) {
  std::string text = "+5 -7 $1F -$10 $FFFF\t$7fff\r\n32767 -32768 0 -0";
  for (int i = 11; i <= 37; ++i) text += " " + std::to_string(i);
  OldConfigText config;
  ASSERT_EQ(ParseOldConfig(text, &config), 0);
  const int16_t expected[] = {5, -7, 31, -16, -1, 32767, 32767, -32768, 0, 0};
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(config.numbers[i], expected[i]) << "N" << i + 1;
  EXPECT_EQ(config.numbers[36], 37);
}

TEST(OldConfigNumbers, MalformedNumberIsError106) {
  const char* bad[] = {"12a", "$", "$G1", "+", "--3", "32768", "-32769", "$10000", "1.5"};
  for (const char* token : bad) {
    OldConfigText config;
    EXPECT_EQ(ParseOldConfig(std::string("1 2 ") + token + " 4", &config), kBadNumericFormat)
        << token;
  }
}

TEST(OldConfigNumbers, EndOfTextReadsZeroAndEmptyItems) {
  OldConfigText config;
  ASSERT_EQ(ParseOldConfig("7 8", &config), 0);
  EXPECT_EQ(config.numbers[0], 7);
  EXPECT_EQ(config.numbers[1], 8);
  EXPECT_EQ(config.numbers[2], 0);
  // Past the end every flag character is Ctrl-Z and every line empty.
  for (uint8_t flag : config.flags) EXPECT_EQ(flag, 0x1A);
  EXPECT_EQ(config.menuList, "");
  for (const auto& line : config.lines) EXPECT_EQ(line, "");
}

TEST(OldConfigFlags, FlagsOnTheNumbersLineThenMenuAndLines) {
  std::string text = Numbers36() + "37 TFTFTFTFTFTFt  P;A;S  \r\nline one\r\nline two\r\n";
  OldConfigText config;
  ASSERT_EQ(ParseOldConfig(text, &config), 0);
  EXPECT_EQ(config.numbers[36], 37);
  EXPECT_EQ(config.flags[0], ' ');  // F1: the character that ended N37
  EXPECT_EQ(std::string(config.flags.begin() + 1, config.flags.end()), "TFTFTFTFTFTFt");
  EXPECT_EQ(config.menuList, "  P;A;S  ");
  EXPECT_EQ(config.lines[0], "line one");
  EXPECT_EQ(config.lines[1], "line two");
  EXPECT_EQ(config.lines[2], "");
}

TEST(OldConfigFlags, LastNumberEndingItsLineGivesCrLfAsFirstFlags) {
  std::string text = Numbers36() + "37\r\nTFTFTFTFTFTFmenu\r\nSYSOP\r\n";
  OldConfigText config;
  ASSERT_EQ(ParseOldConfig(text, &config), 0);
  EXPECT_EQ(config.flags[0], '\r');
  EXPECT_EQ(config.flags[1], '\n');
  EXPECT_EQ(std::string(config.flags.begin() + 2, config.flags.end()), "TFTFTFTFTFTF");
  EXPECT_EQ(config.menuList, "menu");
  EXPECT_EQ(config.lines[0], "SYSOP");
}

TEST(OldConfigLines, CutToCapacityWithTheRestSkipped) {
  std::string menu(85, 'm');
  std::string text = Numbers36() + "37 TTTTTTTTTTTTT" + menu + "\r\n";
  for (int i = 0; i < 21; ++i) text += std::string(90, static_cast<char>('a' + i)) + "\r\n";
  OldConfigText config;
  ASSERT_EQ(ParseOldConfig(text, &config), 0);
  EXPECT_EQ(config.menuList, std::string(80, 'm'));
  for (size_t i = 0; i < 21; ++i) {
    EXPECT_EQ(config.lines[i], std::string(kOldConfigLineCapacity[i], static_cast<char>('a' + i)))
        << "L" << i + 1;
  }
}

TEST(OldConfigLines, LineFeedEndsAndCtrlZEndsTheText) {
  std::string text = Numbers36() + "37 TTTTTTTTTTTTT\nfirst\nsecond\r\n\x1Athird\r\n";
  OldConfigText config;
  ASSERT_EQ(ParseOldConfig(text, &config), 0);
  EXPECT_EQ(config.menuList, "");
  EXPECT_EQ(config.lines[0], "first");
  EXPECT_EQ(config.lines[1], "second");
  EXPECT_EQ(config.lines[2], "");  // nothing after the Ctrl-Z counts
}

// A source that hands over the text in pieces of at most `piece` bytes, as
// a short read of a file or a pipe would.
struct Pieces {
  std::string text;
  size_t piece;
  size_t given = 0;
};

size_t GivePieces(void* context, uint8_t* buffer, size_t size) {
  Pieces& p = *static_cast<Pieces*>(context);
  size_t n = std::min({size, p.piece, p.text.size() - p.given});
  std::memcpy(buffer, p.text.data() + p.given, n);
  p.given += n;
  return n;
}

// Pads `text` with `fill` up to `at` bytes, so that what is appended next
// begins at that offset.
std::string PadTo(std::string text, size_t at, char fill) {
  text.resize(at, fill);
  return text;
}

TEST(OldConfigBlocks, ItemsAcrossABlockBoundaryReadAsIfWhole) {
  const size_t edge = kOldConfigBlockSize;
  const std::string flags = "37 TTTTTTTTTTTTT";
  struct Case {
    const char* what;
    std::string text;
    int16_t n37;
    std::string menuList;
    std::vector<std::string> lines;  // L1, L2, L3
  };
  const Case cases[] = {
      // CR the last byte of one block, LF the first of the next: one line
      // end, not two.
      {"line end split",
       PadTo(Numbers36() + flags + "A;B", edge - 1, ' ') + "\r\nfirst\r\nsecond\r\n", 37,
       "A;B" + std::string(77, ' '), {"first", "second", ""}},
      // A number whose digits lie in two blocks.
      {"number split",
       PadTo(Numbers36(), edge - 3, ' ') + "12345 TTTTTTTTTTTTTm\r\nfirst\r\n", 12345, "m",
       {"first", "", ""}},
      // A line whose characters lie in two blocks is cut to its capacity
      // all the same.
      {"line split",
       PadTo(Numbers36() + flags + "\r\nfirst\r\n", edge - 5, 'x') + "yyyyy\r\nthird\r\n", 37,
       "", {"first", std::string(80, 'x'), "third"}},
      // A Ctrl-Z that opens a block ends the text there.
      {"end of text opens a block",
       PadTo(Numbers36() + flags + "\r\nfirst\r\n", edge, 'x') + "\x1Athird\r\n", 37, "",
       {"first", std::string(80, 'x'), ""}},
      // Leading zeros by the thousand: the number is read, not held.
      {"long number",
       Numbers36() + std::string(3 * edge, '0') + "37 TTTTTTTTTTTTT\r\nfirst\r\n", 37, "",
       {"first", "", ""}},
  };
  for (const Case& c : cases) {
    for (size_t piece : {edge, size_t{1}, size_t{7}, size_t{edge - 1}}) {
      SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
      Pieces source{c.text, piece};
      OldConfigText config;
      ASSERT_EQ(ParseOldConfig(GivePieces, &source, &config), 0);
      EXPECT_EQ(config.numbers[35], 36);
      EXPECT_EQ(config.numbers[36], c.n37);
      EXPECT_EQ(std::string(config.flags.begin() + 1, config.flags.end()), std::string(13, 'T'));
      EXPECT_EQ(config.menuList, c.menuList);
      for (size_t i = 0; i < c.lines.size(); ++i) {
        EXPECT_EQ(config.lines[i], c.lines[i]) << "L" << i + 1;
      }
    }
  }
}

TEST(OldConfigBlocks, MalformedNumberAcrossABlockBoundary) {
  // "123" ends one block and "4x" begins the next: one token, malformed.
  const std::string text = PadTo("1 2", kOldConfigBlockSize - 3, ' ') + "1234x 5\r\n";
  for (size_t piece : {kOldConfigBlockSize, size_t{1}}) {
    SCOPED_TRACE(piece);
    Pieces source{text, piece};
    OldConfigText config;
    EXPECT_EQ(ParseOldConfig(GivePieces, &source, &config), kBadNumericFormat);
  }
}

}  // namespace
}  // namespace convert
