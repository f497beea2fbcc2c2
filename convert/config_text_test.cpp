// The 5.x configuration text reader: numbers, flag characters, the menu
// list and the 21 lines, with their cuts and the ends of the text.
#include "convert/config_text.h"

#include <string>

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

}  // namespace
}  // namespace convert
