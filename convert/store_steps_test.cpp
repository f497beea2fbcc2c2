// The steps that fill record stores, on hand-made 5.x files: every record
// compared byte for byte with one laid out here from the format, every key
// entry listed, and each store checked whole by the store checker.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert/convert.h"
#include "dos/dos.h"
#include "tests/support/child.h"
#include "tests/support/e2e.h"
#include "tests/support/legacy_fixtures.h"
#include "tests/support/store_sound.h"

namespace convert {
namespace {

using testsupport::Bytes;
using testsupport::KeyEntry;
using testsupport::OldNewinFx;
using testsupport::OldSummaryFx;
using testsupport::OldUserFx;
using testsupport::PutCountedString;
using testsupport::PutLE;
using testsupport::ReadBytes;
using testsupport::ReadKeyEntries;
using testsupport::ReadStoreRecord;
using testsupport::RunInChild;
using testsupport::StoreIsSound;
using testsupport::TempDir;

// Reads a counted string: the byte at `offset` is the length, cut to `capacity`, and the text
// follows it. For example, with b[11] = 8 and capacity 12, this returns bytes 12 to 19; a length
// byte of 200 would still give only 12 bytes.
std::string Counted(const Bytes& b, size_t offset, size_t capacity) {
  size_t n = std::min<size_t>(b[offset], capacity);
  return std::string(b.begin() + static_cast<long>(offset) + 1,
                     b.begin() + static_cast<long>(offset + 1 + n));
}

// Counts the records in a store's data file by dividing its size by the record size, so record 0
// is counted too. For example, seven 162-byte records make 1134 bytes, which gives 7.
int32_t DataRecords(const std::string& base, size_t unit) {
  return static_cast<int32_t>(ReadBytes(testsupport::StoreDataPath(base)).size() / unit);
}

// Key entries sorted as the index holds them (by text, then record).
std::vector<KeyEntry> Sorted(std::vector<KeyEntry> entries) {
  // Orders entries by text and, for equal texts, by record number, so two lists with the same
  // entries compare equal whatever order they were built in.
  std::sort(entries.begin(), entries.end(), [](const KeyEntry& a, const KeyEntry& b) {
    return a.text != b.text ? a.text < b.text : a.record < b.record;
  });
  return entries;
}

// Writes both 5.x user files. The index is built without the users, so the steps can only find a
// user by number through USERDAT.BB#.
void WriteUsers(const TempDir& dir, const std::vector<OldUserFx>& users) {
  testsupport::WriteBytes(dir / "USERDAT.BB#", testsupport::OldUserFile(users));
  testsupport::WriteBytes(dir / "USERIDX.BB#", testsupport::OldUserIndexFile());
}

// ---------------------------------------------------------------------------
// Descriptions

Bytes NewinRecord(const OldNewinFx& old, const std::string& uploader) {
  // Builds the 162-byte 6.0 description record that the step is expected to write. Bytes 0 to 3
  // stay zero. The DateStamp goes to bytes 4 to 9 and the state to byte 10, followed by four
  // counted strings. The 10 bookkeeping bytes (two words and the 6-byte block) go to byte 152.
  Bytes b(162, 0);
  for (size_t i = 0; i < 6; ++i) b[4 + i] = old.made[i];
  b[10] = old.state;
  PutCountedString(b, 11, 12, old.fileName);
  PutCountedString(b, 24, 35, uploader);
  PutCountedString(b, 60, 12, old.area);
  PutCountedString(b, 73, 78, old.description);
  for (size_t i = 0; i < 10; ++i) b[152 + i] = old.bookkeeping[i];
  return b;
}

TEST(ConvertDescriptions, EveryRecordInOrderWithUploaderNames) {
  TempDir dir;
  // Three users: JOHN SMITH, then ANN LEE with a nonzero in-use mark, which makes her deleted,
  // then SOLO with an empty first name. With record 0, USERDAT.BB# holds 4 records.
  WriteUsers(dir, {{"JOHN", "SMITH", 0, 1}, {"ANN", "LEE", 1, 2}, {"", "SOLO", 0, 3}});
  // Each pair is a 5.x description and the uploader name the step should give it. Uploader 0,
  // uploader 4 (equal to the record count) and deleted user 2 all become "Unknown Sender". The
  // empty first name gives " SOLO" with a leading blank. The last record fills the file name, area
  // and description to their capacities.
  const std::vector<std::pair<OldNewinFx, std::string>> records = {
      {{{1, 2, 3, 4, 5, 90}, 3, "GAME.ZIP", 1, "GAMES", "A game",
        {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
       "JOHN SMITH"},
      {{{0}, 2, "DOC.TXT", 0, "DOCS", "User number 0", {}}, "Unknown Sender"},
      {{{0}, 3, "X.ARC", 4, "UTILS", "Number = record count", {}}, "Unknown Sender"},
      {{{0}, 3, "Y.ARC", 2, "UTILS", "Deleted user", {}}, "Unknown Sender"},
      {{{0}, 0, "GAME.ZIP", 3, "OTHER", "Same file name again", {9, 9}}, " SOLO"},
      {{{0}, 7, "LONGNAME.TXT", 1, "ABCDEFGHIJKL", std::string(78, 'd'), {}}, "JOHN SMITH"},
  };
  // Only the 5.x fields go into NEWIN.BB#; the expected names stay in `records` for the
  // comparison.
  std::vector<OldNewinFx> old;
  for (const auto& r : records) old.push_back(r.first);
  testsupport::WriteBytes(dir / "NEWIN.BB#", testsupport::OldNewinFile(old));

  // The step runs in a child process with `dir` as its working directory, so an exit or a runtime
  // error ends only the child. Its exit code and output are captured for the checks.
  auto run = RunInChild([] { ConvertDescriptions(); }, dir.path());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "");
  // A clean run leaves no LEGACY.ERR behind.
  EXPECT_FALSE(testsupport::Exists(dir / "LEGACY.ERR"));

  const std::string base = dir / "NEWIN";
  // The data file holds record 0 plus one record per description, which is why the records are
  // read from number 1 on.
  ASSERT_EQ(DataRecords(base, 162), 1 + static_cast<int32_t>(records.size()));
  for (size_t n = 0; n < records.size(); ++n) {
    EXPECT_EQ(ReadStoreRecord(base, static_cast<int32_t>(n + 1)),
              NewinRecord(records[n].first, records[n].second))
        << "record " << n + 1;
  }
  // The second GAME.ZIP stays in the data file without an index entry.
  EXPECT_EQ(ReadKeyEntries(base, 1),
            Sorted({{"GAME.ZIP", 1}, {"DOC.TXT", 2}, {"X.ARC", 3}, {"Y.ARC", 4},
                    {"LONGNAME.TXT", 6}}));
  // Tells the store checker what key 1 should hold for each record. The duplicate GAME.ZIP (area
  // OTHER) has none, and every other record is keyed by its file name at offset 11. The key number
  // argument is not needed here.
  testsupport::StoreCheckOptions options;
  options.keyText = [](const Bytes& r, int) -> std::optional<std::string> {
    if (Counted(r, 60, 12) == "OTHER") return std::nullopt;
    return Counted(r, 11, 12);
  };
  EXPECT_TRUE(StoreIsSound(base, options));
  // The 5.x files stay for the end of the run.
  EXPECT_TRUE(testsupport::Exists(dir / "NEWIN.BB#"));
  EXPECT_TRUE(testsupport::Exists(dir / "USERDAT.BB#"));
}

// More descriptions and users than one read of either file brings in, the
// uploaders looked up mostly in file order: every record converted once, in
// order, with its own uploader; a piece shorter than a record at the end of
// either file is none.
TEST(ConvertDescriptions, ManyRecordsAcrossReadsWithUploadersInFileOrder) {
  // 300 users, and every user whose number is a multiple of 7 is marked deleted.
  TempDir dir;
  std::vector<OldUserFx> users;
  for (int n = 1; n <= 300; ++n) {
    users.push_back({"U" + std::to_string(n), "L" + std::to_string(n), n % 7 == 0 ? 1 : 0,
                     static_cast<uint8_t>(n)});
  }
  Bytes userFile = testsupport::OldUserFile(users);
  // Appends 50 bytes, fewer than one 285-byte record, so the tail must not be read as a user.
  userFile.resize(userFile.size() + 50, 0xEE);
  testsupport::WriteBytes(dir / "USERDAT.BB#", userFile);
  testsupport::WriteBytes(dir / "USERIDX.BB#", testsupport::OldUserIndexFile());
  std::vector<OldNewinFx> old;
  std::vector<std::string> uploaders;
  for (int i = 0; i < 700; ++i) {
    // In file order, around and around; now and then one out of order.
    uint16_t uploader = static_cast<uint16_t>(i % 50 == 49 ? (i * 37) % 300 + 1 : 1 + i % 300);
    char name[16];
    // Names run from F0000.ZIP to F0699.ZIP: 9 characters, within capacity 12, and all different,
    // so every description gets its own key entry.
    std::snprintf(name, sizeof name, "F%04d.ZIP", i);
    old.push_back({{0, 1, 2, 3, 4, 90}, 3, name, uploader, "GAMES",
                   "Description " + std::to_string(i), {static_cast<uint8_t>(i)}});
    // Matches the deleted users above: an uploader that is a multiple of 7 gets "Unknown Sender",
    // and any other gets "U<n> L<n>".
    uploaders.push_back(uploader % 7 == 0 ? "Unknown Sender"
                                          : "U" + std::to_string(uploader) + " L" +
                                                std::to_string(uploader));
  }
  Bytes newinFile = testsupport::OldNewinFile(old);
  // 50 bytes is less than a 124-byte description, so the step must convert exactly 700 records.
  newinFile.resize(newinFile.size() + 50, 0xEE);
  testsupport::WriteBytes(dir / "NEWIN.BB#", newinFile);

  auto run = RunInChild([] { ConvertDescriptions(); }, dir.path());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "");
  const std::string base = dir / "NEWIN";
  // 701 is the 700 descriptions plus record 0; the 50-byte tail adds nothing.
  ASSERT_EQ(DataRecords(base, 162), 701);
  std::vector<KeyEntry> keys;
  for (size_t n = 0; n < old.size(); ++n) {
    EXPECT_EQ(ReadStoreRecord(base, static_cast<int32_t>(n + 1)), NewinRecord(old[n], uploaders[n]))
        << "record " << n + 1;
    keys.push_back({old[n].fileName, static_cast<int32_t>(n + 1)});
  }
  EXPECT_EQ(ReadKeyEntries(base, 1), Sorted(keys));
  EXPECT_TRUE(StoreIsSound(base));
}

// A NEWIN.BB# holding only its header record still gives a store, with record 0 alone and an empty
// index.
TEST(ConvertDescriptions, HeaderOnlyGivesAnEmptyStore) {
  TempDir dir;
  WriteUsers(dir, {});
  testsupport::WriteBytes(dir / "NEWIN.BB#", testsupport::OldNewinFile({}));
  auto run = RunInChild([] { ConvertDescriptions(); }, dir.path());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(DataRecords(dir / "NEWIN", 162), 1);
  EXPECT_TRUE(ReadKeyEntries(dir / "NEWIN", 1).empty());
  EXPECT_TRUE(StoreIsSound(dir / "NEWIN"));
}

TEST(ConvertDescriptions, MissingNewinFileIsARuntimeError) {
  TempDir dir;
  WriteUsers(dir, {});
  auto run = RunInChild([] { ConvertDescriptions(); }, dir.path());
  // A missing NEWIN.BB# ends the child with exit code 2 and the runtime error report, not with the
  // "Can't find" line the user step prints.
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.output, "Runtime error 2 at open NEWIN.BB#.\n"
                        "NEWIN.BB# does not exist: run the program in the BBS directory, and "
                        "restore the file from your backup if it was lost.\n");
}

// ---------------------------------------------------------------------------
// Users

Bytes UserRecord(const OldUserFx& old, const std::string& name) {
  // Builds the expected 392-byte 6.0 user record. The joined name is a counted string at 4 with
  // capacity 35. The 96 settings bytes move from 5.x offset 31 to 40, and the 8 bytes from 129 to
  // 138. The fixed texts "POST" and "LOGIN" go at 146 and 159, and everything else is zero.
  Bytes five = testsupport::OldUserRecordBytes(old);
  Bytes b(392, 0);
  PutCountedString(b, 4, 35, name);
  for (size_t i = 0; i < 96; ++i) b[40 + i] = five[31 + i];
  for (size_t i = 0; i < 8; ++i) b[138 + i] = five[129 + i];
  PutCountedString(b, 146, 12, "POST");
  PutCountedString(b, 159, 12, "LOGIN");
  return b;
}

TEST(ConvertUsers, EveryUserInOrderKeyedLastNameFirst) {
  TempDir dir;
  // name after the step, key text as the index holds it (cut to 25)
  struct Expect {
    // `key` is the expected index text, and nullopt means the user is stored without an index
    // entry.
    OldUserFx old;
    std::string name;
    std::optional<std::string> key;
  };
  // Keys are last name, blank, first name, blank, except that an empty first name gives just
  // "SMITH". The 5.x deleted mark does not drop a user. The second JOHN SMITH repeats the first
  // key, so it is data only. The long name gives "KLMNOPQRSTUVWXY ABCDEFGHIJ " (27 characters),
  // which is cut to 25.
  const std::vector<Expect> users = {
      {{"JOHN", "SMITH", 0, 1}, "JOHN SMITH", "SMITH JOHN "},
      {{"", "SMITH", 0, 2}, "SMITH", "SMITH"},
      {{"SAM", "SAM", 0, 3}, "SAM SAM", "SAM "},
      {{"ANN", "LEE", 5, 4}, "ANN LEE", "LEE ANN "},  // deleted in 5.x: a user all the same
      {{"JOHN", "SMITH", 0, 5}, "JOHN SMITH", std::nullopt},  // same key: data only
      {{"ABCDEFGHIJ", "KLMNOPQRSTUVWXY", 0, 6}, "ABCDEFGHIJ KLMNOPQRSTUVWXY",
       "KLMNOPQRSTUVWXY ABCDEFGHI"},
  };
  std::vector<OldUserFx> old;
  for (const auto& u : users) old.push_back(u.old);
  WriteUsers(dir, old);

  auto run = RunInChild([] { ConvertUsers(); }, dir.path());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "");

  const std::string base = dir / "USER";
  ASSERT_EQ(DataRecords(base, 392), 1 + static_cast<int32_t>(users.size()));
  std::vector<KeyEntry> keys;
  for (size_t n = 0; n < users.size(); ++n) {
    EXPECT_EQ(ReadStoreRecord(base, static_cast<int32_t>(n + 1)),
              UserRecord(users[n].old, users[n].name))
        << "record " << n + 1;
    if (users[n].key) keys.push_back({*users[n].key, static_cast<int32_t>(n + 1)});
  }
  EXPECT_EQ(ReadKeyEntries(base, 1), Sorted(keys));
  EXPECT_TRUE(StoreIsSound(base));
}

TEST(ConvertUsers, SeveralHundredUsersMakeATreeOfSeveralLevels) {
  TempDir dir;
  std::vector<OldUserFx> old;
  std::vector<KeyEntry> keys;
  for (int i = 1; i <= 400; ++i) {
    // Added in an order unlike the key order, so pages split and shift.
    std::string first = "F" + std::to_string(1000 + (i * 7919) % 400);
    std::string last = "L" + std::to_string(2000 + i);
    old.push_back({first, last, 0, static_cast<uint8_t>(i)});
    keys.push_back({last + " " + first + " ", i});
  }
  WriteUsers(dir, old);
  auto run = RunInChild([] { ConvertUsers(); }, dir.path());
  EXPECT_EQ(run.exitCode, 0);

  const std::string base = dir / "USER";
  EXPECT_EQ(ReadKeyEntries(base, 1), Sorted(keys));
  testsupport::StoreCheckOptions options;
  // Rebuilds each key from the stored name by splitting at its first blank. "F1319 L2001" becomes
  // "L2001 F1319 ". This only holds because every name here has exactly one blank.
  options.keyText = [](const Bytes& r, int) -> std::optional<std::string> {
    std::string name = Counted(r, 4, 35);
    size_t blank = name.find(' ');
    return name.substr(blank + 1) + " " + name.substr(0, blank) + " ";
  };
  EXPECT_TRUE(StoreIsSound(base, options));
  // The root (row root, key 1's slot at the row's start) is an inner page.
  auto header = testsupport::ReadKeyHeader(base, 1);
  Bytes index = ReadBytes(testsupport::StoreIndexPath(base));
  size_t root = static_cast<size_t>(header.root) * static_cast<size_t>(header.unitSize);
  // Makes sure bytes 2 to 5 of the root slot exist before they are read.
  ASSERT_GT(index.size(), root + 6);
  // Reads bytes 2 to 5 of the root slot as a little-endian 32-bit child link. A nonzero link means
  // the root has pages below it, so 400 keys made more than one level.
  uint32_t leftChild = index[root + 2] | index[root + 3] << 8 | index[root + 4] << 16 |
                       static_cast<uint32_t>(index[root + 5]) << 24;
  EXPECT_NE(leftChild, 0u);
}

TEST(ConvertUsers, HeaderOnlyGivesAnEmptyStore) {
  TempDir dir;
  WriteUsers(dir, {});
  auto run = RunInChild([] { ConvertUsers(); }, dir.path());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(DataRecords(dir / "USER", 392), 1);
  EXPECT_TRUE(StoreIsSound(dir / "USER"));
}

TEST(ConvertUsers, MissingUserFileLeavesTheEmptyStoreToTheEndOfTheRun) {
  // The step stops after its message with the new store still open; the
  // store is closed, sound and empty, when the program ends.
  TempDir dir;
  // The explicit exit(0) ends the child the way the program ends, so any closing of the store at
  // exit runs before the store is checked.
  auto run = RunInChild(
      [] {
        ConvertUsers();
        std::exit(0);
      },
      dir.path());
  EXPECT_EQ(run.exitCode, 0);
  // The missing user file gives exactly the "Can't find" line and no runtime error report.
  EXPECT_EQ(run.output, "Can't find USERDAT.BB#.\n");
  EXPECT_EQ(DataRecords(dir / "USER", 392), 1);
  EXPECT_TRUE(StoreIsSound(dir / "USER"));
}

// ---------------------------------------------------------------------------
// Messages

struct SummaryExpect {
  OldSummaryFx old;
  // The names the step should write, the new flags, and where the text lands in MESSAGE.BAK: a
  // byte offset and a length.
  std::string from, to;
  uint16_t flags;
  uint32_t textOffset;
  uint16_t textLength;
};

// Builds the expected 188-byte 6.0 summary record. It holds the message number (little-endian) at
// 4, the area at 6, the from and to names at 7 and 43, the DateStamp at 79, the subject at 85 with
// capacity 71, the flags at 157, a 4-byte text offset at 182 and a 2-byte text length at 186.
Bytes SummaryRecord(uint16_t number, const SummaryExpect& e) {
  Bytes b(188, 0);
  PutLE(b, 4, number, 2);
  b[6] = e.old.area;
  PutCountedString(b, 7, 35, e.from);
  PutCountedString(b, 43, 35, e.to);
  for (size_t i = 0; i < 6; ++i) b[79 + i] = e.old.written[i];
  PutCountedString(b, 85, 71, e.old.subject);
  PutLE(b, 157, e.flags, 2);
  PutLE(b, 182, e.textOffset, 4);
  PutLE(b, 186, e.textLength, 2);
  return b;
}

// Key texts of a summary record, from the record's bytes.
std::optional<std::string> SummaryKeyText(const Bytes& r, int key) {
  // Key 1 puts the high byte of the message number first, so the texts sort like the numbers; 258,
  // stored as 02 01, gives "\x01\x02". Key 2 is a zero byte and then the area, key 3 is the from
  // name, and any other key is the to name.
  switch (key) {
    case 1: return std::string{static_cast<char>(r[5]), static_cast<char>(r[4])};
    case 2: return std::string{'\0', static_cast<char>(r[6])};
    case 3: return Counted(r, 7, 35);
    default: return Counted(r, 43, 35);
  }
}

TEST(ConvertMessages, SummariesNamesFlagsAndTexts) {
  TempDir dir;
  WriteUsers(dir, {{"SYSOP", "X", 0, 1}, {"JOHN", "SMITH", 0, 2}, {"ANN", "LEE", 1, 3}});
  const std::string l10(10, 'a'), l72(72, 'b');
  testsupport::WriteBytes(dir / "MESSAGE.BB#",
                          testsupport::OldMessageFile({l10, "", l72, "single", "four", "five"}));
  // Lines: 0 (10 chars), 1 (empty), 2 (72), 3 "single", 4 "four", 5 "five".
  const std::vector<SummaryExpect> summaries = {
      {{{1, 2, 3, 4, 5, 90}, 1, 1, 0, 2, 0, "Three lines", 0, 3}, "JOHN SMITH", "ALL", 0x000D,
       1, 88},
      {{{0}, 0, 2, 0, 0, 1, "No lines", 3, 0}, "Deleted User", "JIM SMITH", 0x1008, 89, 0},
      {{{0}, 3, 1, 0, 3, 9, "One line", 3, 1}, "Deleted User", "Deleted User", 0x0008, 89, 8},
      // Runs past the last line: gets the two lines there are.
      {{{0}, 4, 3, 255, -1, 2, "Past the end", 4, 5}, "Deleted User", "JOHN SMITH", 0x6008, 97,
       12},
      // Still converted after that; shares lines with the first message.
      {{{0}, 2, 1, 0, 1, 2, "Shared lines", 1, 2}, "JIM SMITH", "JOHN SMITH", 0x0009, 109, 76},
      // Starts beyond the end: an empty text.
      {{{0}, 9, 1, 0, 2, 0, "Nowhere", 100, 1}, "JOHN SMITH", "ALL", 0x0008, 185, 0},
  };
  std::vector<OldSummaryFx> old;
  for (const auto& s : summaries) old.push_back(s.old);
  testsupport::WriteBytes(dir / "SUMMARY.BB#", testsupport::OldSummaryFile(old));

  auto run = RunInChild(
      [] {
        // Set in the child before the step runs. User 1 (SYSOP X in USERDAT.BB#) is expected to
        // come out as JIM SMITH in messages 2 and 5.
        sysopFirstName = "JIM";
        sysopLastName = "SMITH";
        ConvertMessages();
      },
      dir.path());
  EXPECT_EQ(run.exitCode, 0);
  // The step prints this one line and nothing for each message.
  EXPECT_EQ(run.output, "Message summary file converted to 6.0 format\n");

  const std::string base = dir / "SUMMARY";
  ASSERT_EQ(DataRecords(base, 188), 1 + static_cast<int32_t>(summaries.size()));
  for (size_t n = 0; n < summaries.size(); ++n) {
    EXPECT_EQ(ReadStoreRecord(base, static_cast<int32_t>(n + 1)),
              SummaryRecord(static_cast<uint16_t>(n + 1), summaries[n]))
        << "message " << n + 1;
  }
  testsupport::StoreCheckOptions options;
  options.keyText = SummaryKeyText;
  EXPECT_TRUE(StoreIsSound(base, options));

  // The texts one after another from byte 1, each line ended by CR LF.
  const std::string crlf = "\r\n";
  std::string texts = l10 + crlf + crlf + l72 + crlf +  // message 1
                      "single" + crlf +                  // message 3
                      "four" + crlf + "five" + crlf +    // message 4
                      crlf + l72 + crlf;                 // message 5
  // The texts start at byte 1, matching the first offset of 1, so byte 0 is left out of the
  // comparison.
  Bytes text = ReadBytes(dir / "MESSAGE.BAK");
  ASSERT_EQ(text.size(), 1 + texts.size());
  EXPECT_EQ(std::string(text.begin() + 1, text.end()), texts);
  // After the step the directory holds exactly these files; the 5.x files are all still there
  // beside the new store and MESSAGE.BAK.
  EXPECT_EQ(testsupport::ListDir(dir.path()),
            (std::vector<std::string>{"MESSAGE.BAK", "MESSAGE.BB#", "SUMMARY.BB#", "SUMMARY.DAT",
                                      "SUMMARY.IX", "USERDAT.BB#", "USERIDX.BB#"}));
}

// More summaries than one read brings in, and texts longer than one read
// of 5.x lines: every summary gets its own text, in order, back to back,
// whether the 5.x files are read through a mapping or not.
TEST(ConvertMessages, ManySummariesAndLongTextsAcrossReads) {
  // With mapping refused, opening the mapped handle fails, so the same step must read the message
  // lines through its own handle. Both ways must give identical results.
  for (bool mapped : {true, false}) {
    SCOPED_TRACE(mapped ? "mapped" : "not mapped");
    TempDir dir;
    WriteUsers(dir, {});
    std::vector<std::string> lines;
    for (int i = 0; i < 1200; ++i) lines.push_back("line " + std::to_string(i));
    testsupport::WriteBytes(dir / "MESSAGE.BB#", testsupport::OldMessageFile(lines));
    std::vector<SummaryExpect> summaries;
    std::string texts;
    uint32_t offset = 1;
    for (int i = 0; i < 400; ++i) {
      const uint16_t first = static_cast<uint16_t>((i * 37) % 1200);
      const uint16_t count = static_cast<uint16_t>(i % 5 == 0 ? 600 : i % 4);
      std::string text;
      for (int n = first; n < first + count && n < 1200; ++n) text += lines[n] + "\r\n";
      summaries.push_back({{{0}, 3, 1, 0, 0, 0, "S" + std::to_string(i), first, count},
                           "Deleted User",
                           "ALL",
                           0x0008,
                           offset,
                           static_cast<uint16_t>(text.size())});
      // Offsets add up from 1, so each text follows the one before it with no gap.
      offset += static_cast<uint32_t>(text.size());
      texts += text;
    }
    std::vector<OldSummaryFx> old;
    for (const auto& e : summaries) old.push_back(e.old);
    Bytes summaryFile = testsupport::OldSummaryFile(old);
    // 40 bytes is less than a 79-byte summary, so there must still be exactly 400 messages.
    summaryFile.resize(summaryFile.size() + 40, 0xEE);  // a piece that is no summary
    testsupport::WriteBytes(dir / "SUMMARY.BB#", summaryFile);

    auto run = RunInChild(
        [mapped] {
          dos::SetMappingRefused(!mapped);
          ConvertMessages();
        },
        dir.path());
    EXPECT_EQ(run.exitCode, 0);
    const std::string base = dir / "SUMMARY";
    ASSERT_EQ(DataRecords(base, 188), 401);
    for (size_t n = 0; n < summaries.size(); ++n) {
      EXPECT_EQ(ReadStoreRecord(base, static_cast<int32_t>(n + 1)),
                SummaryRecord(static_cast<uint16_t>(n + 1), summaries[n]))
          << "message " << n + 1;
    }
    Bytes text = ReadBytes(dir / "MESSAGE.BAK");
    ASSERT_EQ(text.size(), 1 + texts.size());
    EXPECT_TRUE(std::string(text.begin() + 1, text.end()) == texts);
  }
}

TEST(ConvertMessages, TextsStayWithinTheSixteenBitLength) {
  TempDir dir;
  WriteUsers(dir, {});
  std::vector<std::string> lines(1000, std::string(72, 'x'));
  lines.push_back("after");
  testsupport::WriteBytes(dir / "MESSAGE.BB#", testsupport::OldMessageFile(lines));
  OldSummaryFx huge, next;
  // 0xFFFF lines of 74 bytes each (72 characters plus CR LF) would far exceed a 16-bit length.
  huge.firstLine = 0, huge.lineCount = 0xFFFF;
  next.firstLine = 1000, next.lineCount = 1;
  testsupport::WriteBytes(dir / "SUMMARY.BB#", testsupport::OldSummaryFile({huge, next}));
  auto run = RunInChild([] { ConvertMessages(); }, dir.path());
  EXPECT_EQ(run.exitCode, 0);
  // 885 whole lines of 74 bytes fit in 65535; the 886th would not.
  Bytes first = ReadStoreRecord(dir / "SUMMARY", 1);
  Bytes second = ReadStoreRecord(dir / "SUMMARY", 2);
  ASSERT_EQ(first.size(), 188u);
  ASSERT_EQ(second.size(), 188u);
  EXPECT_EQ(first[182] | first[183] << 8, 1);
  EXPECT_EQ(first[186] | first[187] << 8, 885 * 74);
  // The next text starts at 1 + 65490 = 65491. The read takes three bytes of the offset, so the
  // third byte must be zero. "after" plus CR LF is 7 bytes.
  EXPECT_EQ(second[182] | second[183] << 8 | second[184] << 16, 1 + 885 * 74);
  EXPECT_EQ(second[186] | second[187] << 8, 7);
  Bytes text = ReadBytes(dir / "MESSAGE.BAK");
  EXPECT_EQ(text.size(), 1u + 885 * 74 + 7);
  EXPECT_EQ(std::string(text.end() - 7, text.end()), "after\r\n");
}

TEST(ConvertMessages, MissingUserFileEndsAtTheCloseWithError103) {
  TempDir dir;
  // There is no USERDAT.BB#, but the summary names user 1 as both author and addressee, so the
  // step has to look a user up.
  testsupport::WriteBytes(dir / "MESSAGE.BB#", testsupport::OldMessageFile({"line"}));
  OldSummaryFx s;
  s.author = 1, s.addressee = 1, s.lineCount = 1;
  testsupport::WriteBytes(dir / "SUMMARY.BB#", testsupport::OldSummaryFile({s}));
  auto run = RunInChild([] { ConvertMessages(); }, dir.path());
  // The expected result is exit code 1, the three-line legacy access report, and a LEGACY.ERR that
  // names USERDAT.BB# and record 0.
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.output,
            "Legacy Access Error\n103: Rebuild the 5.x index files for debugging info.\n"
            "See LEGACY.ERR for more information\n");
  EXPECT_NE(testsupport::ReadText(dir / "LEGACY.ERR").find("File: USERDAT.BB#\r\nRecord: 0\r\n"),
            std::string::npos);
  // Nothing of the 5.x base is gone.
  EXPECT_TRUE(testsupport::Exists(dir / "SUMMARY.BB#"));
  // Both 5.x message files must survive the failed run.
  EXPECT_TRUE(testsupport::Exists(dir / "MESSAGE.BB#"));
}

}  // namespace
}  // namespace convert
