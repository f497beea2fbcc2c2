// Rebuilding a store from its data file.  The source files are laid out by
// hand; the results are read back with the independent store checker.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/dos.h"
#include "store/store.h"
#include "store/test_fixture.h"
#include "tests/support/e2e.h"
#include "tests/support/store_sound.h"

namespace store {
namespace {

using testsupport::Bytes;
using testsupport::KeyEntry;

// ---------------------------------------------------------------------------
// Records.  NEWIN descriptions: 162 bytes, file name at 11 (capacity 12).
// The two-key test store: 40 bytes, name at 4 (capacity 12), code at 17
// (capacity 4).

constexpr int32_t kNewinLength = 162;
// A TwoKeyRecord image is 40 bytes: storeLink in bytes 0..3, the name's count byte and 12
// characters in 4..16, and the code's count byte and 4 characters in 17..21. The rest keep the
// fill.
constexpr int32_t kTwoLength = 40;

// Builds a live or deleted NEWIN description; a nonzero storeLink marks the record as one the
// rebuild drops. The last ten bytes depend on the name's length, so records with different names
// also differ past their strings. For "A.ZIP" (5 characters), byte 152 holds 157.
Bytes Description(int32_t storeLink, const std::string& name) {
  Bytes r(kNewinLength, 0);
  testsupport::PutLE(r, 0, static_cast<uint32_t>(storeLink), 4);
  testsupport::PutLE(r, 4, 0x0C1E05100A1F, 6);  // a date stamp
  r[10] = 3;
  testsupport::PutCountedString(r, 11, 12, name);
  testsupport::PutCountedString(r, 24, 35, "Uploader of " + name);
  testsupport::PutCountedString(r, 60, 12, "UTILS");
  testsupport::PutCountedString(r, 73, 78, "All about " + name);
  for (int i = 152; i < kNewinLength; ++i) r[i] = static_cast<uint8_t>(i + name.size());
  return r;
}

// The 0x33 fill makes unused bytes nonzero, so a comparison of whole records also covers the bytes
// outside the two key fields.
Bytes TwoKeyRecord(int32_t storeLink, const std::string& name, const std::string& code) {
  Bytes r(kTwoLength, 0x33);
  testsupport::PutLE(r, 0, static_cast<uint32_t>(storeLink), 4);
  testsupport::PutCountedString(r, 4, 12, name);
  testsupport::PutCountedString(r, 17, 4, code);
  return r;
}

// The count byte is clamped to the field's capacity, so a bad count cannot read past the field. A
// count of 200 in a 12-byte field gives 12 characters.
std::string Counted(const uint8_t* at, size_t capacity) {
  size_t length = at[0] < capacity ? at[0] : capacity;
  return std::string(reinterpret_cast<const char*>(at + 1), length);
}

// NEWIN has one key, so the key number is ignored and every call yields the file name.
std::string NewinKey(const uint8_t* record, int16_t) { return Counted(record + 11, 12); }

// Key 1 is the name; any other key number yields the code.
std::string TwoKeys(const uint8_t* record, int16_t key) {
  return key == 1 ? Counted(record + 4, 12) : Counted(record + 17, 4);
}

// Adapts the key function to the checker's signature. It never returns nullopt, so the checker
// expects an index entry for every live record.
std::optional<std::string> NewinText(const Bytes& record, int) {
  return NewinKey(record.data(), 1);
}
std::optional<std::string> TwoText(const Bytes& record, int key) {
  return TwoKeys(record.data(), static_cast<int16_t>(key));
}

// A data file as a store leaves it: record 0 (a header record of the
// record length), then the records.
Bytes DataFile(int32_t length, const std::vector<Bytes>& records) {
  // Record 0 is a zero-filled header as long as one record, so record n of the file starts at n *
  // length. The header's firstFree is -1 and its count of records handed out equals
  // records.size().
  Bytes file(length, 0);
  testsupport::PutLE(file, 0, 0xFFFFFFFF, 4);  // firstFree -1
  testsupport::PutLE(file, 8, records.size(), 4);
  testsupport::PutLE(file, 12, static_cast<uint32_t>(length), 4);
  testsupport::PutLE(file, 16, 1, 4);
  for (const Bytes& r : records) file.insert(file.end(), r.begin(), r.end());
  return file;
}

// Joins byte images in order. It is used to build the expected report file, with text and raw
// record dumps interleaved.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Calls of the progress hook: key, record number, count.
struct HookCall {
  // Zero in the data phase; in the key phase, the number of the key being built.
  int16_t key;
  int32_t record;
  int32_t count;
  // A defaulted equality lets EXPECT_EQ compare whole vectors of calls.
  bool operator==(const HookCall&) const = default;
};
// A global, because the hook is a plain function with no context of its own; SetUp clears it
// before each test.
std::vector<HookCall> hookCalls;
void RecordHook(int16_t key, int32_t record, int32_t count, const uint8_t*,
                uint16_t length) {
  // The hook is installed only for NEWIN rebuilds, so every call must pass the 162-byte record
  // length.
  EXPECT_EQ(length, kNewinLength);
  hookCalls.push_back({key, record, count});
}

// KeySpecs is value-initialized, so every other key has length 0. The tests pass duplicates = 1
// where repeated texts must all get entries, and 0 where a repeat is reported and its record
// dropped.
KeySpecs OneKey(uint8_t length, uint8_t duplicates = 0) {
  KeySpecs keys{};
  keys[0] = {length, duplicates};
  return keys;
}

// Each test runs in a fresh current directory (StoreFixture), with a page
// pool and the rebuild settings at their defaults.
class RebuildTest : public StoreFixture {
 protected:
  // The page pool has to yield at least 4 page buffers before any store can be rebuilt.
  void SetUp() override {
    StoreFixture::SetUp();
    ASSERT_GE(AllocatePageBuffers(500000), 4);
    ASSERT_TRUE(StoreOk);
    // The rebuild settings are globals shared by all tests, so each test starts from the defaults.
    ResetSettings();
    hookCalls.clear();
  }
  void TearDown() override {
    // The settings are reset here as well, so a test that fails halfway leaves no setting behind
    // for the next test.
    ResetSettings();
    StoreFixture::TearDown();
  }
  static void ResetSettings() {
    RebuildSkipKey = 0;
    RebuildEmptyKeys = true;
    RebuildProgressHook = nullptr;
  }

  // The absolute path of a file in this test's directory.
  std::string At(const std::string& name) const { return dir_ / name; }
  bool Exists(const std::string& name) const { return testsupport::Exists(At(name)); }
  // The bytes of record n of a store's data file.
  Bytes RecordOf(const std::string& base, int32_t n) const {
    return testsupport::ReadStoreRecord(At(base), n);
  }
  // Checker options with only the key-text function set; every other option keeps its default.
  testsupport::StoreCheckOptions Keys(testsupport::CheckKeyText text) const {
    testsupport::StoreCheckOptions options;
    options.keyText = text;
    return options;
  }

};

// B (link -1) and D (link 2) are deleted records and must vanish. A, C and E are renumbered 1, 2
// and 3 with no gaps.
TEST_F(RebuildTest, KeepsLiveRecordsNumberedFromOne) {
  Bytes a = Description(0, "A.ZIP"), c = Description(0, "C.ZIP"), e = Description(0, "E.ZIP");
  testsupport::WriteBytes(At("NEWIN.DAT"),
                          DataFile(kNewinLength, {a, Description(-1, "B.ZIP"), c,
                                                  Description(2, "D.ZIP"), e}));
  RebuildProgressHook = RecordHook;

  // Passes the record length once; the two-length form of RebuildStore appears in the later tests.
  RebuildLiveStore("NEWIN", kNewinLength, 1, OneKey(12), NewinKey);
  ASSERT_TRUE(StoreOk) << StoreError;

  // Four units: the header record plus the three records kept.
  EXPECT_EQ(testsupport::ReadBytes(At("NEWIN.DAT")).size(), 4u * kNewinLength);
  EXPECT_EQ(RecordOf("NEWIN", 1), a);
  EXPECT_EQ(RecordOf("NEWIN", 2), c);
  EXPECT_EQ(RecordOf("NEWIN", 3), e);
  testsupport::DataHeaderImage header = testsupport::ReadDataHeader(At("NEWIN"));
  EXPECT_EQ(header.allocated, 3);
  EXPECT_EQ(header.freeCount, 0);
  EXPECT_EQ(header.unitSize, kNewinLength);
  EXPECT_EQ(header.keyCount, 1);
  EXPECT_EQ(testsupport::ReadKeyEntries(At("NEWIN"), 1),
            (std::vector<KeyEntry>{{"A.ZIP", 1}, {"C.ZIP", 2}, {"E.ZIP", 3}}));
  EXPECT_TRUE(testsupport::StoreIsSound(At("NEWIN"), Keys(NewinText)));
  // No save file may remain after success, and with no duplicates no report file is created.
  EXPECT_FALSE(Exists("NEWIN.SAV"));
  EXPECT_FALSE(Exists("NEWIN.MSG"));

  // The data phase counts records read and kept, the key phase entries.
  EXPECT_EQ(hookCalls, (std::vector<HookCall>{{0, 1, 1},
                                              {0, 2, 1},
                                              {0, 3, 2},
                                              {0, 4, 2},
                                              {0, 5, 3},
                                              {1, 1, 1},
                                              {1, 2, 2},
                                              {1, 3, 3}}));
}

TEST_F(RebuildTest, SaveFileWithoutRecordsGivesAnEmptyStore) {
  // A data file with a header and no records: neither phase calls the hook.
  testsupport::WriteBytes(At("NEWIN.DAT"), DataFile(kNewinLength, {}));
  RebuildProgressHook = RecordHook;
  RebuildLiveStore("NEWIN", kNewinLength, 1, OneKey(12), NewinKey);
  ASSERT_TRUE(StoreOk) << StoreError;
  EXPECT_TRUE(hookCalls.empty());
  EXPECT_EQ(testsupport::ReadDataHeader(At("NEWIN")).allocated, 0);
  EXPECT_TRUE(testsupport::ReadKeyEntries(At("NEWIN"), 1).empty());
  EXPECT_TRUE(testsupport::StoreIsSound(At("NEWIN"), Keys(NewinText)));
}

TEST_F(RebuildTest, DuplicateFileNamesAreReportedAndDeleted) {
  Bytes first = Description(0, "SAME.ZIP");
  Bytes other = Description(0, "OTHER.ZIP");
  Bytes second = Description(0, "SAME.ZIP");
  // Byte 100 lies in the description text (bytes 73..151), so the dump in the report must show the
  // second record's own bytes, not the first record's.
  second[100] = 'x';  // a different description, same name
  Bytes third = Description(0, "OTHER.ZIP");
  testsupport::WriteBytes(At("NEWIN.DAT"),
                          DataFile(kNewinLength, {first, other, second, third}));

  RebuildLiveStore("NEWIN", kNewinLength, 1, OneKey(12), NewinKey);
  ASSERT_TRUE(StoreOk) << StoreError;

  // One report after the other, each record's bytes without a line end.
  EXPECT_EQ(testsupport::ReadBytes(At("NEWIN.MSG")),
            Concat({Text("Key SAME.ZIP\r\nwith the number 1 duplicate!\r\n"
                         "Data record - Dump follows\r\n"),
                    second,
                    Text("Key OTHER.ZIP\r\nwith the number 1 duplicate!\r\n"
                         "Data record - Dump follows\r\n"),
                    third}));
  // Both stay in the data file as deleted records, last dropped first.
  testsupport::DataHeaderImage header = testsupport::ReadDataHeader(At("NEWIN"));
  // The dropped records keep their numbers 3 and 4. Record 4 was deleted last and so heads the
  // free chain.
  EXPECT_EQ(header.allocated, 4);
  EXPECT_EQ(header.firstFree, 4);
  EXPECT_EQ(header.freeCount, 2);
  // Record 3 was deleted while the chain was empty, so its link is -1 (four 0xFF bytes). Its other
  // bytes are left as they were.
  Bytes deleted = RecordOf("NEWIN", 3);
  EXPECT_EQ(Bytes(deleted.begin(), deleted.begin() + 4), Bytes(4, 0xFF));
  EXPECT_EQ(Bytes(deleted.begin() + 4, deleted.end()), Bytes(second.begin() + 4, second.end()));
  // Entries come back in key order, and each names the first record that had the text.
  EXPECT_EQ(testsupport::ReadKeyEntries(At("NEWIN"), 1),
            (std::vector<KeyEntry>{{"OTHER.ZIP", 2}, {"SAME.ZIP", 1}}));
  EXPECT_TRUE(testsupport::StoreIsSound(At("NEWIN"), Keys(NewinText)));
}

// The report file is opened only at the first duplicate, so a clean rebuild leaves an older report
// untouched.
TEST_F(RebuildTest, RebuildWithoutDuplicatesLeavesAnOldReport) {
  const Bytes old = Text("an earlier report\r\n");
  testsupport::WriteBytes(At("NEWIN.MSG"), old);
  testsupport::WriteBytes(At("NEWIN.DAT"),
                          DataFile(kNewinLength, {Description(0, "A"), Description(0, "B")}));
  RebuildLiveStore("NEWIN", kNewinLength, 1, OneKey(12), NewinKey);
  ASSERT_TRUE(StoreOk) << StoreError;
  EXPECT_EQ(testsupport::ReadBytes(At("NEWIN.MSG")), old);
}

// THREE is unique under key 1 but repeats X under key 2. The whole record is dropped, so its key-1
// entry must be removed as well. The "2" in the report is the key number.
TEST_F(RebuildTest, DuplicateInSecondKeyTakesBackTheFirstKeysEntry) {
  Bytes one = TwoKeyRecord(0, "ONE", "X"), two = TwoKeyRecord(0, "TWO", "Y");
  Bytes three = TwoKeyRecord(0, "THREE", "X");
  testsupport::WriteBytes(At("TWO.DAT"), DataFile(kTwoLength, {one, two, three}));
  KeySpecs keys{};
  keys[0] = {12, 0};
  keys[1] = {4, 0};

  RebuildLiveStore("TWO", kTwoLength, 2, keys, TwoKeys);
  ASSERT_TRUE(StoreOk) << StoreError;

  EXPECT_EQ(testsupport::ReadKeyEntries(At("TWO"), 1),
            (std::vector<KeyEntry>{{"ONE", 1}, {"TWO", 2}}));
  EXPECT_EQ(testsupport::ReadKeyEntries(At("TWO"), 2),
            (std::vector<KeyEntry>{{"X", 1}, {"Y", 2}}));
  // Only record 3 was deleted, so it alone forms the free chain.
  EXPECT_EQ(testsupport::ReadDataHeader(At("TWO")).firstFree, 3);
  EXPECT_EQ(testsupport::ReadBytes(At("TWO.MSG")),
            Concat({Text("Key X\r\nwith the number 2 duplicate!\r\n"
                         "Data record - Dump follows\r\n"),
                    three}));
  EXPECT_TRUE(testsupport::StoreIsSound(At("TWO"), Keys(TwoText)));
}

// A store of many records: runs of records whose first key is taken
// already, one of them across the places where one read of the data file
// might end and the next begin.  The later key must leave every dropped
// record out and take every kept one, whether the run of deletes is still
// in memory or not.
TEST_F(RebuildTest, RecordsDroppedForTheFirstKeyGetNoEntryOfTheSecond) {
  KeySpecs keys{};
  keys[0] = {12, 0};
  // Key 2 allows duplicates, because the codes C0..C6 repeat every 7 records.
  keys[1] = {4, 1};
  constexpr int kCount = 1500;
  std::vector<Bytes> records;
  std::vector<KeyEntry> first, second;
  for (int i = 1; i <= kCount; ++i) {
    int of = i;
    // Runs of repeats: within a block's reach, and past every multiple of
    // a few hundred records.
    if ((i >= 20 && i <= 25) || (i % 400 >= 390 || i % 400 <= 12)) of = i - i % 400 + 1000000;
    const std::string name = "N" + std::to_string(of);
    const std::string code = "C" + std::to_string(i % 7);
    records.push_back(TwoKeyRecord(0, name, code));
    bool dropped = false;
    // A record is dropped when its name was already kept. This mirrors the rule the rebuild
    // applies to key 1.
    for (const KeyEntry& e : first) dropped = dropped || e.text == name;
    if (!dropped) {
      first.push_back({name, i});
      second.push_back({code, i});
    }
  }
  // Kept names are unique, so sorting by text alone gives a single order.
  std::sort(first.begin(), first.end(), [](const KeyEntry& a, const KeyEntry& b) {
    return a.text < b.text;
  });
  // Codes repeat, so ties are broken by record number, the order the checker reads entries back
  // in.
  std::sort(second.begin(), second.end(), [](const KeyEntry& a, const KeyEntry& b) {
    return a.text != b.text ? a.text < b.text : a.record < b.record;
  });
  testsupport::WriteBytes(At("TWO.DAT"), DataFile(kTwoLength, records));

  RebuildLiveStore("TWO", kTwoLength, 2, keys, TwoKeys);
  ASSERT_TRUE(StoreOk) << StoreError;

  EXPECT_EQ(testsupport::ReadKeyEntries(At("TWO"), 1), first);
  EXPECT_EQ(testsupport::ReadKeyEntries(At("TWO"), 2), second);
  // Every dropped record is on the free chain, so the free count is the number of records minus
  // the number kept.
  EXPECT_EQ(testsupport::ReadDataHeader(At("TWO")).freeCount,
            static_cast<int32_t>(kCount - first.size()));
  EXPECT_TRUE(testsupport::StoreIsSound(At("TWO"), Keys(TwoText)));
}

TEST_F(RebuildTest, ContinuesFromTheSaveFileOfAnInterruptedRebuild) {
  // The earlier rebuild had moved the data aside and copied one record.
  Bytes a = Description(0, "A"), b = Description(0, "B"), c = Description(0, "C");
  // The save file holds the full source. The data file holds the new store as far as it got, one
  // record.
  testsupport::WriteBytes(At("NEWIN.SAV"), DataFile(kNewinLength, {a, b, c}));
  Bytes partial = DataFile(kNewinLength, {a});
  // Byte 20 of the header record is the open flag here; a value of 1 marks a store that was never
  // closed.
  partial[20] = 1;  // left open
  testsupport::WriteBytes(At("NEWIN.DAT"), partial);

  RebuildLiveStore("NEWIN", kNewinLength, 1, OneKey(12), NewinKey);
  ASSERT_TRUE(StoreOk) << StoreError;
  EXPECT_FALSE(Exists("NEWIN.SAV"));
  EXPECT_EQ(RecordOf("NEWIN", 1), a);
  // Record 3 exists only because the rebuild reread all three records from the save file rather
  // than trusting the partial data file.
  EXPECT_EQ(RecordOf("NEWIN", 3), c);
  EXPECT_EQ(testsupport::ReadKeyEntries(At("NEWIN"), 1),
            (std::vector<KeyEntry>{{"A", 1}, {"B", 2}, {"C", 3}}));
  EXPECT_TRUE(testsupport::StoreIsSound(At("NEWIN"), Keys(NewinText)));
}

TEST_F(RebuildTest, StopBeforeTheDataPhaseKeepsTheSaveFileForTheNextRebuild) {
  Bytes a = Description(0, "A"), b = Description(0, "B");
  const Bytes source = DataFile(kNewinLength, {a, b});
  testsupport::WriteBytes(At("NEWIN.DAT"), source);

  // A record length the store refuses: the data file is already aside.
  RebuildStore("NEWIN", 20, 1, OneKey(12), kNewinLength, NewinKey, KeepLiveRecord);
  EXPECT_FALSE(StoreOk);
  EXPECT_EQ(StoreError, kErrRecordTooShort);
  EXPECT_EQ(testsupport::ReadBytes(At("NEWIN.SAV")), source);

  // Too little memory for the record buffers: the new store stays open
  // until the program closes every store.
  size_t taken = dos::kInitialMemory - dos::FreeMemory();
  dos::SetMemoryBudget(taken + 4000);
  RebuildStore("NEWIN", kNewinLength, 1, OneKey(12), 60000, NewinKey, KeepLiveRecord);
  EXPECT_FALSE(StoreOk);
  EXPECT_EQ(StoreError, kErrRebuildNoMemory);
  dos::SetMemoryBudget(dos::kInitialMemory);
  // Closes the new store that the failed rebuild left open.
  CloseAllStores();
  EXPECT_TRUE(StoreOk) << StoreError;
  EXPECT_EQ(testsupport::ReadBytes(At("NEWIN.SAV")), source);

  // No data file is left now, so this rebuild has to work from NEWIN.SAV.
  RebuildLiveStore("NEWIN", kNewinLength, 1, OneKey(12), NewinKey);
  ASSERT_TRUE(StoreOk) << StoreError;
  EXPECT_FALSE(Exists("NEWIN.SAV"));
  EXPECT_EQ(RecordOf("NEWIN", 2), b);
  EXPECT_TRUE(testsupport::StoreIsSound(At("NEWIN"), Keys(NewinText)));
}

// Old layout of 124 bytes: storeLink, name at 4 (capacity 12), a 16-bit
// size at 17, a description at 19 (capacity 78), the rest unused.
Bytes OldRecord(int32_t storeLink, const std::string& name, uint16_t size) {
  // The 0x77 fill shows up in the converted record, because ConvertOld copies the bytes after the
  // old text unchanged.
  Bytes r(124, 0x77);
  testsupport::PutLE(r, 0, static_cast<uint32_t>(storeLink), 4);
  testsupport::PutCountedString(r, 4, 12, name);
  testsupport::PutLE(r, 17, size, 2);
  testsupport::PutCountedString(r, 19, 78, "Old text of " + name);
  return r;
}

// Converts a live old record into a description; drops the name DROP.ME.
bool ConvertOld(const uint8_t* old, uint8_t* description) {
  // A nonzero storeLink marks a deleted old record; returning false drops it.
  if (old[0] | old[1] | old[2] | old[3]) return false;
  std::string name = Counted(old + 4, 12);
  if (name == "DROP.ME") return false;
  std::fill(description, description + kNewinLength, 0);
  description[11] = static_cast<uint8_t>(name.size());
  std::copy(name.begin(), name.end(), description + 12);
  // 79 bytes are copied: the count byte plus the 78-byte capacity of the old description, into the
  // counted field at 73.
  std::copy(old + 19, old + 19 + 79, description + 73);
  // The 16-bit size moves to bytes 152..153 in the same little-endian order.
  description[152] = old[17];
  description[153] = old[18];
  return true;
}

// GONE is deleted (link 7) and the filter rejects DROP.ME, so KEEP.ME and ALSO.ME become records 1
// and 2.
TEST_F(RebuildTest, FilterChangesTheRecordLength) {
  testsupport::WriteBytes(
      At("NEWIN.DAT"),
      DataFile(124, {OldRecord(0, "KEEP.ME", 0x1234), OldRecord(0, "DROP.ME", 1),
                     OldRecord(7, "GONE", 2), OldRecord(0, "ALSO.ME", 0xABCD)}));
  RebuildStore("NEWIN", kNewinLength, 1, OneKey(12), 124, NewinKey, ConvertOld);
  ASSERT_TRUE(StoreOk) << StoreError;

  EXPECT_EQ(testsupport::ReadBytes(At("NEWIN.DAT")).size(), 3u * kNewinLength);
  EXPECT_EQ(testsupport::ReadDataHeader(At("NEWIN")).unitSize, kNewinLength);
  Bytes expected(kNewinLength, 0);
  testsupport::PutCountedString(expected, 11, 12, "ALSO.ME");
  // 19 is the length of "Old text of ALSO.ME"; the text fills bytes 74..92.
  expected[73] = 19;  // "Old text of ALSO.ME", the 78 bytes after it as they were
  std::string text = "Old text of ALSO.ME";
  std::copy(text.begin(), text.end(), expected.begin() + 74);
  // Bytes 93..151 carry the old record's 0x77 fill that followed its text.
  std::fill(expected.begin() + 74 + 19, expected.begin() + 152, 0x77);
  testsupport::PutLE(expected, 152, 0xABCD, 2);
  EXPECT_EQ(RecordOf("NEWIN", 2), expected);
  EXPECT_EQ(testsupport::ReadKeyEntries(At("NEWIN"), 1),
            (std::vector<KeyEntry>{{"ALSO.ME", 2}, {"KEEP.ME", 1}}));
  EXPECT_TRUE(testsupport::StoreIsSound(At("NEWIN"), Keys(NewinText)));
}

TEST_F(RebuildTest, SkippedKeyAndEmptyTexts) {
  Bytes named = TwoKeyRecord(0, "NAMED", "C1");
  Bytes blank = TwoKeyRecord(0, "", "C2");
  KeySpecs keys{};
  // Key 1 allows duplicates, so the empty name is not reported as a duplicate; only the settings
  // decide whether it gets an entry.
  keys[0] = {12, 1};
  keys[1] = {4, 0};

  struct Case {
    int16_t skip;
    bool emptyKeys;
    std::vector<KeyEntry> key1;
    std::vector<KeyEntry> key2;
  };
  // Case 2 leaves the empty name out of key 1. Case 3 builds no entries at all for key 2.
  const Case cases[] = {
      {0, true, {{"", 2}, {"NAMED", 1}}, {{"C1", 1}, {"C2", 2}}},
      {0, false, {{"NAMED", 1}}, {{"C1", 1}, {"C2", 2}}},
      {2, true, {{"", 2}, {"NAMED", 1}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("skip " + std::to_string(c.skip) + ", empty keys " +
                 std::to_string(c.emptyKeys));
    // The previous case rebuilt the data file in place, so each case starts again from the same
    // two records.
    testsupport::WriteBytes(At("TWO.DAT"), DataFile(kTwoLength, {named, blank}));
    RebuildSkipKey = c.skip;
    RebuildEmptyKeys = c.emptyKeys;
    RebuildLiveStore("TWO", kTwoLength, 2, keys, TwoKeys);
    ASSERT_TRUE(StoreOk) << StoreError;
    // The skip setting applies to a single rebuild and reads 0 afterwards.
    EXPECT_EQ(RebuildSkipKey, 0);
    EXPECT_EQ(testsupport::ReadKeyEntries(At("TWO"), 1), c.key1);
    EXPECT_EQ(testsupport::ReadKeyEntries(At("TWO"), 2), c.key2);
    testsupport::StoreCheckOptions options;
    // The checker expects no entry wherever the rebuild was told to leave one out.
    options.keyText = [&c](const Bytes& record, int key) -> std::optional<std::string> {
      std::string text = TwoKeys(record.data(), static_cast<int16_t>(key));
      if (key == c.skip || (text.empty() && !c.emptyKeys)) return std::nullopt;
      return text;
    };
    EXPECT_TRUE(testsupport::StoreIsSound(At("TWO"), options));
  }
}

TEST_F(RebuildTest, RefusalsTouchNothing) {
  const Bytes source = DataFile(kNewinLength, {Description(0, "A")});
  struct Case {
    const char* what;
    const char* name;
    int32_t newLength;
    int32_t oldLength;
    bool dataFile;
    int16_t error;
  };
  const Case cases[] = {
      {"new record length above 65535", "NEWIN", 65536, kNewinLength, true, kErrRecordTooLong},
      {"old record length above 65535", "NEWIN", kNewinLength, 70000, true, kErrRecordTooLong},
      {"old record length of no store", "NEWIN", kNewinLength, 0, true, kErrRecordTooShort},
      {"no data file and no save file", "NEWIN", kNewinLength, kNewinLength, false,
       kErrNoSaveFile},
      {"no data file to copy to a separate save file", "NEWIN;NEWIN;SAVED", kNewinLength,
       kNewinLength, false, kErrFileNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removed first, so the cases without a data file really have none.
    std::filesystem::remove(At("NEWIN.DAT"));
    if (c.dataFile) testsupport::WriteBytes(At("NEWIN.DAT"), source);
    // Set to 1 to show that even a refused rebuild resets it to 0.
    RebuildSkipKey = 1;
    RebuildStore(c.name, c.newLength, 1, OneKey(12), c.oldLength, NewinKey, KeepLiveRecord);
    EXPECT_FALSE(StoreOk);
    EXPECT_EQ(StoreError, c.error);
    EXPECT_EQ(RebuildSkipKey, 0);
    // A refusal leaves the directory as it found it: no save file and no new store.
    EXPECT_EQ(testsupport::ListDir(dir_.path()),
              c.dataFile ? std::vector<std::string>{"NEWIN.DAT"} : std::vector<std::string>{});
    if (c.dataFile) {
      EXPECT_EQ(testsupport::ReadBytes(At("NEWIN.DAT")), source);
    }
  }
}

TEST_F(RebuildTest, ReportThatCannotBeWrittenStopsTheRebuild) {
  testsupport::WriteBytes(At("NEWIN.DAT"),
                          DataFile(kNewinLength, {Description(0, "A"), Description(0, "A")}));
  testsupport::WriteBytes(At("NEWIN.MSG"), Text("kept\r\n"));
  // Mode 0444 makes NEWIN.MSG read-only, so writing the first duplicate's report fails.
  chmod(At("NEWIN.MSG").c_str(), 0444);  // read-only: DOS refuses to create over it

  RebuildLiveStore("NEWIN", kNewinLength, 1, OneKey(12), NewinKey);
  EXPECT_FALSE(StoreOk);
  EXPECT_EQ(StoreError, dos::kAccessDenied);
  EXPECT_EQ(testsupport::ReadBytes(At("NEWIN.MSG")), Text("kept\r\n"));
  // The store was closed on the way out, the records are all there, but its
  // index lacks entries: it reads as not closed properly, so that the next
  // open refuses it until it is rebuilt.
  testsupport::DataHeaderImage header = testsupport::ReadDataHeader(At("NEWIN"));
  EXPECT_EQ(header.openFlag, 1);
  // Both records were copied before the key phase stopped at the report.
  EXPECT_EQ(header.allocated, 2);
  CloseAllStores();
  EXPECT_TRUE(StoreOk);  // nothing was left open
}

TEST_F(RebuildTest, SaveFileOnAnotherDriveIsCopiedThere) {
  // Drive D on another file system, where a rename cannot reach.
  struct stat here, shm;
  // The test needs a rename to be impossible, so it runs only where /dev/shm is on a different
  // device from the test directory.
  if (stat("/dev/shm", &shm) != 0 || stat(dir_.path().c_str(), &here) != 0 ||
      here.st_dev == shm.st_dev) {
    GTEST_SKIP() << "no second file system for drive D";
  }
  // The process id keeps parallel runs of this test apart.
  std::string drive = "/dev/shm/vlmrebuild." + std::to_string(getpid());
  std::filesystem::create_directory(drive);
  // Points drive D at the directory on the other file system.
  setenv("VLM_DRIVE_D", drive.c_str(), 1);
  Bytes a = Description(0, "A"), b = Description(0, "B");
  testsupport::WriteBytes(At("NEWIN.DAT"), DataFile(kNewinLength, {a, b}));
  // A leftover index file that the rebuild must replace; the soundness check at the end would fail
  // on it.
  testsupport::WriteBytes(At("NEWIN.IX"), Text("stale index"));

  RebuildLiveStore("NEWIN;NEWIN;D:\\NEWIN", kNewinLength, 1, OneKey(12), NewinKey);
  // The environment variable and the directory are cleaned up before the ASSERT, which would
  // otherwise return early and leave them behind.
  unsetenv("VLM_DRIVE_D");
  // Checked before the directory is removed: the save file copied to drive D must be gone once the
  // rebuild has finished.
  bool saveLeft = testsupport::Exists(drive + "/NEWIN.SAV");
  std::filesystem::remove_all(drive);
  ASSERT_TRUE(StoreOk) << StoreError;
  EXPECT_FALSE(saveLeft);
  EXPECT_EQ(RecordOf("NEWIN", 2), b);
  EXPECT_TRUE(testsupport::StoreIsSound(At("NEWIN"), Keys(NewinText)));
}

}  // namespace
}  // namespace store
