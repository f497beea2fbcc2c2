#include "bbsdata/text.h"

#include <gtest/gtest.h>


namespace bbs {
namespace {

std::string Byte(int b) { return std::string(1, static_cast<char>(b)); }

TEST(UpperCaseTest, EveryByteOfTheCodePage) {
  // The capitals of code page 437 for the accented small letters; every
  // byte not listed here must come back as it was.
  struct Case { int from, to; };
  const Case changed[] = {
      {0x81, 0x9A}, {0x82, 0x90}, {0x83, 0x41}, {0x84, 0x8E}, {0x85, 0x41}, {0x86, 0x8F},
      {0x87, 0x80}, {0x88, 0x45}, {0x89, 0x45}, {0x8A, 0x45}, {0x8B, 0x49}, {0x8C, 0x49},
      {0x8D, 0x49}, {0x91, 0x92}, {0x93, 0x4F}, {0x94, 0x99}, {0x95, 0x4F}, {0x96, 0x55},
      {0x97, 0x55}, {0x98, 0x59}, {0xA0, 0x41}, {0xA1, 0x49}, {0xA2, 0x4F}, {0xA3, 0x55},
      {0xA4, 0xA5}, {0xA6, 0x41}, {0xA7, 0x4F},
  };
  int expected[256];
  for (int b = 0; b < 256; ++b) expected[b] = b;
  for (int b = 'a'; b <= 'z'; ++b) expected[b] = b - 0x20;
  for (const Case& c : changed) expected[c.from] = c.to;
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(UpperCase(Byte(b)), Byte(expected[b])) << "byte " << std::hex << b;
  }
}

TEST(UpperCaseTest, KeepsLengthAndEmbeddedZeros) {
  std::string text = std::string("ab\0c{", 5) + Byte(0x84);
  EXPECT_EQ(UpperCase(text), std::string("AB\0C{", 5) + Byte(0x8E));
  EXPECT_EQ(UpperCase(""), "");
}

TEST(TrimBlanksTest, Cases) {
  struct Case { std::string in, out; };
  const Case cases[] = {
      {"  FILES  ", "FILES"},
      {"\t\x01 two words \r\n", "two words"},
      {" \x1f\x20\x00", ""},
      {"", ""},
      {"x", "x"},
      {"\x21!", "\x21!"},
  };
  for (const Case& c : cases) EXPECT_EQ(TrimBlanks(c.in), c.out) << c.in;
  // A control byte inside the text is not at either end and stays.
  EXPECT_EQ(TrimBlanks(std::string(" a\0b ", 5)), std::string("a\0b", 3));
}

TEST(PadRightTest, Cases) {
  EXPECT_EQ(PadRight("FILE.ARC", 15), "FILE.ARC       ");
  EXPECT_EQ(PadRight("ABCDEFGHIJKLMNOPQRST", 15), "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(PadRight("ABC", 3), "ABC");
  EXPECT_EQ(PadRight("", 2), "  ");
}

}  // namespace
}  // namespace bbs
