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

const char* const kPrograms[] = {"VLMFILE", "VLMCONV", "AREA-TAG", "EXT-SWAP"};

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

// A directory a run could do harm in: a node marker, a 5.x-looking
// CONFIG.BB#, a NEWIN.DAT and a summary.dat.
void FillDirectory(const TempDir& dir) {
  WriteText(dir / "CONFIG.BB#", "not a configuration\r\n");
  WriteBytes(dir / "NEWIN.DAT", Bytes(162 * 2, 0x41));
  WriteBytes(dir / "summary.dat", Bytes(188, 0));
  fs::create_directory(dir / "MAIL");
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

TEST(CommandLineTest, OptionFormsOfVlmimpKeepWorking) {
  // -export is -e, -lf one option, -LF in capitals; none of them is unknown.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-export"}, {"-lf"}, {"-LF"}, {"-l", "-lfx"}}) {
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
