// What every program of the suite shares on its command line and in its
// exit status: --help and --version touch nothing, an unknown option is
// named and exits 2.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/e2e.h"
#include "tests/support/echomail_fixture.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;
using testsupport::ReadBytes;
using testsupport::RunProgram;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::WriteBytes;
using testsupport::WriteText;

const char* const kPrograms[] = {"VLMFILE", "VLMCONV", "AREA-TAG", "EXT-SWAP",
                                 "VLMIMP",  "keyfill", "VLMDUMP"};

bool UsageIn(const std::string& output) {
  return output.find("Usage") != std::string::npos || output.find("USAGE") != std::string::npos;
}

// Every file of a directory with its bytes, to see that nothing changed.
std::map<std::string, Bytes> Snapshot(const std::string& dir) {
  std::map<std::string, Bytes> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    files[e.path().string()] = e.is_regular_file() ? ReadBytes(e.path().string()) : Bytes{};
  }
  return files;
}

// A directory a run could do harm in: a 5.x-looking CONFIG.BB#, a
// NEWIN.DAT, a summary.dat keyfill would rebuild and a stored message
// VLMIMP would import.
void FillDirectory(const TempDir& dir) {
  WriteText(dir / "CONFIG.BB#", "not a configuration\r\n");
  WriteBytes(dir / "NEWIN.DAT", Bytes(162 * 2, 0x41));
  WriteBytes(dir / "summary.dat", testsupport::SummaryHeaderBytes());
  fs::create_directory(dir / "MAIL");
  WriteBytes(dir / "MAIL/1.msg", testsupport::StoredMessageBytes(testsupport::StoredMessage{}));
}

TEST(CommandLineTest, HelpAndVersionTouchNothing) {
  for (const char* program : kPrograms) {
    for (const char* option : {"--help", "-h", "/?", "--version"}) {
      TempDir dir;
      FillDirectory(dir);
      const auto before = Snapshot(dir.path());
      RunResult r = RunProgram(program, {option}, dir.path());
      EXPECT_EQ(r.exitCode, 0) << program << " " << option << "\n" << r.output;
      EXPECT_EQ(Snapshot(dir.path()), before) << program << " " << option;
      EXPECT_EQ(r.errors, "") << program << " " << option;
      if (std::string(option) == "--version") {
        EXPECT_EQ(r.output.rfind(std::string(program) + " (Velmora 6.x maintenance suite) ", 0), 0u)
            << r.output;
        EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << "one line: " << r.output;
      } else {
        EXPECT_TRUE(UsageIn(r.output)) << program << " " << option << "\n"
                                                            << r.output;
      }
    }
  }
}

TEST(CommandLineTest, UnknownOptionIsNamedAndExitsTwo) {
  for (const char* program : kPrograms) {
    for (const char* option : {"-x", "--frobnicate"}) {
      TempDir dir;
      FillDirectory(dir);
      const auto before = Snapshot(dir.path());
      RunResult r = RunProgram(program, {option}, dir.path());
      EXPECT_EQ(r.exitCode, 2) << program << " " << option << "\n" << r.output;
      EXPECT_EQ(Snapshot(dir.path()), before) << program << " " << option;
      const std::string named = std::string(program) + ": unknown option " + option + "\n";
      EXPECT_NE(r.output.find(named), std::string::npos) << r.output;
      EXPECT_EQ(r.errors, named) << program;
      EXPECT_TRUE(UsageIn(r.output)) << "the usage follows: " << r.output;
    }
  }
}

TEST(CommandLineTest, MissingOrSurplusArgumentsAreNamedAndExitTwo) {
  struct Case {
    const char* program;
    std::vector<std::string> arguments;
    std::string named;  // the failure line, also on standard error
  };
  const Case cases[] = {
      {"VLMIMP", {}, "VLMIMP: no option given\n"},
      {"VLMIMP", {"-e", "summary.dat"}, "VLMIMP: not an option: summary.dat\n"},
      {"keyfill", {"summary.dat"}, "keyfill: takes no arguments: summary.dat\n"},
      {"keyfill", {"--", "-r"}, "keyfill: takes no arguments: -r\n"},
      {"VLMDUMP", {}, "VLMDUMP: no file named\n"},
      {"VLMDUMP", {"-t"}, "VLMDUMP: no file named\n"},
      {"VLMCONV", {"YES"}, "VLMCONV: takes no arguments: YES\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + testing::PrintToString(c.arguments));
    TempDir dir;
    FillDirectory(dir);
    const auto before = Snapshot(dir.path());
    RunResult r = RunProgram(c.program, c.arguments, dir.path());
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_EQ(Snapshot(dir.path()), before);
    EXPECT_NE(r.output.find(c.named), std::string::npos) << r.output;
    EXPECT_EQ(r.errors, c.named);
    EXPECT_TRUE(UsageIn(r.output)) << r.output;
  }
}

TEST(CommandLineTest, VlmdumpOptionForms) {
  // -t and --texts both add the texts; after "--" a name is a file even
  // when it begins with a dash.
  TempDir dir;
  testsupport::SummaryFields m;
  m.number = 1;
  m.textOffset = 1;
  m.textLength = 5;
  Bytes summary = testsupport::SummaryHeaderBytes();
  Bytes record = testsupport::SummaryBytes(m);
  summary.insert(summary.end(), record.begin(), record.end());
  WriteBytes(dir / "summary.dat", summary);
  WriteText(dir / "message.bb#", std::string(1, '\0') + "Hello");
  WriteBytes(dir / "-t", Bytes{});
  for (const char* option : {"-t", "--texts"}) {
    RunResult r = RunProgram("VLMDUMP", {option, "summary.dat"}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << option << r.output;
    EXPECT_NE(r.output.find("summary.dat 1: | Hello\n"), std::string::npos) << r.output;
  }
  RunResult r = RunProgram("VLMDUMP", {"--", "-t"}, dir.path());
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_EQ(r.output, "-t: no known layout for this file name\n");
}

TEST(CommandLineTest, OptionFormsOfVlmimpKeepWorking) {
  // -export is -e, -lf one option, -LF in capitals; none of them is unknown.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{
           {"-export"}, {"-lf"}, {"-LF"}, {"-l", "-lfx"}, {"-I", "-K", "-O", "-R", "-E"}}) {
    TempDir dir;
    RunResult r = RunProgram("VLMIMP", args, dir.path());
    EXPECT_EQ(r.output.find("unknown option"), std::string::npos) << args[0] << r.output;
    // No CONFIG.BB# here: the run gets as far as reading it.
    EXPECT_NE(r.output.find("Error reading CONFIG.BB# - aborting!"), std::string::npos) << r.output;
    EXPECT_EQ(r.exitCode, 1);
  }
}

TEST(CommandLineTest, VlmdumpShowsControlCharactersAsEscapesAndWritesUtf8) {
  TempDir dir;
  // A summary store of a header and one message whose text has bare LF
  // line ends, a tab, an escape byte and a code page 437 a-umlaut (0x84).
  const std::string text = "K\x84se\nline\ttwo\x1b[31m\r\nend";
  testsupport::SummaryFields m;
  m.number = 1;
  m.textOffset = 1;
  m.textLength = static_cast<uint16_t>(text.size());
  Bytes summary = testsupport::SummaryHeaderBytes();
  Bytes record = testsupport::SummaryBytes(m);
  summary.insert(summary.end(), record.begin(), record.end());
  WriteBytes(dir / "summary.dat", summary);
  const std::string file = std::string(1, '\0') + text;
  Bytes texts(file.begin(), file.end());
  WriteBytes(dir / "message.bb#", texts);
  RunResult r = RunProgram("VLMDUMP", {"-t", "summary.dat"}, dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("summary.dat 1: | K\xC3\xA4se\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("summary.dat 1: | line\\x09two\\x1B[31m\n"), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("summary.dat 1: | end\n"), std::string::npos) << r.output;
  // Every line belongs to a record.
  size_t start = 0;
  while (start < r.output.size()) {
    size_t end = r.output.find('\n', start);
    EXPECT_EQ(r.output.compare(start, 8, "summary."), 0) << r.output.substr(start, end - start);
    start = end + 1;
  }
}

}  // namespace
