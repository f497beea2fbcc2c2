// The 5.x legacy file layer: reading user records by number, the header
// written back at close, and every road into the fatal report.  Each case
// runs in a child process, since a failure of the layer ends the program.
#include "convert/legacy.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/dos.h"
#include "tests/support/child.h"
#include "tests/support/e2e.h"
#include "tests/support/legacy_fixtures.h"

namespace convert {
namespace {

using testsupport::Bytes;
using testsupport::ReadBytes;
using testsupport::ReadText;
using testsupport::RunInChild;
using testsupport::TempDir;

// The lines of a LEGACY.ERR, split at CR LF; the first line's time is not
// compared, only its fixed start.
std::vector<std::string> ReportLines(const std::string& path) {
  std::string text = ReadText(path);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "LEGACY.ERR does not end with CR LF";
  return lines;
}

void ExpectReport(const std::string& dir, const std::string& error,
                  const std::vector<std::string>& fileLines) {
  std::vector<std::string> lines = ReportLines(dir + "/LEGACY.ERR");
  ASSERT_EQ(lines.size(), 4 + fileLines.size());
  EXPECT_EQ(lines[0].rfind("Legacy Access Fatal Error generated at  ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "Error " + error + ": Rebuild the 5.x index files for debugging info.");
  EXPECT_EQ(lines[3], "");
  for (size_t i = 0; i < fileLines.size(); ++i) EXPECT_EQ(lines[4 + i], fileLines[i]);
}

const std::string kPlainBox = "Legacy Access Error\n";

// Standard input that never ends and never delivers a key: a pipe whose
// writing end stays open.  A key wait on it would hang, so the child gets
// an alarm that kills it instead.
void StdinThatNeverEnds() {
  int fds[2];
  if (pipe(fds) == 0) dup2(fds[0], 0);
  alarm(20);
}

void WriteUsers(const TempDir& dir, uint16_t stored = 285) {
  testsupport::WriteBytes(dir / "USERDAT.BB#",
                          testsupport::OldUserFile({{"JOHN", "SMITH", 0, 1}, {"ANN", "LEE", 0, 2},
                                                    {"GONE", "AWAY", 7, 3}},
                                                   stored));
  testsupport::WriteBytes(dir / "USERIDX.BB#", testsupport::OldUserIndexFile());
}

TEST(LegacyLayer, ReadsRecordsByNumberAndWritesTheHeaderBackAtClose) {
  TempDir dir;
  WriteUsers(dir);
  Bytes users = ReadBytes(dir / "USERDAT.BB#");
  users.resize(users.size() + 100, 0xEE);  // a trailing piece that is no record
  testsupport::WriteBytes(dir / "USERDAT.BB#", users);
  auto run = RunInChild(
      [] {
        StartLegacyLayer();
        LegacyDataFile file;
        LegacyIndexFile index;
        OpenLegacyFile(file, "userdat.bb#", 285);
        OpenLegacyIndex(index, "USERIDX.BB#", 25, 0);
        uint8_t record[285];
        ReadLegacyRecord(file, LegacyRecordCount(file) - 1, record);
        dos::WriteLine("ok=" + std::to_string(legacyStatus.ok) +
                       " count=" + std::to_string(LegacyRecordCount(file)) + " last=" +
                       std::string(reinterpret_cast<char*>(record + 5), record[4]));
        CloseLegacyFile(file);
        CloseLegacyIndex(index);
        dos::WriteLine("closed");
      },
      dir.path());
  EXPECT_EQ(run.output, "ok=1 count=4 last=GONE\nclosed\n");
  EXPECT_FALSE(testsupport::Exists(dir / "LEGACY.ERR"));

  // Record 0 keeps its 14 header bytes and is zero after them; nothing else
  // of the file changes.
  Bytes expected = users;
  for (size_t i = 14; i < 285; ++i) expected[i] = 0;
  EXPECT_EQ(ReadBytes(dir / "USERDAT.BB#"), expected);
  Bytes index = testsupport::OldUserIndexFile();
  for (size_t i = 14; i < index.size(); ++i) index[i] = 0;
  EXPECT_EQ(ReadBytes(dir / "USERIDX.BB#"), index);
}

TEST(LegacyLayer, ReadingPastTheLastRecordEndsWithError100WithoutWaitingForAKey) {
  TempDir dir;
  WriteUsers(dir);
  auto run = RunInChild(
      [] {
        StdinThatNeverEnds();
        StartLegacyLayer();
        LegacyDataFile file;
        OpenLegacyFile(file, "USERDAT.BB#", 285);
        uint8_t record[285];
        ReadLegacyRecord(file, LegacyRecordCount(file), record);
        dos::WriteLine("returned");
        _exit(3);
      },
      dir.path());
  EXPECT_EQ(run.exitCode, 1);  // the run did not finish
  EXPECT_EQ(run.output,
            kPlainBox + "100: Rebuild the 5.x index files for debugging info.\n"
                        "See LEGACY.ERR for more information\n");
  ExpectReport(dir.path(), "100", {"File: USERDAT.BB#", "Record: 4"});
}

// Reads are served from the file's mapping, or (where it cannot be mapped)
// in file order from records read ahead; whatever the order, and after a
// write into what was read ahead or is mapped (gathered by write-behind as
// in a conversion, or not), each read gives the record's bytes as the file
// holds them, and the end of the file is where it was.
TEST(LegacyLayer, ReadsInAnyOrderGiveTheFileBytesAcrossReadAheadAndWrites) {
  struct Mode {
    const char* what;
    bool mapped;
    bool writeBehind;
  };
  const Mode modes[] = {{"mapped", true, false},
                        {"mapped, write-behind", true, true},
                        {"read ahead", false, false},
                        {"read ahead, write-behind", false, true}};
  std::vector<testsupport::OldUserFx> users;
  for (int n = 1; n <= 300; ++n) {  // more than one read ahead holds
    users.push_back({"U" + std::to_string(n), "L", n % 7 == 0 ? n : 0, static_cast<uint8_t>(n)});
  }
  const testsupport::OldUserFx written{"NEW", "ONE", 0, 99};
  // Record numbers read, in this order; 0 stands for the write of record 8
  // after the read of 7 (record 8 then read ahead).  The read past the end
  // follows the last record read in order.
  std::vector<int> reads;
  for (int n = 1; n <= 300; ++n) reads.push_back(n);
  for (int n = 300; n >= 1; --n) reads.push_back(n);
  for (int n : {5, 6, 7, 0, 8, 9, 150, 151, 2, 299, 300}) reads.push_back(n);

  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.what);
    TempDir dir;
    Bytes file = testsupport::OldUserFile(users);
    file.resize(file.size() + 200, 0xEE);  // a trailing piece that is no record
    testsupport::WriteBytes(dir / "USERDAT.BB#", file);
    const Bytes newRecord = testsupport::OldUserRecordBytes(written);
    auto run = RunInChild(
        [&] {
          StdinThatNeverEnds();
          dos::SetMappingRefused(!mode.mapped);
          if (mode.writeBehind) dos::BeginWriteBehind();
          StartLegacyLayer();
          LegacyDataFile f;
          OpenLegacyFile(f, "USERDAT.BB#", 285);
          FILE* seen = std::fopen("SEEN.BIN", "wb");
          uint8_t record[285];
          for (int n : reads) {
            if (n == 0) {
              WriteLegacyRecord(f, 8, newRecord.data());
              continue;
            }
            ReadLegacyRecord(f, n, record);
            std::fwrite(record, 1, sizeof record, seen);
          }
          std::fclose(seen);
          ReadLegacyRecord(f, LegacyRecordCount(f), record);
          _exit(3);
        },
        dir.path());
    Bytes expected;
    bool rewritten = false;
    for (int n : reads) {
      if (n == 0) {
        rewritten = true;
        continue;
      }
      Bytes r = n == 8 && rewritten ? newRecord : testsupport::OldUserRecordBytes(users[n - 1]);
      expected.insert(expected.end(), r.begin(), r.end());
    }
    EXPECT_TRUE(ReadBytes(dir / "SEEN.BIN") == expected);
    EXPECT_EQ(run.exitCode, 1);  // the read past the end stopped the run
    ExpectReport(dir.path(), "100", {"File: USERDAT.BB#", "Record: 301"});
  }
}

// Failures at open and close, each with the number and the record it
// reports (0 for opens and closes).
TEST(LegacyLayer, OpenAndCloseFailuresAreFatal) {
  struct Case {
    const char* what;
    std::function<void()> body;
    const char* error;
    std::vector<std::string> fileLines;
  };
  const std::vector<Case> cases = {
      {"stored record length differs",
       [] {
         LegacyDataFile f;
         OpenLegacyFile(f, "BADLEN.BB#", 285);
       },
       "1003", {"File: BADLEN.BB#", "Record: 0"}},
      {"record length above 285",
       [] {
         LegacyDataFile f;
         OpenLegacyFile(f, "USERDAT.BB#", 286);
       },
       "1000", {"File: USERDAT.BB#", "Record: 0"}},
      {"record length below 14",
       [] {
         LegacyDataFile f;
         OpenLegacyFile(f, "USERDAT.BB#", 13);
       },
       "1001", {"File: USERDAT.BB#", "Record: 0"}},
      {"key length above 26",
       [] {
         LegacyIndexFile f;
         OpenLegacyIndex(f, "USERIDX.BB#", 27, 0);
       },
       "1002", {"File: USERIDX.BB#", "Record: 0"}},
      {"stored page length differs",
       [] {
         LegacyIndexFile f;
         OpenLegacyIndex(f, "USERIDX.BB#", 24, 0);
       },
       "1004", {"File: USERIDX.BB#", "Record: 0"}},
      {"close of a file that did not open",
       [] {
         LegacyDataFile f;
         OpenLegacyFile(f, "MISSING.BB#", 285);
         dos::WriteLine(std::string("ok=") + (legacyStatus.ok ? "1" : "0") +
                        " error=" + std::to_string(legacyStatus.error) +
                        " count=" + std::to_string(LegacyRecordCount(f)));
         CloseLegacyFile(f);
       },
       "103", {"File: MISSING.BB#", "Record: 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteUsers(dir);
    testsupport::WriteBytes(dir / "BADLEN.BB#", testsupport::OldUserFile({{"A", "B"}}, 284));
    auto run = RunInChild(
        [&] {
          StartLegacyLayer();
          c.body();
          _exit(3);
        },
        dir.path());
    EXPECT_EQ(run.exitCode, 1);  // the run did not finish
    EXPECT_NE(run.output.find(std::string(c.error) + ": Rebuild"), std::string::npos)
        << run.output;
    ExpectReport(dir.path(), c.error, c.fileLines);
  }
}

TEST(LegacyLayer, FailedOpenOnlySetsTheStatus) {
  TempDir dir;
  auto run = RunInChild(
      [] {
        StartLegacyLayer();
        LegacyDataFile f;
        OpenLegacyFile(f, "MISSING.BB#", 285);
        dos::WriteLine(std::string("ok=") + (legacyStatus.ok ? "1" : "0") +
                       " error=" + std::to_string(legacyStatus.error) +
                       " count=" + std::to_string(LegacyRecordCount(f)));
      },
      dir.path());
  EXPECT_EQ(run.output, "ok=0 error=2 count=0\n");
  EXPECT_FALSE(testsupport::Exists(dir / "LEGACY.ERR"));
}

TEST(LegacyLayer, TooLittleMemoryAtStartIsError1005WithoutAFile) {
  TempDir dir;
  auto run = RunInChild(
      [] {
        dos::SetMemoryBudget(kLegacyMemoryNeeded - 1);
        StartLegacyLayer();
        _exit(3);
      },
      dir.path());
  EXPECT_EQ(run.exitCode, 1);  // the run did not finish
  ExpectReport(dir.path(), "1005", {});
}

TEST(LegacyLayer, ReportThatCannotBeCreatedIsNamedInTheNote) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "LEGACY.ERR").c_str(), 0755), 0);  // in the way of the file
  auto run = RunInChild(
      [] {
        StartLegacyLayer();
        LegacyDataFile f;
        OpenLegacyFile(f, "MISSING.BB#", 285);
        CloseLegacyFile(f);
      },
      dir.path());
  EXPECT_EQ(run.exitCode, 1);  // the run did not finish
  EXPECT_EQ(run.output,
            kPlainBox + "103: Rebuild the 5.x index files for debugging info.\n"
                        "Could not create error file LEGACY.ERR\n");
}

TEST(LegacyLayer, ReportTimeAndDateWithoutLeadingZeros) {
  dos::DateTime when{1990, 4, 2, 9, 5, 7, 1};
  EXPECT_EQ(LegacyErrorReport(1003, "USERDAT.BB#", 0, when),
            "Legacy Access Fatal Error generated at  9:5:7 4/2/1990\r\n"
            "\r\n"
            "Error 1003: Rebuild the 5.x index files for debugging info.\r\n"
            "\r\n"
            "File: USERDAT.BB#\r\n"
            "Record: 0\r\n");
  EXPECT_EQ(LegacyErrorReport(1005, "", 0, dos::DateTime{2026, 12, 31, 23, 59, 58, 4}),
            "Legacy Access Fatal Error generated at  23:59:58 12/31/2026\r\n"
            "\r\n"
            "Error 1005: Rebuild the 5.x index files for debugging info.\r\n"
            "\r\n");
}

}  // namespace
}  // namespace convert
