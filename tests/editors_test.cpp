// AREA-TAG and EXT-SWAP run on NEWIN.DAT files in temporary BBS directories.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/e2e.h"
#include "tests/support/newin_fixture.h"

namespace {

using testsupport::Bytes;
using testsupport::NewinFields;
using testsupport::NewinFile;
using testsupport::NewinRecordBytes;
using testsupport::RunProgram;
using testsupport::RunResult;
using testsupport::TempDir;

// Runs that get past the node-marker and argument checks print this banner after a newline; a
// refusal for a node marker or for missing arguments prints none.
const std::string kAreaTagBanner =
    "\nAREA-TAG -  A File Area Maintenance Utility  -  Version 6.0 as of 10/22/89.\n\n";
const std::string kExtSwapBanner =
    "\nEXT-SWAP -  A File Area Maintenance Utility  -  Version 6.0 as of 10/22/89.\n\n";
// EXT-SWAP prints this reminder after its "Changing" line, while a successful AREA-TAG run ends
// that line with three newlines instead.
const std::string kPurge = "\nBe sure to Log onto Velmora and Purge the NEWIN file.\n\n\n";

// This usage text follows the line naming the missing arguments, and the program then exits 2.
const std::string kAreaTagUsage =
    "AREA-TAG - A Velmora utility for globally changing a file\n"
    "           section's name in the NEWIN descriptions file.\n"
    "\n"
    "USAGE:     AREA-TAG Oldname Newname\n"
    "\n"
    "           Where \"Oldname\" is the current name of the file section,\n"
    "           and \"Newname\" is the name you want it changed to.\n"
    "\n";
const std::string kExtSwapUsage =
    "EXT-SWAP -  A Velmora utility for globally changing a set of\n"
    "            file extensions in the NEWIN file.\n"
    "\n"
    "USAGE:      EXT-SWAP Old New Section\n"
    "\n"
    "            Where \"Old\" is the current extension, \"New\" is the\n"
    "            desired extension, and \"Section\" is the name of the\n"
    "            file area to process. A section name of \"ALL\" will\n"
    "            covert ALL of your file areas.\n"
    "\n"
    "            For this program to work correctly with one file\n"
    "            section, all files for the file section must have\n"
    "            been \"Yanked\" from the NEWIN section.\n"
    "\n";

// Only the file and area names are set; every other field keeps the NewinFields defaults, and the
// tests change those only where a record's state matters.
NewinFields Record(const std::string& fileName, const std::string& area) {
  NewinFields f;
  f.fileName = fileName;
  f.areaName = area;
  return f;
}

// Runs a program on a BBS directory holding the given NEWIN.DAT.
struct EditorRun {
  TempDir dir;
  RunResult result;
  // The constructor writes the given bytes as NEWIN.DAT and runs the program in that directory, so
  // building an EditorRun performs the whole run. The directory lives as long as the object, which
  // lets Newin() read the rewritten file afterwards.
  EditorRun(const std::string& program, const std::vector<std::string>& args, const Bytes& newin) {
    testsupport::WriteBytes(dir / "NEWIN.DAT", newin);
    result = RunProgram(program, args, dir.path());
  }
  Bytes Newin() const { return testsupport::ReadBytes(dir / "NEWIN.DAT"); }
};

// ---------------------------------------------------------------- AREA-TAG

TEST(AreaTagTest, MovesTheAreaAndCopiesEverythingElseByteForByte) {
  // A storeLink of -1 and a fileState of 0 still get the new area: AREA-TAG changes the area
  // whatever these two fields hold.
  NewinFields deleted = Record("GONE.ZIP", "FILES");
  deleted.storeLink = -1;
  NewinFields missing = Record("LOST.ZIP", "FILES");
  missing.fileState = 0;
  // Records count from 1 after the first 162 bytes, so FILES sits in records 1, 4 and 5. "Files"
  // and "FILESX" stay as they are, because the stored name is compared exactly and in full.
  Bytes input = NewinFile({Record("ONE.ZIP", "FILES"), Record("TWO.ZIP", "Files"),
                           Record("THREE.ZIP", "GAMES"), deleted, missing,
                           Record("FOUR.ZIP", "FILESX")});
  // 100 bytes are fewer than one 162-byte record, so this tail is not a whole record and is absent
  // from the rewritten file.
  Bytes trailing(100, 0x5A);
  EditorRun run("AREA-TAG", {"files", "ab"}, testsupport::Concat({input, trailing}));

  EXPECT_EQ(run.result.exitCode, 0);
  // Both arguments appear upper-cased in the message: "files" and "ab" become FILES and AB.
  EXPECT_EQ(run.result.output, "\n" + kAreaTagBanner + "Changing FILES to AB.\n\n\n");
  // Records 1, 4 and 5 hold FILES: the length becomes 2 and the first two
  // characters AB; "LES" after them stays.  The trailing piece is gone.
  Bytes expected = input;
  // Each record starts at record * 162, and the area is a counted string at offset 60 with its
  // length byte first. For record 4, byte 4 * 162 + 60 = 708 holds the length, and bytes 709 and
  // 710 hold the letters.
  for (size_t record : {1, 4, 5}) {
    size_t area = record * 162 + 60;
    expected[area] = 2;
    expected[area + 1] = 'A';
    expected[area + 2] = 'B';
  }
  EXPECT_EQ(run.Newin(), expected);
  // NEWIN.$$$ is the work file the program creates; it must not remain after a successful run.
  EXPECT_FALSE(testsupport::Exists(run.dir / "NEWIN.$$$"));
}

TEST(AreaTagTest, NamesAreUpperCasedAndCutToTwelve) {
  // The old name is cut before the comparison, the new one before it is
  // stored; the code page's accented letters are upper-cased too.
  Bytes input = NewinFile({Record("A.ZIP", "LONGAREANAME"), Record("B.ZIP", "\x8E" "PFEL")});
  {
    // Cut to twelve, longareaname99 is LONGAREANAME, which matches record 1. Cut to twelve,
    // replacement12345 is REPLACEMENT1, which fills the field exactly.
    EditorRun run("AREA-TAG", {"longareaname99", "replacement12345"}, input);
    EXPECT_EQ(run.result.output, "\n" + kAreaTagBanner + "Changing LONGAREANAME to REPLACEMENT1.\n\n\n");
    Bytes expected = input;
    testsupport::PutCountedString(expected, 162 + 60, 12, "REPLACEMENT1");
    EXPECT_EQ(run.Newin(), expected);
  }
  {
    // This match holds only because upper-casing turns the argument's first byte into the byte
    // stored in record 2. Record 1 stays untouched.
    EditorRun run("AREA-TAG", {"\x84pfel", "fruit"}, input);
    Bytes expected = input;
    testsupport::PutCountedString(expected, 2 * 162 + 60, 12, "FRUIT");
    EXPECT_EQ(run.Newin(), expected);
  }
}

TEST(AreaTagTest, LongerNewNameOverwritesTheOldTail) {
  NewinFields f = Record("A.ZIP", "AB");
  Bytes input = NewinFile({f});
  // UTILITIES has nine characters against the stored two, so the length byte becomes 9 and seven
  // more bytes of the field are overwritten.
  EditorRun run("AREA-TAG", {"ab", "utilities"}, input);
  Bytes expected = input;
  testsupport::PutCountedString(expected, 162 + 60, 12, "UTILITIES");
  EXPECT_EQ(run.Newin(), expected);
}

// ---------------------------------------------------------------- EXT-SWAP

TEST(ExtSwapTest, AllAreasSwapsMatchingExtensionsOnly) {
  NewinFields fresh = Record("NEW.ARC", "FILES");
  // The record with fileState 2 keeps its ARC name below, while a storeLink of 9 and a fileState
  // of 7 do not stop the swap.
  fresh.fileState = 2;
  NewinFields deleted = Record("DEL.ARC", "GAMES");
  deleted.storeLink = 9;
  // An area literally named ALL is only a record here; the "all" argument is what selects every
  // area.
  NewinFields other = Record("OTHER.ARC", "ALL");
  other.fileState = 7;
  // FILE.arc stays because its stored extension is compared as it is against the upper-cased
  // argument. NODOT has no extension, and README.TXT has a different one.
  std::vector<NewinFields> records = {Record("FILE.ARC", "FILES"), Record("FILE.arc", "FILES"),
                                      fresh,  deleted, other, Record("NODOT", "FILES"),
                                      Record("README.TXT", "FILES"), Record("X.ARCX", "FILES")};
  // Every argument appears upper-cased in the message, "all" included.
  EditorRun run("EXT-SWAP", {"arc", "zip", "all"}, NewinFile(records));

  EXPECT_EQ(run.result.exitCode, 0);
  EXPECT_EQ(run.result.output,
            "\n" + kExtSwapBanner + "Changing all ARC to ZIP in the ALL area.\n" + kPurge);
  // Same length names: the records are those built with the new names.
  records[0].fileName = "FILE.ZIP";
  records[3].fileName = "DEL.ZIP";
  records[4].fileName = "OTHER.ZIP";
  // X.ARCX: the extension counts as ARC, the three characters after the
  // dot make way and the X stays before the new extension.
  records[7].fileName = "X.XZIP";
  // Rebuilding the file from the edited fields gives the expected bytes, because each new name has
  // the same length as the old one.
  EXPECT_EQ(run.Newin(), NewinFile(records));
}

TEST(ExtSwapTest, OneSectionOnly) {
  std::vector<NewinFields> records = {Record("A.ARC", "FILES"), Record("B.ARC", "GAMES"),
                                      Record("C.ARC", "files")};
  // Only A.ARC changes. B.ARC is in GAMES, and C.ARC's stored area "files" differs from the
  // upper-cased FILES.
  EditorRun run("EXT-SWAP", {"ARC", "LZH", "files"}, NewinFile(records));
  EXPECT_EQ(run.result.output,
            "\n" + kExtSwapBanner + "Changing all ARC to LZH in the FILES area.\n" + kPurge);
  records[0].fileName = "A.LZH";
  EXPECT_EQ(run.Newin(), NewinFile(records));
}

TEST(ExtSwapTest, NewExtensionOfOtherLengths) {
  // FILE.ARC is record 1 and LONGNAME.ARC is record 2. The file name is a counted string whose
  // length byte sits at offset 11 of the record and whose characters start at offset 12.
  Bytes input = NewinFile({Record("FILE.ARC", "FILES"), Record("LONGNAME.ARC", "FILES")});
  {
    // Longer: FILE.LZHX; LONGNAME.LZHX is cut to its first 12 characters.
    EditorRun run("EXT-SWAP", {"arc", "lzhx", "ALL"}, input);
    Bytes expected = input;
    // FILE.LZHX has nine characters. LONGNAME.LZHX would have thirteen, so its last character does
    // not fit the 12-character field.
    testsupport::PutCountedString(expected, 162 + 11, 12, "FILE.LZHX");
    testsupport::PutCountedString(expected, 2 * 162 + 11, 12, "LONGNAME.LZH");
    EXPECT_EQ(run.Newin(), expected);
  }
  {
    // Shorter: FILE.Z, and the "RC" after the new length stays on disk.
    EditorRun run("EXT-SWAP", {"arc", "z", "ALL"}, input);
    Bytes expected = input;
    // FILE.ARC has its dot at index 4, so the new extension starts at index 5. That gives length 5
    // + 1 = 6 and 'Z' at byte 162 + 12 + 5. LONGNAME.ARC has its dot at 8, which gives length 10.
    expected[162 + 11] = 6;
    expected[162 + 12 + 5] = 'Z';
    expected[2 * 162 + 11] = 10;
    expected[2 * 162 + 12 + 9] = 'Z';
    EXPECT_EQ(run.Newin(), expected);
  }
}

// ---------------------------------------------------------- both programs

TEST(EditorsTest, RewritesThatChangeNothing) {
  struct Case {
    const char* what;
    const char* program;
    std::vector<std::string> args;
    Bytes input;
    Bytes expected;
  };
  // FILE.ARC in FILES matches the old names used below, so these cases show rewrites that leave
  // every byte as it was, not runs that simply found nothing.
  Bytes some = NewinFile({Record("FILE.ARC", "FILES"), Record("B.ZIP", "GAMES")});
  Bytes headerOnly = NewinFile({});
  // A 161-byte file is shorter than one 162-byte unit and comes out empty, while a header-only
  // file is written back unchanged. An old extension of four letters matches no record.
  const Case cases[] = {
      {"same old and new name", "AREA-TAG", {"files", "FILES"}, some, some},
      {"empty file", "AREA-TAG", {"files", "utils"}, {}, {}},
      {"header only", "AREA-TAG", {"files", "utils"}, headerOnly, headerOnly},
      {"only a partial record", "AREA-TAG", {"files", "utils"}, Bytes(161, 1), {}},
      {"old extension longer than 3", "EXT-SWAP", {"arcx", "zip", "ALL"}, some, some},
      {"header only, all areas", "EXT-SWAP", {"arc", "zip", "ALL"}, headerOnly, headerOnly},
      {"empty file", "EXT-SWAP", {"arc", "zip", "ALL"}, {}, {}},
  };
  // Each case runs in a fresh directory, because every EditorRun makes its own TempDir.
  for (const Case& c : cases) {
    EditorRun run(c.program, c.args, c.input);
    EXPECT_EQ(run.result.exitCode, 0) << c.program << ": " << c.what;
    EXPECT_EQ(run.Newin(), c.expected) << c.program << ": " << c.what;
    EXPECT_FALSE(testsupport::Exists(run.dir / "NEWIN.$$$")) << c.what;
  }
}

TEST(EditorsTest, StaleWorkFileIsReplaced) {
  // Renaming FILES to FILES rewrites the file without changing a byte. The stale 1000-byte
  // NEWIN.$$$ must therefore neither become NEWIN.DAT nor stay in the directory.
  Bytes input = NewinFile({Record("FILE.ARC", "FILES")});
  TempDir dir;
  testsupport::WriteBytes(dir / "NEWIN.DAT", input);
  testsupport::WriteBytes(dir / "NEWIN.$$$", Bytes(1000, 0xEE));
  RunResult r = RunProgram("AREA-TAG", {"files", "files"}, dir.path());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(testsupport::ReadBytes(dir / "NEWIN.DAT"), input);
  EXPECT_EQ(testsupport::ListDir(dir.path()), std::vector<std::string>{"NEWIN.DAT"});
}

TEST(EditorsTest, StopsLeaveNewinAlone) {
  // Each setup spoils one thing before the run: it plants a node marker, leaves out NEWIN.DAT,
  // makes NEWIN.DAT read-only, or puts a directory where the work file NEWIN.$$$ is made.
  enum Setup { kNone, kNodeMarker, kNoNewin, kReadOnlyNewin, kWorkFileIsDirectory };
  struct Case {
    const char* what;
    const char* program;
    std::vector<std::string> args;
    Setup setup;
    std::string output;
    int exitCode;
  };
  // On the console no newline follows this message.
  const std::string notFound = "Newin file not found.  Aborting...";
  const std::string readOnly =
      "NEWIN.DAT is there but cannot be opened for reading and writing (DOS error 5).  "
      "Aborting...\n"
      "Access denied to NEWIN.DAT: it is read-only, a directory, or not yours; check the file's "
      "permissions and owner.\n";
  const std::string cannotCreate =
      "Runtime error 5 at create NEWIN.$$$.\n"
      "NEWIN.$$$ cannot be made: its directory is read-only or not yours, a read-only file or a "
      "directory holds the name, or the disk is full; check permissions, owner and free "
      "space.\n";
  // The marker check comes before both the argument check and the banner. EXT-SWAP with no
  // arguments and a marker therefore reports the node rather than the usage, and exits 1.
  const std::string active =
      "\nA Velmora node is currently active. Can't run this program.\n"
      "Found the node marker VLMUP3.BB#; if no node is running, it is stale and may be deleted.\n";
  // A command line short of an argument names what is missing before the
  // usage and exits 2, as an unknown option does.
  const Case cases[] = {
      {"no arguments", "AREA-TAG", {}, kNone,
       "\nAREA-TAG: missing arguments Oldname and Newname\n" + kAreaTagUsage, 2},
      {"one argument", "AREA-TAG", {"files"}, kNone,
       "\nAREA-TAG: missing argument Newname\n" + kAreaTagUsage, 2},
      {"empty argument", "AREA-TAG", {"files", ""}, kNone,
       "\nAREA-TAG: missing argument Newname\n" + kAreaTagUsage, 2},
      {"two arguments", "EXT-SWAP", {"arc", "zip"}, kNone,
       "\nEXT-SWAP: missing argument Section\n" + kExtSwapUsage, 2},
      {"empty section", "EXT-SWAP", {"arc", "zip", ""}, kNone,
       "\nEXT-SWAP: missing argument Section\n" + kExtSwapUsage, 2},
      {"no arguments", "EXT-SWAP", {}, kNone,
       "\nEXT-SWAP: missing arguments Old, New and Section\n" + kExtSwapUsage, 2},
      {"node active", "AREA-TAG", {"files", "utils"}, kNodeMarker, active, 1},
      {"node active, before usage", "EXT-SWAP", {}, kNodeMarker, active, 1},
      {"no NEWIN.DAT", "AREA-TAG", {"files", "utils"}, kNoNewin, "\n" + kAreaTagBanner + notFound, 1},
      {"read-only NEWIN.DAT", "AREA-TAG", {"files", "utils"}, kReadOnlyNewin,
       "\n" + kAreaTagBanner + readOnly, 1},
      {"read-only NEWIN.DAT", "EXT-SWAP", {"arc", "zip", "all"}, kReadOnlyNewin,
       "\n" + kExtSwapBanner + readOnly, 1},
      {"no NEWIN.DAT", "EXT-SWAP", {"arc", "zip", "all"}, kNoNewin, "\n" + kExtSwapBanner + notFound, 1},
      {"work file cannot be made", "AREA-TAG", {"files", "utils"}, kWorkFileIsDirectory,
       "\n" + kAreaTagBanner + "Changing FILES to UTILS.\n" + cannotCreate, 5},
      {"work file cannot be made", "EXT-SWAP", {"arc", "zip", "all"}, kWorkFileIsDirectory,
       "\n" + kExtSwapBanner + "Changing all ARC to ZIP in the ALL area.\n" + cannotCreate,
       5},
  };
  Bytes input = NewinFile({Record("FILE.ARC", "FILES")});
  for (const Case& c : cases) {
    TempDir dir;
    if (c.setup != kNoNewin) testsupport::WriteBytes(dir / "NEWIN.DAT", input);
    // Mode 0444 leaves NEWIN.DAT readable but not writable, and the programs report this as DOS
    // error 5.
    if (c.setup == kReadOnlyNewin) chmod((dir / "NEWIN.DAT").c_str(), 0444);
    if (c.setup == kNodeMarker) testsupport::WriteText(dir / "VLMUP3.BB#", "");
    // A directory named NEWIN.$$$ makes creating the work file fail with runtime error 5 and exit
    // code 5. By then the "Changing" line has already been printed.
    if (c.setup == kWorkFileIsDirectory) mkdir((dir / "NEWIN.$$$").c_str(), 0755);
    RunResult r = RunProgram(c.program, c.args, dir.path());
    EXPECT_EQ(r.exitCode, c.exitCode) << c.program << ": " << c.what;
    EXPECT_EQ(r.output, c.output) << c.program << ": " << c.what;
    // Without NEWIN.DAT the program must not create one. In every other case NEWIN.DAT must hold
    // exactly the bytes written before the run.
    if (c.setup == kNoNewin) {
      EXPECT_FALSE(testsupport::Exists(dir / "NEWIN.DAT")) << c.what;
    } else {
      EXPECT_EQ(testsupport::ReadBytes(dir / "NEWIN.DAT"), input) << c.program << ": " << c.what;
    }
    // The directory planted as NEWIN.$$$ stays, so only the other setups check that no work file
    // is left behind.
    if (c.setup != kWorkFileIsDirectory) {
      EXPECT_FALSE(testsupport::Exists(dir / "NEWIN.$$$")) << c.what;
    }
  }
}

// A cron job that throws the output away still hears why NEWIN.DAT was
// left alone: the reason reaches standard error, the report of a failed
// file operation with its line in plain words.
TEST(EditorsTest, FailuresReachStandardError) {
  struct Case {
    const char* what;
    const char* program;
    std::vector<std::string> args;
    bool readOnly;  // otherwise NEWIN.$$$ is a directory
    std::string errors;
  };
  // Standard error carries the reason alone, without the banner or the "Changing" line that the
  // console shows before it.
  const Case cases[] = {
      {"read-only NEWIN.DAT", "AREA-TAG", {"files", "utils"}, true,
       "NEWIN.DAT is there but cannot be opened for reading and writing (DOS error 5).  "
       "Aborting...\n"
       "Access denied to NEWIN.DAT: it is read-only, a directory, or not yours; check the file's "
       "permissions and owner.\n"},
      {"work file cannot be made", "EXT-SWAP", {"arc", "zip", "all"}, false,
       "Runtime error 5 at create NEWIN.$$$.\n"
       "NEWIN.$$$ cannot be made: its directory is read-only or not yours, a read-only file or a "
       "directory holds the name, or the disk is full; check permissions, owner and free "
       "space.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    testsupport::WriteBytes(dir / "NEWIN.DAT", NewinFile({Record("FILE.ARC", "FILES")}));
    if (c.readOnly) {
      chmod((dir / "NEWIN.DAT").c_str(), 0444);
    } else {
      mkdir((dir / "NEWIN.$$$").c_str(), 0755);
    }
    RunResult r = RunProgram(c.program, c.args, dir.path());
    // Only a non-zero status is required here; StopsLeaveNewinAlone checks the exact codes.
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(r.errors, c.errors);
  }
}

TEST(EditorsTest, NotEnoughRoomForTheNewFile) {
  // A sparse NEWIN.DAT of more whole records than the largest free space
  // DOS can report (2147483647 bytes) takes no room on the host disk.
  const off_t size = 13256072LL * 162;
  for (const char* program : {"AREA-TAG", "EXT-SWAP"}) {
    TempDir dir;
    std::string newin = dir / "NEWIN.DAT";
    testsupport::WriteBytes(newin, {});
    // truncate extends the empty file to the full size without writing data, which keeps the file
    // sparse.
    ASSERT_EQ(truncate(newin.c_str(), size), 0);
    // AREA-TAG gets the same three arguments and, as the output below shows, reaches the space
    // check with them.
    std::vector<std::string> args = {"arc", "zip", "all"};
    RunResult r = RunProgram(program, args, dir.path());
    std::string banner = std::string(program) == "AREA-TAG" ? kAreaTagBanner : kExtSwapBanner;
    EXPECT_EQ(r.exitCode, 1) << program;
    // The space check comes before the "Changing" line, so neither program prints that line here.
    EXPECT_EQ(r.output, "\n" + banner + "Insufficient disk space.\n\n") << program;
    struct stat st;
    ASSERT_EQ(stat(newin.c_str(), &st), 0);
    // Only the size is compared, because reading the bytes would mean reading over 2 GB.
    EXPECT_EQ(st.st_size, size);
    EXPECT_EQ(testsupport::ListDir(dir.path()), std::vector<std::string>{"NEWIN.DAT"});
  }
}

}  // namespace
