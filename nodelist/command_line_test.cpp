/*
 * Checks ParseAddress and both command parsers against tables of inputs and expected results. The
 * address cases cover well-formed addresses, a whole net, wrong separators, a sign, a trailing
 * blank, empty text and a ten-digit zone. The compiler cases cover the default name, "--", "-" as
 * a name, help and version in any position, the first problem winning, and a problem text present
 * exactly for usage errors. The lookup test checks that mixed requests keep their order, and that
 * no result other than kRun carries requests.
 */
#include "nodelist/command_line.h"

#include <gtest/gtest.h>

namespace nodelist {
namespace {

TEST(ParseAddressTest, TakesDecimalZoneNetAndNodeOnly) {
  struct Case {
    const char* text;
    bool wholeNet;
    bool ok;
    long long zone, net, node;
  };
  // "1234567890:1/1" has ten digits, one past ReadDecimal's limit, and fails although it would fit
  // in a long long. "2:292/8 " fails on its trailing blank alone.
  const Case cases[] = {
      {"2:292/854", false, true, 2, 292, 854},
      {"1:1/0", false, true, 1, 1, 0},
      {"0:0/0", false, true, 0, 0, 0},
      {"1337:1/101", false, true, 1337, 1, 101},  // well formed, if in no record
      {"2:292", true, true, 2, 292, 0},
      {"2:292/854", true, false, 0, 0, 0},        // -n takes a net, not a node
      {"2:292", false, false, 0, 0, 0},
      {"2:292/854.1", false, false, 0, 0, 0},     // points are not in the files
      {"2:292/", false, false, 0, 0, 0},
      {":292/1", false, false, 0, 0, 0},
      {"2:/1", false, false, 0, 0, 0},
      {"2:-1/1", false, false, 0, 0, 0},
      {"a:1/1", false, false, 0, 0, 0},
      {"2:292/8 ", false, false, 0, 0, 0},
      {"1234567890:1/1", false, false, 0, 0, 0},  // too long to be a number of ours
      {"", false, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Address a;
    // ParseAddress never writes -7 here, so a zone still at -7 after a failure shows the output
    // was left untouched. Checking zone alone is enough, because the whole Address is assigned at
    // once or not at all.
    a.zone = a.net = a.node = -7;
    bool ok = ParseAddress(c.text, c.wholeNet, &a);
    EXPECT_EQ(ok, c.ok) << c.text;
    if (ok) {
      EXPECT_EQ(a.zone, c.zone) << c.text;
      EXPECT_EQ(a.net, c.net) << c.text;
      EXPECT_EQ(a.node, c.node) << c.text;
    } else {
      EXPECT_EQ(a.zone, -7) << c.text;  // left as it was
    }
  }
}

TEST(ParseCommandTest, CompilerTakesOneNodelistAndTheCommonOptions) {
  struct Case {
    std::vector<std::string> arguments;
    CommandAction action;
    const char* input;
  };
  const Case cases[] = {
      {{}, CommandAction::kRun, "NODELIST.BBS"},
      {{"NODELIST.345"}, CommandAction::kRun, "NODELIST.345"},
      {{"--", "-odd"}, CommandAction::kRun, "-odd"},
      {{"-"}, CommandAction::kRun, "-"},
      {{"--help"}, CommandAction::kHelp, ""},
      {{"NODELIST.345", "-h"}, CommandAction::kHelp, ""},
      {{"/?"}, CommandAction::kHelp, ""},
      {{"--version"}, CommandAction::kVersion, ""},
      {{"-x"}, CommandAction::kUsageError, ""},
      {{"--verbose", "--help"}, CommandAction::kUsageError, ""},  // the first problem counts
      {{"A", "B"}, CommandAction::kUsageError, ""},
      {{""}, CommandAction::kUsageError, ""},
  };
  for (const Case& c : cases) {
    CompilerCommand command = ParseCompilerCommand(c.arguments);
    EXPECT_EQ(command.action, c.action) << ::testing::PrintToString(c.arguments);
    // The input is compared only for kRun; help and version return before the name matters.
    if (c.action == CommandAction::kRun) {
      EXPECT_EQ(command.input, c.input);
    }
    // The problem text must be set exactly when the action is kUsageError, and empty for every
    // other action.
    EXPECT_EQ(command.problem.empty(), c.action != CommandAction::kUsageError);
  }
}

TEST(ParseCommandTest, LookupTakesAddressesAndNetsInOrder) {
  // Four arguments give three requests, because "-n" takes "1:1" with it. Node 0 in "3:640/0" is
  // still an ordinary address.
  LookupCommand command = ParseLookupCommand({"2:292/854", "-n", "1:1", "3:640/0"});
  ASSERT_EQ(command.action, CommandAction::kRun);
  ASSERT_EQ(command.requests.size(), 3u);
  EXPECT_FALSE(command.requests[0].wholeNet);
  EXPECT_EQ(command.requests[0].address.node, 854);
  EXPECT_TRUE(command.requests[1].wholeNet);
  EXPECT_EQ(command.requests[1].address.net, 1);
  EXPECT_EQ(command.requests[2].address.zone, 3);

  struct Case {
    std::vector<std::string> arguments;
    CommandAction action;
  };
  const Case cases[] = {
      {{}, CommandAction::kUsageError},
      {{"-n"}, CommandAction::kUsageError},
      {{"-n", "2:292/1"}, CommandAction::kUsageError},
      {{"2:292"}, CommandAction::kUsageError},
      {{"-q", "2:292/1"}, CommandAction::kUsageError},
      {{"2:292/1", "-h"}, CommandAction::kHelp},
      {{"/?"}, CommandAction::kHelp},
      {{"--version"}, CommandAction::kVersion},
  };
  for (const Case& c : cases) {
    LookupCommand got = ParseLookupCommand(c.arguments);
    EXPECT_EQ(got.action, c.action) << ::testing::PrintToString(c.arguments);
    // None of these cases ends in kRun, and every such path clears requests, even help after an
    // address that was already read.
    EXPECT_TRUE(got.requests.empty());
  }
}

}  // namespace
}  // namespace nodelist
