// VLMCONV as the sysop runs it: the real program in a temporary 5.x BBS
// directory, answering the backup question on standard input.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/e2e.h"
#include "tests/support/legacy_fixtures.h"
#include "tests/support/store_sound.h"

namespace testsupport {
namespace {

const std::string kDialogue =
    "\n"
    "Be absolutly sure to back up ALL of the files in this directory\n"
    "before continuing with this program. When it is done, it will\n"
    "erase ALL of the old files, including whatever old versions of\n"
    "the EXE files it can find. If it didn't convert properly, then\n"
    "you've lost all of your files if you don't have a backup set.\n"
    "\n"
    "Have you made a backup? (YES to continue, CR to abort)\n";

// Runs VLMCONV with no arguments in the directory, handing the answer to RunProgram as standard
// input; OtherAnswersChangeNothing passes a null pointer for the case it traces as stdin closed.
RunResult RunVlmconv(const TempDir& dir, const std::string* answer) {
  return RunProgram("VLMCONV", {}, dir.path(), {}, answer);
}

// Overload for a literal answer: it forwards the address of the string, so the caller's string
// must outlive the call.
RunResult RunVlmconv(const TempDir& dir, const std::string& answer) {
  return RunVlmconv(dir, &answer);
}

// Reads a length-prefixed string: the byte at offset is the count, capped at capacity, and the
// characters follow it. For example, count 8 at offset 11 followed by GAME.ZIP gives "GAME.ZIP"; a
// count of 200 with capacity 12 gives only 12 characters.
std::string Counted(const Bytes& b, size_t offset, size_t capacity) {
  size_t n = std::min<size_t>(b[offset], capacity);
  return std::string(b.begin() + static_cast<long>(offset) + 1,
                     b.begin() + static_cast<long>(offset + 1 + n));
}

// Every file of a directory with its bytes, to show that nothing changed.
std::vector<std::pair<std::string, Bytes>> Snapshot(const TempDir& dir) {
  // Pairs each name from ListDir with its bytes. Tests compare two snapshots with ==, so both the
  // names in listed order and every byte must match.
  std::vector<std::pair<std::string, Bytes>> files;
  for (const auto& name : ListDir(dir.path())) files.emplace_back(name, ReadBytes(dir / name));
  return files;
}

// ---------------------------------------------------------------------------
// A complete installation, every file a completed run leaves checked.

struct Installation {
  // The 37 numeric configuration values as the text written into the 5.x CONFIG.BB#, in order.
  std::vector<std::string> numbers;
  // The 21 text lines of the configuration, in order.
  std::vector<std::string> lines;
};

// Fills the directory with every 5.x file the converter reads, plus leftovers a completed run must
// rename or erase and one unrelated file it must leave. It returns the configuration values so the
// test can build the expected 6.0 record from them.
Installation WriteInstallation(const TempDir& dir) {
  Installation in;
  // Values default to 1..37; three are then overridden. "$100" comes back as 0x100 = 256, node 120
  // reappears as the text of LCALR#, and net -3 checks that a negative value survives.
  for (int i = 1; i <= 37; ++i) in.numbers.push_back(std::to_string(i));
  in.numbers[2] = "$100";  // minFreeSpace
  in.numbers[26] = "120";  // node
  in.numbers[27] = "-3";   // net
  for (int i = 1; i <= 21; ++i) in.lines.push_back("text " + std::to_string(i));
  in.lines[0] = "jim smith";
  in.lines[1] = "C:\\MAIL";
  // Thirteen flag letters, the eleventh T; the expected record has them as ten zero bytes, a 1 and
  // two zero bytes.
  WriteText(dir / "CONFIG.BB#", OldConfigText(in.numbers, "FFFFFFFFFFTFF", in.lines));
  WriteBytes(dir / "LOG.BB#", OldLogFile(120, 4));
  WriteBytes(dir / "USERDAT.BB#", OldUserFile({{"SYSOP", "X", 0, 1},
                                               {"JOHN", "SMITH", 0, 2},
                                               {"ANN", "LEE", 1, 3},
                                               {"SAM", "SAM", 0, 4}}));
  WriteBytes(dir / "USERIDX.BB#", OldUserIndexFile());
  // Two uploads: GAME.ZIP must come back with JOHN SMITH as uploader and TOOL.ARC with "Unknown
  // Sender", as checked in the NEWIN part of the test.
  WriteBytes(dir / "NEWIN.BB#",
             OldNewinFile({{{0, 1, 2, 3, 4, 90}, 3, "GAME.ZIP", 2, "GAMES", "A game", {}},
                           {{0, 1, 2, 3, 4, 90}, 2, "TOOL.ARC", 3, "UTILS", "A tool", {}}}));
  // BAD repeats number 0 and is deleted as bad; OLD repeats number 1 and is deleted as a
  // duplicate. SALES 5 is renumbered to 3, -FIDO 9 becomes FIDO 4, and SYSTEM is renamed COMBINED.
  WriteBytes(dir / "SECTION.BB#", OldSectionFile({{'M', 0, "SYSTEM", "Everything"},
                                                  {'M', 1, "GENERAL", "General"},
                                                  {'M', 2, "LOCAL", "Local"},
                                                  {'M', 0, "BAD", "No number"},
                                                  {'M', 1, "OLD", "Number given out"},
                                                  {'M', 5, "SALES", "Sales"},
                                                  {'M', 9, "-FIDO", "Echomail"},
                                                  {'F', 3, "-FILES", "Files"}}));
  // area, status, author, addressee, first line, line count
  WriteBytes(dir / "SUMMARY.BB#",
             OldSummaryFile({{{0, 0, 12, 1, 4, 90}, 1, 1, 0, 2, 0, "Hello", 0, 3},
                             {{0, 0, 13, 1, 4, 90}, 0, 5, 0, 1, 2, "For John", 3, 1},
                             {{0, 0, 14, 1, 4, 90}, 3, 9, 0, 4, 0, "Echo", 4, 1},
                             {{0, 0, 15, 1, 4, 90}, 4, 0, 255, 3, 1, "Combined", 5, 0},
                             {{0, 0, 16, 1, 4, 90}, 2, 2, 0, 0, 4, "Local", 5, 9}}));
  WriteBytes(dir / "MESSAGE.BB#", OldMessageFile({std::string(10, 'a'), "",
                                                  std::string(72, 'b'), "Hi John", "Echo!",
                                                  "last line"}));
  // Expected to be renamed to STATS1.BB# with its contents unchanged.
  WriteText(dir / "STATS.BB#", "statistics");
  // Leftovers a completed run erases: none of these names is in the final listing.
  for (const char* name : {"NEWNIDX.BB#", "LASTUSER", "ECHO.BB#", "ECHO.LOG", "RENUMBER.EXE",
                           "VLM.OVR", "VLMEDIT.OVR", "VLMEDIT.EXE", "VLMRENUM.EXE",
                           "USERDAT.IDX"}) {
    WriteText(dir / name, name);
  }
  // Not a converter file; it must survive untouched.
  WriteText(dir / "KEEP.TXT", "not the converter's");
  return in;
}

// Builds an expected 188-byte 6.0 summary record: number little-endian at 4, area at 6, from and
// to as counted strings at 7 and 43, six date bytes at 79, subject at 85, flags at 157, text
// offset (4 bytes) at 182 and text length at 186.
Bytes Summary(uint16_t number, uint8_t area, const std::string& from, const std::string& to,
              uint8_t minute, const std::string& subject, uint16_t flags, uint32_t offset,
              uint16_t length) {
  Bytes b(188, 0);
  PutLE(b, 4, number, 2);
  b[6] = area;
  PutCountedString(b, 7, 35, from);
  PutCountedString(b, 43, 35, to);
  // Only the third date byte varies, taking 12..16 from the five old summaries.
  const uint8_t written[6] = {0, 0, minute, 1, 4, 90};
  for (size_t i = 0; i < 6; ++i) b[79 + i] = written[i];
  PutCountedString(b, 85, 71, subject);
  PutLE(b, 157, flags, 2);
  PutLE(b, 182, offset, 4);
  PutLE(b, 186, length, 2);
  return b;
}

// Builds an expected 74-byte 6.0 section record: the old record padded with zeros, the new name as
// a counted string at 7 (capacity 12) and the mark at 72.
Bytes Area(char kind, int16_t number, const std::string& oldName, const std::string& name,
           const std::string& title, int16_t mark) {
  Bytes b = OldSectionRecordBytes({kind, number, oldName, title});
  b.resize(74, 0);
  PutCountedString(b, 7, 12, name);
  PutLE(b, 72, static_cast<uint16_t>(mark), 2);
  return b;
}

TEST(Vlmconv, ConvertsACompleteInstallation) {
  TempDir dir;
  Installation in = WriteInstallation(dir);
  // The full conversion path; the answer is accepted, so everything past the question runs.
  RunResult run = RunVlmconv(dir, "YES\n");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.errors, "");
  // The whole output is compared, including the two deletion lines for BAD and OLD, which come
  // before "Section file converted".
  EXPECT_EQ(run.output, kDialogue +
                            "\n\n\n"
                            "\n"
                            "Config file converted to 6.0 format\n"
                            "Log file converted to 6.0 format\n"
                            "Newin file converted to 6.0 format\n"
                            "Bad message area BAD deleted.\n"
                            "Duplicate message area number OLD deleted.\n"
                            "Section file converted to 6.0 format\n"
                            "Message summary file converted to 6.0 format\n"
                            "Message file converted to 6.0 format\n"
                            "Users file converted to 6.0 format\n"
                            "\n"
                            "Files renamed to 6.0 names, old files erased\n"
                            "\n");
  // After the run, the old names have become .DAT/.IX stores or been renamed, the leftovers are
  // gone and KEEP.TXT remains.
  EXPECT_EQ(ListDir(dir.path()),
            (std::vector<std::string>{"CONFIG.BB#", "KEEP.TXT", "LCALR#", "MESSAGE.BB#",
                                      "NEWIN.DAT", "NEWIN.IX", "SECTION.BB#", "STATS1.BB#",
                                      "SUMMARY.DAT", "SUMMARY.IX", "USER.DAT", "USER.IX"}));

  // CONFIG.BB#
  std::vector<int> values;
  for (int i = 1; i <= 37; ++i) values.push_back(i);
  // The same three overrides as in WriteInstallation, now as numbers: "$100" read as hex is 0x100.
  values[2] = 0x100, values[26] = 120, values[27] = -3;
  ConfigItems config{values, std::string(10, '\0') + '\1' + std::string(2, '\0'),
                     "P;A;S;NEWIN;G", in.lines};
  config.texts[0] = "JIM SMITH";
  config.texts[20] = "TEXT 21";
  EXPECT_EQ(ReadBytes(dir / "CONFIG.BB#"), ExpectedConfigRecord(config));
  // The node value 120 from the configuration, written as plain text.
  EXPECT_EQ(ReadText(dir / "LCALR#"), "120");
  EXPECT_EQ(ReadText(dir / "STATS1.BB#"), "statistics");
  EXPECT_EQ(ReadText(dir / "KEEP.TXT"), "not the converter's");

  // SECTION.BB#: COMBINED, 1, 2, 5 -> 3, -FIDO 9 -> FIDO 4, the file area.
  Bytes areas;
  // Expected section file: BAD and OLD are gone, SALES is 3, FIDO is 4 with mark 100, and the file
  // area keeps its name and number.
  for (const Bytes& r : {Area('M', 0, "SYSTEM", "COMBINED", "Everything", 0),
                         Area('M', 1, "GENERAL", "GENERAL", "General", 0),
                         Area('M', 2, "LOCAL", "LOCAL", "Local", 0),
                         Area('M', 3, "SALES", "SALES", "Sales", 0),
                         Area('M', 4, "-FIDO", "FIDO", "Echomail", 100),
                         Area('F', 3, "-FILES", "-FILES", "Files", 0)}) {
    areas.insert(areas.end(), r.begin(), r.end());
  }
  EXPECT_EQ(ReadBytes(dir / "SECTION.BB#"), areas);

  // The SUMMARY store and the texts.
  const std::string base = dir / "SUMMARY";
  // Text offsets accumulate from 1: 1 + 88 = 89, 89 + 9 ("Hi John\r\n") = 98, 98 + 7 ("Echo!\r\n")
  // = 105. The fourth message asks for no lines, so it has length 0 at 105.
  EXPECT_EQ(ReadStoreRecord(base, 1),
            Summary(1, 1, "JOHN SMITH", "ALL", 12, "Hello", 0x000D, 1, 88));
  EXPECT_EQ(ReadStoreRecord(base, 2),
            Summary(2, 3, "JIM SMITH", "JOHN SMITH", 13, "For John", 0x1008, 89, 9));
  EXPECT_EQ(ReadStoreRecord(base, 3),
            Summary(3, 4, "SAM SAM", "ALL", 14, "Echo", 0x0008, 98, 7));
  EXPECT_EQ(ReadStoreRecord(base, 4),
            Summary(4, 0, "Deleted User", "JIM SMITH", 15, "Combined", 0x6008, 105, 0));
  // Nine lines asked for, one there: the text has that line.
  EXPECT_EQ(ReadStoreRecord(base, 5),
            Summary(5, 2, "Deleted User", "SAM SAM", 16, "Local", 0x0009, 105, 11));
  // Only five summaries were written, so record 6 reads as empty.
  EXPECT_EQ(ReadStoreRecord(base, 6), Bytes());
  StoreCheckOptions summaryKeys;
  // Key 1 is the message number high byte first (bytes 5 then 4), so 1000 = 0x03E8 gives
  // "\x03\xE8". Key 2 is a zero byte followed by the area. Key 3 is the from name and any other
  // key the to name.
  summaryKeys.keyText = [](const Bytes& r, int key) -> std::optional<std::string> {
    if (key == 1) return std::string{static_cast<char>(r[5]), static_cast<char>(r[4])};
    if (key == 2) return std::string{'\0', static_cast<char>(r[6])};
    return Counted(r, key == 3 ? 7 : 43, 35);
  };
  EXPECT_TRUE(StoreIsSound(base, summaryKeys));
  Bytes text = ReadBytes(dir / "MESSAGE.BB#");
  const std::string texts = std::string(10, 'a') + "\r\n\r\n" + std::string(72, 'b') + "\r\n" +
                            "Hi John\r\nEcho!\r\nlast line\r\n";
  // One byte precedes the texts, which is why the first text offset is 1 rather than 0.
  ASSERT_EQ(text.size(), 1 + texts.size());
  EXPECT_EQ(std::string(text.begin() + 1, text.end()), texts);

  // The NEWIN store.
  Bytes game = ReadStoreRecord(dir / "NEWIN", 1);
  // NEWIN records are 162 bytes, with the file name counted at 11 (capacity 12) and the uploader
  // at 24 (capacity 35).
  ASSERT_EQ(game.size(), 162u);
  EXPECT_EQ(Counted(game, 11, 12), "GAME.ZIP");
  EXPECT_EQ(Counted(game, 24, 35), "JOHN SMITH");
  Bytes tool = ReadStoreRecord(dir / "NEWIN", 2);
  ASSERT_EQ(tool.size(), 162u);
  EXPECT_EQ(Counted(tool, 24, 35), "Unknown Sender");
  StoreCheckOptions newinKeys;
  // The NEWIN store has one key kind, the file name, so the key number is ignored.
  newinKeys.keyText = [](const Bytes& r, int) -> std::optional<std::string> {
    return Counted(r, 11, 12);
  };
  EXPECT_TRUE(StoreIsSound(dir / "NEWIN", newinKeys));

  // The USER store: record n is the 5.x user n.
  const char* names[] = {"SYSOP X", "JOHN SMITH", "ANN LEE", "SAM SAM"};
  // User records are 392 bytes, with the full name counted at 4.
  for (int n = 1; n <= 4; ++n) {
    Bytes user = ReadStoreRecord(dir / "USER", n);
    ASSERT_EQ(user.size(), 392u);
    EXPECT_EQ(Counted(user, 4, 35), names[n - 1]);
  }
  // Key entries are last name then first name, each followed by a space, in sorted order. SAM SAM,
  // whose two names are equal, appears as "SAM " only.
  EXPECT_EQ(ReadKeyEntries(dir / "USER", 1),
            (std::vector<KeyEntry>{{"LEE ANN ", 3}, {"SAM ", 4}, {"SMITH JOHN ", 2}, {"X SYSOP ", 1}}));
  EXPECT_TRUE(StoreIsSound(dir / "USER"));
}

// ---------------------------------------------------------------------------
// The answer to the backup question.

TEST(Vlmconv, AnswersStartingTheRun) {
  // Every accepted answer starts with the letters yes in some case, with or without a newline, and
  // "yesterday" counts too.
  for (const std::string answer : {"YES\n", "yes\n", "Yes\n", "yesterday\n", "yEs"}) {
    SCOPED_TRACE(answer);
    TempDir dir;
    WriteSample5x(dir.path());
    RunResult run = RunVlmconv(dir, answer);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find("Files renamed to 6.0 names, old files erased\n"),
              std::string::npos)
        << run.output;
    EXPECT_FALSE(Exists(dir / "USERDAT.BB#"));
    // 1226 bytes is the size of a converted CONFIG.BB#; the next test reuses that size to fake a
    // 6.0 configuration.
    EXPECT_EQ(ReadBytes(dir / "CONFIG.BB#").size(), 1226u);
  }
}

TEST(Vlmconv, OtherAnswersChangeNothing) {
  // Rejected answers include a prefix of YES, a leading space, an empty line, empty input and a
  // closed standard input.
  std::vector<std::optional<std::string>> answers = {"y\n", "no\n", "\n", "YE\n", " YES\n", "",
                                                     std::nullopt};
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer ? "[" + *answer + "]" : "stdin closed");
    TempDir dir;
    WriteSample5x(dir.path());
    auto before = Snapshot(dir);
    RunResult run = RunVlmconv(dir, answer ? &*answer : nullptr);
    // Declined is not done: a script that runs VLMCONV must see it.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, kDialogue + "Nothing was converted.\n");
    EXPECT_TRUE(Snapshot(dir) == before);
  }
}

// ---------------------------------------------------------------------------
// Installations with something missing or wrong.

// What cannot be converted is found before the backup question, so a
// sysop who answers YES is never told afterwards that nothing was there;
// the line says what is wrong and nothing is written.
TEST(Vlmconv, StopsBeforeTheQuestionWhenThereIsNothingToConvert) {
  enum Setup { kEmpty, kNoConfig, kReadOnlyNewin, kSixConfigAmong5x, kSixConfigOnly };
  struct Case {
    const char* what;
    Setup setup;
    std::string lines;
    bool failure;  // the lines go to standard error too
  };
  // Zero bytes of the converted configuration's size stand for a CONFIG.BB# already in 6.0 form.
  const std::string sixConfigBytes(1226, '\0');
  const Case cases[] = {
      {"an empty directory", kEmpty,
       "This directory holds no 5.x installation (no CONFIG.BB#, NEWIN.BB#, SUMMARY.BB# or "
       "MESSAGE.BB#): run VLMCONV in the BBS directory.  Nothing was changed.\n",
       true},
      {"a 5.x installation without CONFIG.BB#", kNoConfig,
       "CONFIG.BB# is missing: restore it from your backup of the 5.x files and run VLMCONV "
       "again.  Nothing was changed.\n",
       true},
      {"a read-only NEWIN.BB#", kReadOnlyNewin,
       "NEWIN.BB# is there but cannot be opened (DOS error 5).  Nothing was changed.\n"
       "Access denied to NEWIN.BB#: it is read-only, a directory, or not yours; check the "
       "file's permissions and owner.\n",
       true},
      {"a 6.0 CONFIG.BB# among 5.x files", kSixConfigAmong5x,
       "CONFIG.BB# is in 6.0 form already, but the 5.x files are still here: restore the 5.x "
       "CONFIG.BB# from your backup and run VLMCONV again.  Nothing was changed.\n",
       true},
      {"a 6.0 installation without summaries", kSixConfigOnly,
       "This directory holds a 6.0 installation (CONFIG.BB# in 6.0 form and no SUMMARY.BB#): "
       "nothing to convert, nothing changed.\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    switch (c.setup) {
      case kEmpty:
        break;
      case kNoConfig:
        WriteSample5x(dir.path());
        ASSERT_EQ(std::remove((dir / "CONFIG.BB#").c_str()), 0);
        break;
      case kReadOnlyNewin:
        WriteSample5x(dir.path());
        // Mode 0444 makes the file unopenable for writing; the program reports this as DOS error
        // 5, an access denial.
        ASSERT_EQ(chmod((dir / "NEWIN.BB#").c_str(), 0444), 0);
        break;
      case kSixConfigAmong5x:
        WriteSample5x(dir.path());
        WriteText(dir / "CONFIG.BB#", sixConfigBytes);
        break;
      case kSixConfigOnly:
        WriteText(dir / "CONFIG.BB#", sixConfigBytes);
        // A NEWIN.DAT next to the 6.0 configuration, with no SUMMARY.BB#, makes the directory look
        // fully converted.
        WriteBytes(dir / "NEWIN.DAT", Bytes(162, 0));
        break;
    }
    const auto before = Snapshot(dir);
    RunResult run = RunVlmconv(dir, "YES\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, c.lines);
    // Only the 6.0 installation case is not a failure, so its standard error is left unchecked.
    if (c.failure) {
      EXPECT_EQ(run.errors, c.lines);
    }
    EXPECT_TRUE(Snapshot(dir) == before);
  }
}

TEST(Vlmconv, DirectoryWithoutLogOrStats) {
  TempDir dir;
  WriteSample5x(dir.path());
  ASSERT_EQ(remove((dir / "LOG.BB#").c_str()), 0);
  ASSERT_EQ(remove((dir / "STATS.BB#").c_str()), 0);
  RunResult run = RunVlmconv(dir, "YES\n");
  EXPECT_EQ(run.exitCode, 0);
  // A missing LOG.BB# is only reported; the log step still says it converted, and the run goes on
  // to exit 0.
  EXPECT_NE(run.output.find("Config file converted to 6.0 format\n"
                            "Can't find LOG.BB#.\n"
                            "Log file converted to 6.0 format\n"
                            "Newin file converted to 6.0 format\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(ListDir(dir.path()),
            (std::vector<std::string>{"CONFIG.BB#", "MESSAGE.BB#", "NEWIN.DAT", "NEWIN.IX",
                                      "SECTION.BB#", "SUMMARY.DAT", "SUMMARY.IX", "USER.DAT",
                                      "USER.IX"}));
}

TEST(Vlmconv, EarlierStats1IsNotReplaced) {
  // A STATS1.BB# already there blocks the rename: both files stay as they
  // were and the rest of the run goes on.
  TempDir dir;
  WriteSample5x(dir.path());
  WriteText(dir / "STATS1.BB#", "older statistics");
  RunResult run = RunVlmconv(dir, "YES\n");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.output.find("Files renamed to 6.0 names, old files erased\n"), std::string::npos)
      << run.output;
  // The original STATS.BB# keeps its contents because the rename target was taken.
  EXPECT_EQ(ReadText(dir / "STATS.BB#"), "stats");
  EXPECT_EQ(ReadText(dir / "STATS1.BB#"), "older statistics");
  EXPECT_FALSE(Exists(dir / "USERDAT.BB#"));
  // The blocked rename does not stop the erasing of the other old files.
  EXPECT_FALSE(Exists(dir / "LASTUSER"));
}

TEST(Vlmconv, MissingUserFileEndsTheRunAtItsFirstClose) {
  // Every uploader becomes "Unknown Sender"; closing the user file that
  // never opened then ends the run through the legacy report.
  TempDir dir;
  WriteSample5x(dir.path());
  ASSERT_EQ(remove((dir / "USERDAT.BB#").c_str()), 0);
  RunResult run = RunVlmconv(dir, "YES\n");
  EXPECT_EQ(run.exitCode, 1);
  // The failure is reported through the legacy error code 103.
  EXPECT_NE(run.output.find("103: Rebuild the 5.x index files for debugging info.\n"),
            std::string::npos);
  EXPECT_TRUE(Exists(dir / "NEWIN.BB#"));  // nothing erased
  // The NEWIN store written before the failure is left complete and consistent.
  EXPECT_TRUE(StoreIsSound(dir / "NEWIN"));
}

TEST(Vlmconv, WrongUserRecordLengthEndsWithTheLegacyReport) {
  TempDir dir;
  WriteSample5x(dir.path());
  // Records of 280 bytes instead of the expected length make the first read fail with code 1003.
  WriteBytes(dir / "USERDAT.BB#", OldUserFile({{"JOHN", "SMITH"}}, 280));
  RunResult run = RunVlmconv(dir, "YES\n");
  EXPECT_EQ(run.exitCode, 1);
  // The failure happens in the user file before NEWIN conversion, so no "Newin file converted"
  // line appears.
  EXPECT_EQ(run.output.find("Newin file converted"), std::string::npos);
  EXPECT_NE(run.output.find("Legacy Access Error\n"
                            "1003: Rebuild the 5.x index files for debugging info.\n"
                            "See LEGACY.ERR for more information\n"),
            std::string::npos)
      << run.output;
  std::string report = ReadText(dir / "LEGACY.ERR");
  // The report uses CRLF line ends and names the file and record 0 where the read failed.
  EXPECT_NE(report.find("\r\n\r\nError 1003: Rebuild the 5.x index files for debugging info.\r\n"
                        "\r\nFile: USERDAT.BB#\r\nRecord: 0\r\n"),
            std::string::npos)
      << report;
  // The conversion stopped before anything 5.x was erased.
  for (const char* name : {"USERDAT.BB#", "NEWIN.BB#", "SUMMARY.BB#", "MESSAGE.BB#"}) {
    EXPECT_TRUE(Exists(dir / name)) << name;
  }
}

TEST(Vlmconv, StoreThatCannotBeMadeStopsBeforeAnythingIsErased) {
  TempDir dir;
  WriteSample5x(dir.path());
  // An existing read-only NEWIN.DAT makes creating the NEWIN store fail, right after the log step.
  WriteText(dir / "NEWIN.DAT", "read-only");
  ASSERT_EQ(chmod((dir / "NEWIN.DAT").c_str(), 0444), 0);
  RunResult run = RunVlmconv(dir, "YES\n");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("Log file converted to 6.0 format\n"
                            "Record store error 10140 at create NEWIN.\n"),
            std::string::npos)
      << run.output;
  // The run stops at the store error and never reaches the NEWIN conversion line.
  EXPECT_EQ(run.output.find("Newin file converted"), std::string::npos);
  for (const char* name : {"USERDAT.BB#", "NEWIN.BB#", "SUMMARY.BB#", "MESSAGE.BB#",
                           "SECTION.BB#", "STATS.BB#"}) {
    EXPECT_TRUE(Exists(dir / name)) << name;
  }
}

TEST(Vlmconv, ThousandthMessageIsKeyedByItsNumber) {
  TempDir dir;
  WriteSample5x(dir.path());
  // A thousand messages push numbers past one byte, testing the two-byte key.
  std::vector<OldSummaryFx> many(1000);
  for (auto& s : many) s.area = 1, s.subject = "many";
  WriteBytes(dir / "SUMMARY.BB#", OldSummaryFile(many));
  RunResult run = RunVlmconv(dir, "YES\n");
  EXPECT_EQ(run.exitCode, 0);
  std::vector<KeyEntry> keys = ReadKeyEntries(dir / "SUMMARY", 1);
  ASSERT_EQ(keys.size(), 1000u);
  // With the high byte first, the key bytes sort in the same order as the numbers: 256 = 0x0100
  // gives "\x01\x00", placed right after 255.
  EXPECT_EQ(keys[999], (KeyEntry{std::string("\x03\xE8", 2), 1000}));
  EXPECT_EQ(keys[255], (KeyEntry{std::string("\x01\x00", 2), 256}));
  EXPECT_TRUE(StoreIsSound(dir / "SUMMARY"));
}

}  // namespace
}  // namespace testsupport
