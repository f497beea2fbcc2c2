// Damaged store files: headers, pages and journals written by hand with
// values no sound store holds.  The engine refuses them with its error and
// leaves the files as they were; it never reads or writes past a buffer and
// never lets a counter overflow (the sanitizer build catches both).
#include <climits>
#include <functional>

#include <gtest/gtest.h>

#include "store/test_fixture.h"

namespace store {
namespace {

using testsupport::Bytes;
using testsupport::PutLE;

class DistrustTest : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    ASSERT_GE(AllocatePageBuffers(static_cast<int32_t>(dos::FreeMemory()) - 40000), 4);
  }
};

// Data FileHeader: firstFree 0, freeCount 4, allocated 8, unitSize 12,
// keyCount 16, openFlag 20.
struct DataHeader {
  int32_t firstFree = -1;
  int32_t freeCount = 0;
  int32_t allocated = 0;
  int32_t unitSize = 162;
  uint8_t keyCount = 0;
};

// Record 0 with the header, then `records` records whose storeLink is 0
// and whose byte 4 is the record's number; every record `physical` bytes.
Bytes DataFile(const DataHeader& h, size_t physical, int records) {
  Bytes b(physical * static_cast<size_t>(records + 1), 0);
  PutLE(b, 0, static_cast<uint32_t>(h.firstFree), 4);
  PutLE(b, 4, static_cast<uint32_t>(h.freeCount), 4);
  PutLE(b, 8, static_cast<uint32_t>(h.allocated), 4);
  PutLE(b, 12, static_cast<uint32_t>(h.unitSize), 4);
  PutLE(b, 16, h.keyCount, 4);
  for (int n = 1; n <= records; ++n) b[physical * n + 4] = static_cast<uint8_t>(n);
  return b;
}

// One key of length 12: pages of 6 + 62 * 21 = 1308 bytes.  Key
// FileHeader: firstFree 0, freeCount 4, allocated 8, unitSize 12, root 16,
// duplicates 20, entries 22.
constexpr size_t kPage = 1308;
constexpr size_t kItem = 21;

struct KeyHeader {
  int32_t firstFree = -1;
  int32_t freeCount = 0;
  int32_t allocated = 0;
  int32_t root = 0;
  int32_t entries = 0;
};

// Row 0 with the key header, then `rows` rows of pages.
Bytes IndexFile(const KeyHeader& h, int rows) {
  Bytes b(kPage * static_cast<size_t>(rows + 1), 0);
  PutLE(b, 0, static_cast<uint32_t>(h.firstFree), 4);
  PutLE(b, 4, static_cast<uint32_t>(h.freeCount), 4);
  PutLE(b, 8, static_cast<uint32_t>(h.allocated), 4);
  PutLE(b, 12, kPage, 4);
  PutLE(b, 16, static_cast<uint32_t>(h.root), 4);
  PutLE(b, 22, static_cast<uint32_t>(h.entries), 4);
  return b;
}

// Page `page` holding one item: text, record 1, no right child.
void PutLeaf(Bytes& index, int page, int32_t leftChild, const std::string& text) {
  size_t at = kPage * static_cast<size_t>(page);
  PutLE(index, at, 1, 2);
  PutLE(index, at + 2, static_cast<uint32_t>(leftChild), 4);
  PutLE(index, at + 6, 1, 4);
  testsupport::PutCountedString(index, at + 6 + 8, 12, text);
}

TEST_F(DistrustTest, RecordLengthMustBeTheLayouts) {
  struct Case {
    const char* what;
    int32_t declared;  // the header's record length
    int32_t layout;    // what the caller opens with
    int16_t error;     // 0: opens
  };
  const Case cases[] = {
      {"600 for a layout of 162", 600, 162, kErrBadPageSize},
      {"161 for a layout of 162", 161, 162, kErrBadPageSize},
      {"162 for a layout of 162", 162, 162, kErrNone},
      {"any layout: 20, shorter than a header", 20, kAnyRecordLength, kErrBadPageSize},
      {"any layout: 0, a header never completed", 0, kAnyRecordLength, kErrBadPageSize},
      {"any layout: -162", -162, kAnyRecordLength, kErrBadPageSize},
      {"any layout: 65536", 65536, kAnyRecordLength, kErrBadPageSize},
      {"any layout: 600", 600, kAnyRecordLength, kErrNone},
  };
  for (bool shared : {false, true}) {
    for (const Case& c : cases) {
      std::string what = std::string(shared ? "shared, " : "") + c.what;
      DataHeader h;
      h.unitSize = c.declared;
      h.allocated = 1;
      // The records are as long as the header says (at least a header).
      const size_t physical = static_cast<size_t>(std::max(c.declared, 26));
      const Bytes before = DataFile(h, physical, 1);
      testsupport::WriteBytes(Path("DATA.DAT"), before);
      std::remove(Path("DATA.DIA").c_str());

      StoreHandle s = nullptr;
      if (shared) {
        OpenSharedStore(s, "DATA", c.layout);
      } else {
        OpenStore(s, "DATA", c.layout);
      }
      EXPECT_EQ(StoreError, c.error) << what;
      if (c.error != kErrNone) {
        EXPECT_EQ(s, nullptr) << what;
        EXPECT_FALSE(testsupport::Exists(Path("DATA.DIA"))) << what << ": made by the open";
      } else {
        ASSERT_NE(s, nullptr) << what;
        EXPECT_EQ(StoreRecordLength(s), c.declared) << what;
        Bytes record(static_cast<size_t>(StoreRecordLength(s)), 0xEE);
        GetRecord(s, 1, record.data());
        EXPECT_EQ(record, Bytes(before.begin() + physical, before.end())) << what;
        CloseStore(s);
        EXPECT_TRUE(StoreOk) << what;
      }
      EXPECT_EQ(FileBytes("DATA.DAT"), before) << what;

      // The check of the header alone agrees with the open for a layout.
      if (c.layout != kAnyRecordLength) {
        CheckRecordLength("DATA", c.layout);
        EXPECT_EQ(StoreError, c.error) << what << ", header check";
        EXPECT_EQ(FileBytes("DATA.DAT"), before) << what << ", header check";
      }
    }
  }
  // A data file cut inside its header, or none at all.
  testsupport::WriteBytes(Path("DATA.DAT"), Bytes(10, 0));
  CheckRecordLength("DATA", 162);
  EXPECT_EQ(StoreError, kErrReadShort);
  std::remove(Path("DATA.DAT").c_str());
  CheckRecordLength("DATA", 162);
  EXPECT_EQ(StoreError, kErrFileNotFound);
}

TEST_F(DistrustTest, DamagedDataCountersFailAndChangeNothing) {
  struct Case {
    const char* what;
    DataHeader header;
    std::function<void(StoreHandle)> op;
  };
  auto add = [](StoreHandle s) {
    Bytes r(162, 0);
    int32_t n = -7;
    AddRecord(s, &n, r.data());
  };
  auto remove = [](StoreHandle s) { DeleteRecord(s, 1); };
  const Case cases[] = {
      {"allocated at 2^31-1", {-1, 0, INT32_MAX, 162, 0}, add},
      {"allocated -1 hands out the header next", {-1, 0, -1, 162, 0}, add},
      {"free chain starts at the header", {0, 1, 2, 162, 0}, add},
      {"free chain starts past the records", {3, 1, 2, 162, 0}, add},
      {"free chain starts below -1", {-5, 1, 2, 162, 0}, add},
      {"free count at -2^31", {2, INT32_MIN, 2, 162, 0}, add},
      {"free count at 2^31-1", {-1, INT32_MAX, 2, 162, 0}, remove},
      // The file holds records 1 and 2: record 1000001 would make it grow
      // by some 160 MB of nothing.
      {"allocated past the records in the file", {-1, 0, 1000000, 162, 0}, add},
  };
  for (const Case& c : cases) {
    const Bytes before = DataFile(c.header, 162, 2);
    testsupport::WriteBytes(Path("DATA.DAT"), before);
    StoreHandle s = nullptr;
    OpenStore(s, "DATA", 162);
    ASSERT_TRUE(StoreOk) << c.what;
    c.op(s);
    EXPECT_FALSE(StoreOk) << c.what;
    EXPECT_EQ(StoreError, kErrDos) << c.what;
    CloseStore(s);
    EXPECT_TRUE(StoreOk) << c.what;
    // The close writes the header back with the counters it read.
    EXPECT_EQ(FileBytes("DATA.DAT"), before) << c.what;
  }
}

TEST_F(DistrustTest, UsedRecordsStaysACount) {
  struct Case {
    int32_t allocated, freeCount, used;
  };
  const Case cases[] = {{INT32_MAX, -1, INT32_MAX}, {INT32_MIN, 1, 0}, {10, 2, 8}};
  for (const Case& c : cases) {
    testsupport::WriteBytes(Path("DATA.DAT"),
                            DataFile({-1, c.freeCount, c.allocated, 162, 0}, 162, 0));
    StoreHandle s = nullptr;
    OpenStore(s, "DATA", 162);
    ASSERT_TRUE(StoreOk);
    EXPECT_EQ(UsedRecords(s), c.used) << c.allocated << " - " << c.freeCount;
    CloseStore(s);
  }
}

TEST_F(DistrustTest, DamagedIndexFailsAndChangesNothing) {
  struct Case {
    const char* what;
    KeyHeader header;
    int rows;
    int32_t leftChildOfPage1;  // page 1 holds "M" when rows > 0
    std::function<void(StoreHandle)> op;
  };
  auto add = [](StoreHandle s) { AddKey(s, 1, 2, "B"); };
  auto find = [](StoreHandle s) {
    int32_t n = 0;
    FindKey(s, 1, &n, "A");
  };
  auto remove = [](StoreHandle s) { DeleteKey(s, 1, 1, "M"); };
  const Case cases[] = {
      {"entries at 2^31-1", {-1, 0, 1, 1, INT32_MAX}, 1, 0, add},
      {"entries at -2^31", {-1, 0, 1, 1, INT32_MIN}, 1, 0, remove},
      {"pages at 2^31-1, a new root needed", {-1, 0, INT32_MAX, 0, 0}, 0, 0, add},
      {"pages past the rows in the file", {-1, 0, 1000, 0, 0}, 1, 0, add},
      {"page chain starts at the header row", {0, 1, 1, 0, 0}, 1, 0, add},
      {"page chain starts past the pages", {5, 1, 1, 0, 0}, 1, 0, add},
      {"root past the pages", {-1, 0, 1, 5, 1}, 1, 0, find},
      {"root below 0", {-1, 0, 1, -2, 1}, 1, 0, find},
      {"child past the pages", {-1, 0, 1, 1, 1}, 1, 9, find},
      {"child below 0", {-1, 0, 1, 1, 1}, 1, -1, find},
  };
  for (const Case& c : cases) {
    const Bytes data = DataFile({-1, 0, 2, 162, 1}, 162, 2);
    Bytes index = IndexFile(c.header, c.rows);
    if (c.rows > 0) PutLeaf(index, 1, c.leftChildOfPage1, "M");
    testsupport::WriteBytes(Path("DATA.DAT"), data);
    testsupport::WriteBytes(Path("DATA.IX"), index);
    StoreHandle s = nullptr;
    OpenStore(s, "DATA", 162);
    ASSERT_TRUE(StoreOk) << c.what;
    c.op(s);
    EXPECT_FALSE(StoreOk) << c.what;
    EXPECT_EQ(StoreError, kErrDos) << c.what;
    CloseStore(s);
    EXPECT_TRUE(StoreOk) << c.what;
    EXPECT_EQ(FileBytes("DATA.DAT"), data) << c.what;
    EXPECT_EQ(FileBytes("DATA.IX"), index) << c.what;
  }
}

// A page whose item count or text lengths no page can hold is read as what
// it can hold; the page a change stores has them cut so.
TEST_F(DistrustTest, DamagedCountsAndLengthsOfAPageAreStoredCut) {
  struct Case {
    const char* what;
    int16_t count;          // page 1's item count
    uint8_t length;         // the length byte of its item "M"
    Bytes page;             // page 1 after adding "B" for record 2
    int32_t recordOfM;      // FindKey of "M" and eleven zero bytes
  };
  // Items of 21 bytes: record, right child, length, 12 characters.
  auto item = [](int32_t record, uint8_t length, char first) {
    Bytes b(kItem, 0);
    PutLE(b, 0, static_cast<uint32_t>(record), 4);
    b[8] = length;
    b[9] = static_cast<uint8_t>(first);
    return b;
  };
  auto page = [](uint16_t count, std::initializer_list<Bytes> items) {
    Bytes b = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8), 0, 0, 0, 0};
    for (const Bytes& i : items) b.insert(b.end(), i.begin(), i.end());
    return b;
  };
  const Case cases[] = {
      // Read as 12 characters, "M" and eleven zero bytes; stored as such.
      {"a text length of 20", 1, 20, page(2, {item(2, 1, 'B'), item(1, 12, 'M')}), 1},
      // Read as empty: "M" is gone, "B" takes its place.
      {"an item count of -3", -3, 1, page(1, {item(2, 1, 'B')}), 0},
  };
  for (const Case& c : cases) {
    const Bytes data = DataFile({-1, 0, 2, 162, 1}, 162, 2);
    Bytes index = IndexFile({-1, 0, 1, 1, 1}, 1);
    PutLeaf(index, 1, 0, "M");
    PutLE(index, kPage, static_cast<uint16_t>(c.count), 2);
    index[kPage + 6 + 8] = c.length;
    testsupport::WriteBytes(Path("DATA.DAT"), data);
    testsupport::WriteBytes(Path("DATA.IX"), index);
    StoreHandle s = nullptr;
    OpenStore(s, "DATA", 162);
    ASSERT_TRUE(StoreOk) << c.what;
    AddKey(s, 1, 2, "B");
    EXPECT_TRUE(StoreOk) << c.what;
    int32_t n = -1;
    FindKey(s, 1, &n, std::string("M") + std::string(11, '\0'));
    EXPECT_EQ(n, c.recordOfM) << c.what;
    CloseStore(s);
    ASSERT_TRUE(StoreOk) << c.what;
    // The page as stored; the rest of its slot as it was.
    Bytes expected = index;
    std::copy(c.page.begin(), c.page.end(), expected.begin() + kPage);
    const Bytes after = FileBytes("DATA.IX");
    ASSERT_EQ(after.size(), expected.size()) << c.what;
    EXPECT_TRUE(std::equal(after.begin() + kPage, after.end(), expected.begin() + kPage))
        << c.what;
  }
}

// Journal records from offset 1 of the coordination file.
void PutPageImage(Bytes& journal, int page, const std::string& text) {
  Bytes r(2 + 2 + 2 + kItem + 4 + 4, 0);
  PutLE(r, 0, 1, 2);  // one item
  PutLE(r, 2, 1, 2);  // key 1
  PutLE(r, 6, 1, 4);  // record 1, no right child
  testsupport::PutCountedString(r, 6 + 8, 12, text);
  PutLE(r, 6 + kItem, static_cast<uint32_t>(page), 4);
  journal.insert(journal.end(), r.begin(), r.end());
}

void PutDataHeaderImage(Bytes& journal, int32_t firstFree, int32_t freeLink) {
  Bytes r(2 + 2 + 2 + 26 + 4, 0);
  PutLE(r, 0, 1000, 2);
  PutLE(r, 4, 0, 2);  // key 0, the data file
  PutLE(r, 6, static_cast<uint32_t>(firstFree), 4);
  PutLE(r, 6 + 4, 1, 4);   // freeCount
  PutLE(r, 6 + 8, 2, 4);   // allocated
  PutLE(r, 6 + 12, 162, 4);
  PutLE(r, 6 + 16, 1, 4);  // one key
  PutLE(r, 6 + 26, static_cast<uint32_t>(freeLink), 4);
  journal.insert(journal.end(), r.begin(), r.end());
}

TEST_F(DistrustTest, JournalImagesOutsideTheFilesAreRefused) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> record;
    int16_t error;
  };
  const Case cases[] = {
      {"page 1, in the file", [](Bytes& j) { PutPageImage(j, 1, "Q"); }, kErrNone},
      {"page 2, past the last row", [](Bytes& j) { PutPageImage(j, 2, "Q"); }, kErrJournal},
      {"page 2^31-1", [](Bytes& j) { PutPageImage(j, INT32_MAX, "Q"); }, kErrJournal},
      {"record 2 back on the free chain", [](Bytes& j) { PutDataHeaderImage(j, 2, -1); },
       kErrNone},
      {"the header record back on the free chain",
       [](Bytes& j) { PutDataHeaderImage(j, 0, -1); }, kErrJournal},
      {"record 3, past the last, back on the free chain",
       [](Bytes& j) { PutDataHeaderImage(j, 3, -1); }, kErrJournal},
  };
  for (const Case& c : cases) {
    const Bytes data = DataFile({-1, 0, 2, 162, 1}, 162, 2);
    Bytes index = IndexFile({-1, 0, 1, 1, 1}, 1);
    PutLeaf(index, 1, 0, "M");
    testsupport::WriteBytes(Path("DATA.DAT"), data);
    testsupport::WriteBytes(Path("DATA.IX"), index);
    Bytes journal = {0};
    c.record(journal);
    journal.insert(journal.end(), {0xD0, 0x07});  // 2000, the end
    testsupport::WriteBytes(Path("DATA.DIA"), journal);

    StoreHandle s = nullptr;
    OpenStore(s, "DATA", 162);
    EXPECT_EQ(StoreError, c.error) << c.what;
    if (c.error == kErrNone) {
      CloseStore(s);
      continue;
    }
    EXPECT_EQ(s, nullptr) << c.what;
    EXPECT_EQ(FileBytes("DATA.DAT"), data) << c.what;
    EXPECT_EQ(FileBytes("DATA.IX"), index) << c.what;
    EXPECT_EQ(FileBytes("DATA.DIA"), journal) << c.what << ": kept for a later look";
  }
}

std::string FirstByteKey(const uint8_t* record, int16_t) {
  return std::string(1, static_cast<char>('A' + record[4]));
}

TEST_F(DistrustTest, RebuildKeepsASaveFileOfAnotherRecordLength) {
  struct Case {
    const char* what;
    int32_t declared;
    size_t physical;
    int16_t error;
  };
  const Case cases[] = {
      {"records of 600 read as 162", 600, 600, kErrBadPageSize},
      {"records of 162", 162, 162, kErrNone},
      {"a header never completed", 0, 162, kErrNone},
  };
  for (const Case& c : cases) {
    std::remove(Path("DATA.SAV").c_str());
    const Bytes before = DataFile({-1, 0, 3, c.declared, 1}, c.physical, 3);
    testsupport::WriteBytes(Path("DATA.DAT"), before);
    RebuildLiveStore("DATA", 162, 1, Keys({{12, 0}}), FirstByteKey);
    EXPECT_EQ(StoreError, c.error) << c.what;
    if (c.error == kErrNone) {
      EXPECT_FALSE(testsupport::Exists(Path("DATA.SAV"))) << c.what;
      continue;
    }
    // Nothing lost: the records wait in the save file as they were.
    EXPECT_EQ(FileBytes("DATA.SAV"), before) << c.what;
  }
}

}  // namespace
}  // namespace store
