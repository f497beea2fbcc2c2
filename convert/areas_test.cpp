// ConvertAreas on hand-made 5.x area tables: the new SECTION.BB# byte for
// byte, the lines for dropped areas, and the new area of each 5.x area
// number that the message step gives the summaries.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert/convert.h"
#include "dos/dos.h"
#include "tests/support/child.h"
#include "tests/support/e2e.h"
#include "tests/support/legacy_fixtures.h"

namespace convert {
namespace {

using testsupport::Bytes;
using testsupport::OldSectionFx;
using testsupport::OldSummaryFx;
using testsupport::ReadBytes;
using testsupport::RunInChild;
using testsupport::TempDir;

// What one 5.x area becomes, or nothing when it is dropped.
struct AreaOutcome {
  OldSectionFx old;
  bool kept;
  int16_t number;      // new areaNumber
  std::string name;    // new areaName
  int16_t mark;        // externalMark
};

// The 74-byte record of a kept area: the 5.x bytes with the changes put in
// place the way a counted string is rewritten (the bytes after a shorter
// name keep what they held).
Bytes NewRecord(const AreaOutcome& a) {
  Bytes b = testsupport::OldSectionRecordBytes(a.old);
  b.resize(74, 0);
  testsupport::PutLE(b, 1, static_cast<uint16_t>(a.number), 2);
  testsupport::PutCountedString(b, 7, 12, a.name);
  testsupport::PutLE(b, 72, static_cast<uint16_t>(a.mark), 2);
  return b;
}

struct AreaCase {
  const char* what;
  std::vector<AreaOutcome> areas;
  std::vector<uint8_t> summaryAreas;  // 5.x area bytes of the summaries
  std::vector<uint8_t> expectedAreas;  // ... after the step
  std::string output;
};

void RunCase(const AreaCase& c) {
  SCOPED_TRACE(c.what);
  TempDir dir;
  std::vector<OldSectionFx> old;
  Bytes expected;
  for (const auto& a : c.areas) {
    old.push_back(a.old);
    if (!a.kept) continue;
    Bytes r = NewRecord(a);
    expected.insert(expected.end(), r.begin(), r.end());
  }
  testsupport::WriteBytes(dir / "SECTION.BB#", testsupport::OldSectionFile(old));
  std::vector<OldSummaryFx> summaries;
  for (uint8_t area : c.summaryAreas) {
    OldSummaryFx s;
    s.area = area;
    s.subject = "area " + std::to_string(area);
    summaries.push_back(s);
  }
  Bytes summaryFile = testsupport::OldSummaryFile(summaries);
  testsupport::WriteBytes(dir / "SUMMARY.BB#", summaryFile);

  const Bytes oldSection = ReadBytes(dir / "SECTION.BB#");
  // The area each summary is to move to, as the message step will ask.
  auto run = RunInChild(
      [&c] {
        ConvertAreas();
        std::string moved = "areas:";
        for (uint8_t area : c.summaryAreas) moved += " " + std::to_string(RenumberedArea(area));
        dos::WriteLine(moved);
      },
      dir.path());
  EXPECT_EQ(run.exitCode, 0);
  std::string moved = "areas:";
  for (uint8_t area : c.expectedAreas) moved += " " + std::to_string(area);
  EXPECT_EQ(run.output, c.output + moved + "\n");
  // The new table waits under its own name; no 5.x file is changed.
  EXPECT_EQ(ReadBytes(dir / "SECTION.BAK"), expected);
  EXPECT_EQ(ReadBytes(dir / "SECTION.BB#"), oldSection);
  EXPECT_EQ(ReadBytes(dir / "SUMMARY.BB#"), summaryFile);
}

TEST(ConvertAreas, MessageAreasAreNumberedInFileOrder) {
  RunCase({"1, 2, 5, 9 become 1 to 4; file areas stay as they are",
           {{{'M', 1, "GENERAL", "General"}, true, 1, "GENERAL", 0},
            {{'M', 2, "LOCAL", "Local"}, true, 2, "LOCAL", 0},
            {{'F', 5, "-FILES", "Files", 'D', 3, 1}, true, 5, "-FILES", 0},
            {{'M', 5, "SALES", "Sales"}, true, 3, "SALES", 0},
            {{'M', 9, "WANTED", "Wanted"}, true, 4, "WANTED", 0}},
           {1, 2, 5, 9, 5, 9, 0},
           {1, 2, 3, 4, 3, 4, 0},
           ""});
}

TEST(ConvertAreas, OutOfOrderAndDuplicateNumbersAreDropped) {
  RunCase({"3, 1, 2, 2",
           {{{'M', 3, "THIRD", "t"}, true, 1, "THIRD", 0},
            {{'M', 1, "FIRST", "f"}, false, 0, "", 0},
            {{'M', 2, "SECOND", "s"}, true, 2, "SECOND", 0},
            {{'M', 2, "AGAIN", "a"}, false, 0, "", 0}},
           {3, 1, 2},
           {1, 1, 2},
           "Duplicate message area number FIRST deleted.\n"
           "Duplicate message area number AGAIN deleted.\n"});
}

TEST(ConvertAreas, SystemZeroEchomailPrefixAndOddNumbers) {
  RunCase({"SYSTEM, a zero number, -FIDO, numbers above 255 and below 0",
           {{{'M', 0, "SYSTEM", "All"}, true, 0, "COMBINED", 0},
            {{'M', 0, "BAD", "b"}, false, 0, "", 0},
            {{'M', 4, "-FIDO", "Echo"}, true, 1, "FIDO", 100},
            {{'F', 0, "-FILES", "Files"}, true, 0, "-FILES", 0},
            {{'M', 300, "BIG", "b"}, true, 2, "BIG", 0},
            {{'M', -2, "NEGATIVE", "n"}, true, 3, "NEGATIVE", 0}},
           {0, 4, 44, 254},
           {0, 1, 44, 254},
           "Bad message area BAD deleted.\n"});
}

TEST(ConvertAreas, MissingFiles) {
  TempDir none;
  auto run = RunInChild([] { ConvertAreas(); }, none.path());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "Can't find SECTION.BB#.\n");
  EXPECT_TRUE(testsupport::ListDir(none.path()).empty());

  // A numbered message area that stays needs the 5.x summaries.
  TempDir noSummaries;
  Bytes section = testsupport::OldSectionFile({{'M', 1, "GENERAL", "g"}});
  testsupport::WriteBytes(noSummaries / "SECTION.BB#", section);
  run = RunInChild([] { ConvertAreas(); }, noSummaries.path());
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.output, "Runtime error 2 at open SUMMARY.BB#.\n"
                        "SUMMARY.BB# does not exist: run the program in the BBS directory, and "
                        "restore the file from your backup if it was lost.\n");
  EXPECT_EQ(ReadBytes(noSummaries / "SECTION.BB#"), section);  // the 5.x file stays
}

}  // namespace
}  // namespace convert
