#include "nodelist/line.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace nodelist {
namespace {

TEST(NextTokenTest, TakesTextBeforeTheFirstSpace) {
  struct Case {
    const char* line;
    const char* token;
    const char* rest;
  };
  const Case cases[] = {
      {"250 5 Name", "250", "5 Name"},
      {"last", "", "last"},            // no space: nothing taken
      {"", "", ""},
      {" lead", "", "lead"},           // empty token before the space
      {"a  b", "a", " b"},             // two spaces: the next token is empty
      {"x ", "x", ""},
  };
  for (const Case& c : cases) {
    std::string_view line = c.line;
    EXPECT_EQ(NextToken(line), c.token) << c.line;
    EXPECT_EQ(line, c.rest) << c.line;
  }
}

TEST(NextTokenTest, CutsTheTokenTo40ButRemovesAllOfIt) {
  std::string long45(45, 'x');
  const std::string text = long45 + " rest";
  std::string_view line = text;
  EXPECT_EQ(NextToken(line), std::string(40, 'x'));
  EXPECT_EQ(line, "rest");
}

TEST(TakeKeywordTest, ClassifiesByTheFirstTwoCharacters) {
  struct Case {
    const char* line;
    LineKind kind;
    const char* rest;
  };
  const Case cases[] = {
      {"HUB 100 0 x", LineKind::kHub, "100 0 x"},
      {"HUxy7 1", LineKind::kHub, "7 1"},         // 4 characters, whatever they are
      {"HOST 250 0 x", LineKind::kHost, "250 0 x"},
      {"Hub 100 0 x", LineKind::kHub, "100 0 x"},  // published nodelists' mixed case
      {"Host 100 0 x", LineKind::kHost, "100 0 x"},
      {"HU", LineKind::kHub, ""},
      {"Ho", LineKind::kHost, ""},
      {"Region 12 0", LineKind::kRegion, "12 0"},
      {"REGION", LineKind::kRegion, "REGION"},     // no space: nothing removed
      {"Zone 2 0", LineKind::kZone, "2 0"},
      {"zone 2 0", LineKind::kNode, "zone 2 0"},   // case-sensitive
      // Status keywords, any letter case: the field and its blank go.
      {"Pvt 7 0", LineKind::kStatus, "7 0"},
      {"Down 8 0", LineKind::kStatus, "8 0"},
      {"Hold 9 0", LineKind::kStatus, "9 0"},   // not a host, though it starts with H
      {"HOLD 9 0", LineKind::kStatus, "9 0"},
      {"hold 9 0", LineKind::kStatus, "9 0"},
      {"pVT 7 0", LineKind::kStatus, "7 0"},
      {"DOWN 8 0", LineKind::kStatus, "8 0"},
      {"Hold", LineKind::kStatus, ""},           // nothing after it
      {"Holding 5 0", LineKind::kHost, "ng 5 0"},  // only the whole word counts
      {"Hol 5 0", LineKind::kHost, " 0"},
      {"Pvts 7 0", LineKind::kNode, "Pvts 7 0"},
      {"Dow 8 0", LineKind::kNode, "Dow 8 0"},
      {" Pvt 7", LineKind::kNode, " Pvt 7"},     // the keyword is the first field
      {";S comment", LineKind::kNode, ";S comment"},
      {"1 0 x", LineKind::kNode, "1 0 x"},
      {"", LineKind::kNode, ""},
      {"H", LineKind::kNode, "H"},                 // under two characters: ordinary
      {"Z", LineKind::kNode, "Z"},
  };
  for (const Case& c : cases) {
    std::string_view line = c.line;
    EXPECT_EQ(TakeKeyword(line), c.kind) << c.line;
    EXPECT_EQ(line, c.rest) << c.line;
  }
}

TEST(ToBlankFormTest, ReadsACommaBeforeTheFirstBlankAsTheDistributedForm) {
  struct Case {
    const char* line;
    const char* blank;
  };
  const Case cases[] = {
      {",105,Name,Place,Sysop,1-2-3,9600,CM", "105 Name Place Sysop 1-2-3 9600 CM"},
      {"Hub,100,N,P,S,-Unpublished-,300", "Hub 100 N P S -Unpublished- 300"},
      {"Zone,2,Eur,B,W,32-3,33600", "Zone 2 Eur B W 32-3 33600"},
      {",,x", " x"},                         // only the leading comma is dropped
      {"a,b c,d", "a b c d"},                // a blank after the first comma: still commas
      {",", ""},
      {"1 0 Name, b r,s", "1 0 Name, b r,s"},  // a blank first: the blank form
      {";A Friday, May 2, 2014", ";A Friday, May 2, 2014"},
      {"1 0 a b c", "1 0 a b c"},
      {"", ""},
      {";S", ";S"},
  };
  for (const Case& c : cases) {
    const std::string_view line = c.line;
    std::string scratch(line.size(), '?');
    EXPECT_EQ(ToBlankForm(line, scratch.data()), c.blank) << c.line;
  }
}

TEST(ReadNumberTest, ReadsDecimalAndHexAndGivesZeroForAnythingElse) {
  struct Case {
    const char* token;
    int16_t value;
  };
  const Case cases[] = {
      {"250", 250},
      {"+7", 7},
      {"-1", -1},
      {"0042", 42},
      {"$FF", 255},
      {"$ff", 255},
      {"-$10", -16},
      {"  12", 12},              // leading blanks
      {"32767", 32767},
      {"32768", -32768},         // low 16 bits, as a signed word
      {"65536", 0},
      {"70000", 4464},           // 70000 - 65536
      {"2147483647", -1},        // 0x7FFFFFFF
      {"2147483648", 0},         // not below 2^31
      {"$7FFFFFFF", -1},
      {"$80000000", 0},
      {"-2147483647", 1},        // 0x80000001
      {"", 0},
      {"+", 0},
      {"-", 0},
      {"$", 0},
      {"12a", 0},
      {"$1G", 0},
      {"1.5", 0},
      {"12 ", 0},                // trailing blank
      {"+-1", 0},
      {"$-1", 0},
      {"Pvt", 0},
      {"0x10", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadNumber(c.token), c.value) << '"' << c.token << '"';
  }
}

}  // namespace
}  // namespace nodelist
