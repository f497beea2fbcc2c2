// ConvertConfig and ConvertLog on hand-made 5.x files: the new CONFIG.BB# compared
// byte for byte with a record laid out here from the format, the sysop's
// names kept for the message step, and LCALR#.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert/config_text.h"
#include "convert/convert.h"
#include "dos/dos.h"
#include "tests/support/child.h"
#include "tests/support/e2e.h"
#include "tests/support/legacy_fixtures.h"

namespace convert {
namespace {

using testsupport::Bytes;
using testsupport::ReadBytes;
using testsupport::RunInChild;
using testsupport::TempDir;

// Runs ConvertConfig in `dir` and prints the kept sysop names.
testsupport::RunResult RunConvertConfig(const std::string& dir) {
  return RunInChild(
      [] {
        ConvertConfig();
        dos::WriteLine("first=[" + sysopFirstName + "] last=[" + sysopLastName + "]");
      },
      dir);
}

std::vector<std::string> SampleLines() {
  std::vector<std::string> lines;
  for (int i = 1; i <= 21; ++i) lines.push_back("Line " + std::to_string(i));
  return lines;
}

TEST(ConvertConfig, WritesTheRecordByteForByte) {
  std::vector<std::string> numbers;
  std::vector<int> values;
  for (int i = 1; i <= 37; ++i) {
    numbers.push_back(std::to_string(i * 101));
    values.push_back(i * 101);
  }
  numbers[0] = "-5", values[0] = -5;
  numbers[1] = "+$1F", values[1] = 0x1F;
  numbers[2] = "$FFFF", values[2] = -1;
  numbers[3] = "-$10", values[3] = -16;
  numbers[30] = "300", values[30] = 300;  // N31 keeps its low byte, 0x2C
  numbers[34] = "3", values[34] = 3;      // choice 2
  std::vector<std::string> lines = SampleLines();
  lines[0] = "jim smith";
  lines[1] = std::string(85, 'M');                 // cut to 80
  lines[4] = "\xE1\xE2\xE3\xE4";                   // stored scrambled, kept as is
  lines[16] = "ABCDEFGHIJKLMNOPQ";                 // cut to 14
  lines[20] = "caf\x82 \x84 {x}";                  // upper-cased with the code page
  TempDir dir;
  testsupport::WriteText(dir / "CONFIG.BB#",
                         testsupport::OldConfigText(numbers, "TFTFTFTFTFtFT   A;B;C  ", lines));

  auto run = RunConvertConfig(dir.path());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "first=[JIM] last=[SMITH]\n");

  testsupport::ConfigItems items{values, std::string("\1\0\1\0\1\0\1\0\1\0\0\0\1", 13), "A;B;C", lines};
  items.texts[0] = "JIM SMITH";
  items.texts[1] = std::string(80, 'M');
  items.texts[16] = "ABCDEFGHIJKLMN";
  items.texts[20] = "CAF\x90 \x8E {X}";
  EXPECT_EQ(ReadBytes(dir / "CONFIG.$$$"), testsupport::ExpectedConfigRecord(items));
}

TEST(ConvertConfig, FlagLinesAndTheMenuList) {
  struct Case {
    const char* what;
    std::string afterNumber36;  // text after N36 and its blank
    std::string switches;
    std::string menuList;
  };
  const std::string off(1, '\0');
  // The numbers 1 to 36, each with its blank, come first.
  size_t afterNumbersAt = 0;
  for (int i = 1; i <= 36; ++i) afterNumbersAt += std::to_string(i).size() + 1;
  std::string longMenuLine = "7 TTTTTTTTTTTTTX;Y";
  longMenuLine.resize(kOldConfigBlockSize - 1 - afterNumbersAt, ' ');
  const std::vector<Case> cases = {
      // The flag line ends right after the flags: the default menu list.
      {"flags end the line", "7 TTTTTTTTTTTTT\r\n", std::string(13, '\1'), "P;A;S;NEWIN;G"},
      // N37 ends its line: F1 is CR, F2 (switch 1) LF, the rest from the
      // next line, whose remainder is the menu list.
      {"number ends its line", "7\r\nTTTTTTTTTTTT X;Y\r\n", off + std::string(12, '\1'),
       "X;Y"},
      // A menu list of blanks trims to nothing and stays empty.
      {"blank menu list", "7 FFFFFFFFFFFFF   \r\n", std::string(13, '\0'), ""},
      // The CR ends one block of the reading and the LF begins the next:
      // still one line end, and L1 the line after it.
      {"line end across a block boundary", longMenuLine + "\r\n", std::string(13, '\1'), "X;Y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text;
    std::vector<int> values;
    for (int i = 1; i <= 36; ++i) {
      text += std::to_string(i) + " ";
      values.push_back(i);
    }
    values.push_back(7);
    text += c.afterNumber36;
    for (int i = 1; i <= 21; ++i) text += "L" + std::to_string(i) + "\r\n";
    TempDir dir;
    testsupport::WriteText(dir / "CONFIG.BB#", text);
    auto run = RunConvertConfig(dir.path());
    EXPECT_EQ(run.exitCode, 0);
    std::vector<std::string> texts;
    for (int i = 1; i <= 21; ++i) texts.push_back("L" + std::to_string(i));
    EXPECT_EQ(ReadBytes(dir / "CONFIG.$$$"),
              testsupport::ExpectedConfigRecord({values, c.switches, c.menuList, texts}));
  }
}

TEST(ConvertConfig, SysopNamesAreSplitAtTheFirstBlank) {
  struct Case {
    std::string line, sysopName, output;
  };
  const std::vector<Case> cases = {
      {"jim smith", "JIM SMITH", "first=[JIM] last=[SMITH]\n"},
      {"SYSOP", "SYSOP", "first=[] last=[SYSOP]\n"},
      {" ann lee", " ANN LEE", "first=[] last=[ANN LEE]\n"},  // not trimmed
      {"mary ann jones", "MARY ANN JONES", "first=[MARY] last=[ANN JONES]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> numbers(37, "1");
    std::vector<std::string> lines = SampleLines();
    lines[0] = c.line;
    TempDir dir;
    testsupport::WriteText(dir / "CONFIG.BB#", testsupport::OldConfigText(numbers, "TTTTTTTTTTTTT", lines));
    auto run = RunConvertConfig(dir.path());
    EXPECT_EQ(run.output, c.output);
    Bytes record = ReadBytes(dir / "CONFIG.$$$");
    ASSERT_EQ(record.size(), 1226u);
    EXPECT_EQ(std::string(record.begin() + 179, record.begin() + 179 + record[178]), c.sysopName);
  }
}

TEST(ConvertConfig, ChoiceFollowsN35) {
  const std::pair<const char*, uint8_t> cases[] = {{"1", 0}, {"2", 1}, {"3", 2}, {"4", 0},
                                                   {"0", 0}, {"-2", 0}};
  for (const auto& [n35, choice] : cases) {
    SCOPED_TRACE(n35);
    std::vector<std::string> numbers(37, "1");
    numbers[34] = n35;
    TempDir dir;
    testsupport::WriteText(dir / "CONFIG.BB#",
                           testsupport::OldConfigText(numbers, "TTTTTTTTTTTTT", SampleLines()));
    RunConvertConfig(dir.path());
    Bytes record = ReadBytes(dir / "CONFIG.$$$");
    ASSERT_EQ(record.size(), 1226u);
    EXPECT_EQ(record[79], choice);
  }
}

TEST(ConvertConfig, MissingFileGivesAZeroRecord) {
  TempDir dir;
  auto run = RunConvertConfig(dir.path());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "Can't find CONFIG.BB#.\nfirst=[] last=[]\n");
  EXPECT_EQ(ReadBytes(dir / "CONFIG.$$$"), Bytes(1226, 0));
}

TEST(ConvertConfig, MalformedNumberIsARuntimeError) {
  TempDir dir;
  testsupport::WriteText(dir / "CONFIG.BB#", "1 2 three 4\r\n");
  auto run = RunConvertConfig(dir.path());
  EXPECT_EQ(run.exitCode, 106);
  EXPECT_EQ(run.output,
            "Runtime error 106 at read CONFIG.BB#.\n"
            "CONFIG.BB# holds text where a number was expected: correct that entry of the file "
            "and run the program again.\n");
  EXPECT_EQ(testsupport::ReadText(dir / "CONFIG.BB#"), "1 2 three 4\r\n");  // untouched
  EXPECT_FALSE(testsupport::Exists(dir / "CONFIG.$$$"));
}

TEST(ConvertLog, CallerCounterGoesToLcalr) {
  struct Case {
    uint16_t counter;
    std::string digits;
  };
  for (const Case& c : std::vector<Case>{{65535, "65535"}, {120, "120"}, {42, "42"}, {0, "0"}}) {
    SCOPED_TRACE(c.digits);
    TempDir dir;
    testsupport::WriteBytes(dir / "LOG.BB#", testsupport::OldLogFile(c.counter, 2));
    auto run = RunInChild([] { ConvertLog(); }, dir.path());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(testsupport::ReadText(dir / "LCALR#"), c.digits);
    // LOG.BB# stays until the whole conversion is done.
    EXPECT_EQ(testsupport::ListDir(dir.path()), (std::vector<std::string>{"LCALR#", "LOG.BB#"}));
  }
}

TEST(ConvertLog, MissingOrShortLogFile) {
  TempDir missing;
  auto run = RunInChild([] { ConvertLog(); }, missing.path());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "Can't find LOG.BB#.\n");
  EXPECT_TRUE(testsupport::ListDir(missing.path()).empty());

  TempDir shortLog;
  testsupport::WriteBytes(shortLog / "LOG.BB#", Bytes(21, 0));
  run = RunInChild([] { ConvertLog(); }, shortLog.path());
  EXPECT_EQ(run.exitCode, 100);
  EXPECT_EQ(run.output,
            "Runtime error 100 at read LOG.BB#.\n"
            "LOG.BB# ends before the data the program expected: it was cut short or is damaged; "
            "restore it from your backup or check it with VLMCHECK.\n");
  EXPECT_EQ(testsupport::ListDir(shortLog.path()), std::vector<std::string>{"LOG.BB#"});
}

TEST(ConvertLog, ACounterThatCannotBeWrittenLeavesTheLogFile) {
  // The 5.x log holds the only copy of the count until LCALR# is written.
  TempDir dir;
  Bytes log = testsupport::OldLogFile(42, 2);
  testsupport::WriteBytes(dir / "LOG.BB#", log);
  std::filesystem::create_directory(dir / "LCALR#");
  auto run = RunInChild([] { ConvertLog(); }, dir.path());
  EXPECT_EQ(run.exitCode, 5);
  EXPECT_EQ(run.output.rfind("Runtime error 5 at create LCALR#.\nLCALR# cannot be made: ", 0), 0u)
      << run.output;
  EXPECT_EQ(testsupport::ReadBytes(dir / "LOG.BB#"), log);
}

}  // namespace
}  // namespace convert
