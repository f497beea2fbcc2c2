// A store's files read and written through memory mappings: the bytes on
// disk are the ones the format fixes, written at the same moments, whether
// the host maps the files or not; a full disk while the index grows is
// still reported; a file cut short under an open store ends the program
// with the run-time error line.
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "store/engine.h"
#include "store/test_fixture.h"
#include "tests/support/store_sound.h"

namespace store {
namespace {

using testsupport::Bytes;

std::string Num(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "K%04d", n);
  return text;
}

constexpr size_t kPage = 1308;  // page size of a 12-byte key: 6 + 62 * 21

class MappedStoreTest : public StoreFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    dos::SetMappingRefused(!GetParam());
    ASSERT_GE(AllocatePageBuffers(0), 4);
  }
  void Add(int i) {
    int32_t n = 0;
    AddRecord(h, &n, Record(30, Num(i)).data());
    ASSERT_TRUE(StoreOk) << StoreError;
    AddKey(h, 1, n, Num(i));
    ASSERT_TRUE(StoreOk) << StoreError;
  }
  // After the add of entry 62 met the full disk with `error`: it failed
  // with a short write and left no entry, the entries before it are there,
  // and with room again it goes in and the store closes whole.
  void ExpectTheAddFailedAloneAndRoomMendsIt(int16_t error) {
    EXPECT_EQ(error, kErrWriteShort);
    int32_t n = 0;
    FindKey(h, 1, &n, Num(62));
    EXPECT_EQ(StoreError, kErrKeyNotFound);
    FindKey(h, 1, &n, Num(61));
    EXPECT_EQ(n, 62);
    AddKey(h, 1, 63, Num(62));
    EXPECT_TRUE(StoreOk) << StoreError;
    CloseStore(h);
    EXPECT_TRUE(StoreOk) << StoreError;
    EXPECT_TRUE(testsupport::StoreIsSound(Path("KEYS")));
  }
  StoreHandle h = nullptr;
};

// Stale bytes after a page's items come from earlier writes, so they show
// whether pages are written when, and only as far as, they always were.
TEST_P(MappedStoreTest, PagesAndRecordsAreTheBytesOfTheFormat) {
  NewSpaceFill = 0x5A;
  CreateStore(h, "KEYS", 30, 1, Keys({{12, 0}}));
  ASSERT_TRUE(StoreOk);
  for (int i = 0; i < 10; ++i) Add(i);
  CloseStore(h);
  const Bytes before = FileBytes("KEYS.IX");
  ASSERT_EQ(before.size(), 2 * kPage);

  OpenStore(h, "KEYS");
  ASSERT_TRUE(StoreOk);
  for (int i = 3; i < 10; ++i) {
    DeleteKey(h, 1, i + 1, Num(i));
    ASSERT_TRUE(StoreOk) << StoreError;
  }
  CloseStore(h);
  Bytes ix = FileBytes("KEYS.IX");
  ASSERT_EQ(ix.size(), 2 * kPage);
  // Count 3, leftChild 0, three items of record, rightChild, counted text.
  Bytes page = {3, 0, 0, 0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    Bytes item = {static_cast<uint8_t>(i + 1), 0, 0, 0, 0, 0, 0, 0, 5, 'K', '0', '0', '0',
                  static_cast<uint8_t>('0' + i), 0, 0, 0, 0, 0, 0, 0};
    page.insert(page.end(), item.begin(), item.end());
  }
  EXPECT_EQ(Bytes(ix.begin() + kPage, ix.begin() + kPage + 69), page);
  EXPECT_EQ(Bytes(ix.begin() + kPage + 69, ix.end()), Bytes(before.begin() + kPage + 69, before.end()))
      << "the rest of the slot keeps the items written before";
  // The slot was made of fill when the row was added: past the ten items
  // of the first write it still is.
  EXPECT_EQ(ix[kPage + 6 + 10 * 21], 0x5A);

  // Rows added while open (the growth goes to the host) are written
  // through afterwards: 63 entries split the root leaf into pages 1 and 2
  // under a new root, page 3.
  OpenStore(h, "KEYS");
  ASSERT_TRUE(StoreOk);
  for (int i = 10; i < 70; ++i) Add(i);
  CloseStore(h);
  ASSERT_TRUE(StoreOk);
  ix = FileBytes("KEYS.IX");
  ASSERT_EQ(ix.size(), 4 * kPage);
  EXPECT_EQ(LE32(ix, 16), 3) << "root";
  EXPECT_EQ(LE32(ix, 22), 63) << "entries";
  EXPECT_EQ(LE16(ix, 3 * kPage), 1) << "the root holds one item";
  EXPECT_EQ(LE32(ix, 3 * kPage + 2), 1) << "left of it page 1";
  EXPECT_EQ(LE32(ix, 3 * kPage + 6 + 4), 2) << "right of it page 2";
  EXPECT_TRUE(testsupport::StoreIsSound(Path("KEYS")));

  // Records: 30 bytes each after the 30-byte header record; record n holds
  // the text of key n - 1 at byte 4, as written.
  Bytes dat = FileBytes("KEYS.DAT");
  ASSERT_EQ(dat.size(), 30u * 71);
  for (int n : {1, 4, 10, 11, 70}) {
    EXPECT_EQ(Bytes(dat.begin() + 30 * n, dat.begin() + 30 * (n + 1)), Record(30, Num(n - 1)))
        << "record " << n;
  }
}

// A row added to the index meets a full disk: the add fails with a short
// write, as it did before the files were mapped, and the store stays sound.
TEST_P(MappedStoreTest, FullDiskWhenTheIndexGrowsIsAShortWrite) {
  CreateStore(h, "KEYS", 30, 1, Keys({{12, 0}}));
  ASSERT_TRUE(StoreOk);
  for (int i = 0; i < 62; ++i) Add(i);
  // Row 1 is there; the split of the 63rd entry needs rows 2 and 3.
  ExpectTheAddFailedAloneAndRoomMendsIt(
      UnderFileLimit(2 * kPage + 100, [&] { AddKey(h, 1, 63, Num(62)); }));
}

// The same with the index growing ahead of its rows, the limit in place
// from the start: the fill written ahead stops at the full disk, the rows
// it reached serve, and the row that does not fit fails the add as before.
TEST_P(MappedStoreTest, FullDiskWhileTheIndexGrowsAheadFailsAtTheSameRow) {
  CreateStore(h, "KEYS", 30, 1, Keys({{12, 0}}));
  ASSERT_TRUE(StoreOk);
  GrowIndexAhead(h);
  ASSERT_TRUE(StoreOk);
  // The data file needs room too: its records wait in memory until the
  // split below, and a run that fails there would hide the index's error.
  int16_t first = kErrNone;
  const int16_t error = UnderFileLimit(2 * kPage + 100, [&] {
    for (int i = 0; i < 62; ++i) {
      int32_t n = 0;
      AddRecord(h, &n, Record(30, Num(i)).data());
      AddKey(h, 1, n, Num(i));
      if (!StoreOk) break;
    }
    first = StoreError;
    AddKey(h, 1, 63, Num(62));
  });
  EXPECT_EQ(first, kErrNone);
  ExpectTheAddFailedAloneAndRoomMendsIt(error);
  // Rows 0 to 3 and nothing of what was written ahead.
  EXPECT_EQ(FileBytes("KEYS.IX").size(), 4 * kPage);
}

INSTANTIATE_TEST_SUITE_P(Files, MappedStoreTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Mapped" : "NotMapped");
                         });

using MappedStoreFaultTest = StoreFixture;

// The index file cut short by another program while the store is open: the
// next look at a page ends the program, naming the file.
TEST_F(MappedStoreFaultTest, AFileCutShortUnderTheStoreEndsTheProgram) {
  auto run = [&] {
    dos::SetConsoleTerminal(false);
    if (AllocatePageBuffers(0) < 4) _exit(90);
    StoreHandle h = nullptr;
    CreateStore(h, "CUT", 30, 1, Keys({{12, 0}}));
    for (int i = 0; i < 200; ++i) {
      int32_t n = 0;
      AddRecord(h, &n, Record(30, Num(i)).data());
      AddKey(h, 1, n, Num(i));
    }
    CloseStore(h);
    OpenStore(h, "CUT");
    if (!StoreOk) _exit(91);
    if (truncate(Path("CUT.IX").c_str(), 0) != 0) _exit(92);
    int32_t n = 0;
    FindKey(h, 1, &n, Num(150));
    _exit(0);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(31), "Runtime error 31 at read CUT\\.IX\\.");
}

}  // namespace
}  // namespace store
