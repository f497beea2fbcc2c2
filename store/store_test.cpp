// Store lifecycle, data records and the file layer, checked against the
// bytes the files must hold.
#include <sys/resource.h>

#include <cstdlib>
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "store/engine.h"
#include "store/test_fixture.h"
#include "tests/support/child.h"
#include "tests/support/store_sound.h"

namespace store {
namespace {

using testsupport::Bytes;

// Drives the engine only through its public calls and checks the results against exact file bytes,
// error numbers and free memory. The lifecycle tests cover create, open and close, and the
// refusals for bad arguments, damaged files and short memory. The record tests number, delete and
// reuse records in a keyless store of 30-byte records, and compare runs made with and without a
// page pool. The file-layer tests turn host and DOS errors into engine numbers. Memory is limited
// through the DOS layer's budget and file growth through UnderFileLimit; kNewinKeys is one key of
// length 12 without duplicates.
const KeySpecs kNewinKeys = Keys({{12, 0}});

class LifecycleTest : public StoreFixture {};

TEST_F(LifecycleTest, CreateWritesOpenFlagAndCloseWritesHeaders) {
  StoreHandle h = nullptr;
  CreateStore(h, "NEWIN", 162, 1, kNewinKeys);
  ASSERT_TRUE(StoreOk) << StoreError;

  // A freshly created data file is only record 0: 162 zero bytes with just the open flag at byte
  // 20 set, because the real header is written by the close. The index holds one empty page of
  // 1308 bytes, and no coordination file is made.
  Bytes expectDat(162, 0);
  expectDat[20] = 1;
  EXPECT_EQ(FileBytes("NEWIN.DAT"), expectDat);
  EXPECT_EQ(FileBytes("NEWIN.IX"), testsupport::Bytes(1308, 0));
  EXPECT_FALSE(testsupport::Exists(Path("NEWIN.DIA")));

  CloseStore(h);
  ASSERT_TRUE(StoreOk) << StoreError;
  EXPECT_EQ(h, nullptr);
  // firstFree -1, freeCount 0, allocated 0, unitSize 162, keyCount 1,
  // openFlag 0, the rest as created.
  Bytes dat(162, 0);
  for (int i = 0; i < 4; ++i) dat[i] = 0xFF;
  // Fields are little-endian: 162 fits in the low byte, so byte 12 is the only non-zero byte of
  // unitSize.
  dat[12] = 162;
  dat[16] = 1;
  EXPECT_EQ(FileBytes("NEWIN.DAT"), dat);
  // Key header: firstFree -1, page size 1308 (0x051C), root 0, entries 0.
  Bytes ix(1308, 0);
  for (int i = 0; i < 4; ++i) ix[i] = 0xFF;
  // The page size is stored low byte first: 0x1C at byte 12, 0x05 at byte 13.
  ix[12] = 0x1C;
  ix[13] = 0x05;
  EXPECT_EQ(FileBytes("NEWIN.IX"), ix);
}

TEST_F(LifecycleTest, StoreNamesGiveFileNames) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
  };
  // Spaces are dropped (NEW IN gives NEWIN), a second part names the index file, and a given
  // extension is replaced by .DAT and .IX.
  const Case cases[] = {
      {"NEW IN", {"NEWIN.DAT", "NEWIN.IX"}},
      {"DATA;IDX", {"DATA.DAT", "IDX.IX"}},
      {"SUB.OLD", {"SUB.DAT", "SUB.IX"}},
  };
  for (const Case& c : cases) {
    // Each case makes its store in its own empty directory, so the listing shows only that store's
    // files. The working directory goes back before the temporary one is removed at the end of the
    // iteration.
    testsupport::TempDir sub;
    ASSERT_EQ(chdir(sub.path().c_str()), 0);
    StoreHandle h = nullptr;
    CreateStore(h, c.name, 30, 1, kNewinKeys);
    ASSERT_TRUE(StoreOk) << c.name;
    CloseStore(h);
    EXPECT_EQ(testsupport::ListDir(sub.path()), c.files) << c.name;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
}

TEST_F(LifecycleTest, StoreWithoutKeysHasNoIndexFile) {
  // A stale index file is placed first: a keyless create must remove it rather than leave it
  // beside the new data file.
  testsupport::WriteBytes(Path("PLAIN.IX"), Bytes(10, 7));
  StoreHandle h = nullptr;
  CreateStore(h, "PLAIN", 40, 0, KeySpecs{});
  ASSERT_TRUE(StoreOk) << StoreError;
  EXPECT_FALSE(testsupport::Exists(Path("PLAIN.IX")));
  int32_t n = 0;
  AddRecord(h, &n, Record(40, "x").data());
  CloseStore(h);
  ASSERT_TRUE(StoreOk) << StoreError;
  EXPECT_EQ(testsupport::ListDir(dir_.path()), std::vector<std::string>{"PLAIN.DAT"});
  // Reopening works with no index file at all, and the one added record is counted.
  OpenStore(h, "PLAIN");
  ASSERT_TRUE(StoreOk) << StoreError;
  EXPECT_EQ(UsedRecords(h), 1);
  CloseStore(h);
  EXPECT_TRUE(StoreOk);
}

TEST_F(LifecycleTest, CreateRefusesBadArgumentsWithoutTouchingFiles) {
  struct Case {
    int32_t recordLength;
    int16_t keyCount;
    KeySpecs keys;
    int16_t error;
  };
  // 20 is one below the minimum record length of 21; key counts 5 and -1 lie outside 0 to 4; key
  // lengths 38 and 0 lie outside 1 to 37. The 0 sits on the second of two keys, so every key up to
  // keyCount is checked.
  const Case cases[] = {
      {20, 1, kNewinKeys, kErrRecordTooShort},
      {162, 5, kNewinKeys, kErrKeyCount},
      {162, -1, kNewinKeys, kErrKeyCount},
      {162, 1, Keys({{38, 0}}), kErrKeyLength},
      {162, 2, Keys({{12, 0}, {0, 0}}), kErrKeyLength},
  };
  for (const Case& c : cases) {
    StoreHandle h = nullptr;
    CreateStore(h, "NEWIN", c.recordLength, c.keyCount, c.keys);
    EXPECT_FALSE(StoreOk);
    EXPECT_EQ(StoreError, c.error);
    EXPECT_EQ(h, nullptr);
    // Each refusal leaves the handle empty and creates no file.
    EXPECT_TRUE(testsupport::ListDir(dir_.path()).empty()) << c.error;
  }
  StoreHandle h = nullptr;
  // The smallest valid record length, 21, is accepted.
  CreateStore(h, "NEWIN", 21, 1, kNewinKeys);
  EXPECT_TRUE(StoreOk);
  CloseStore(h);
}

TEST_F(LifecycleTest, MemoryChecksRefuseAndAllocateNothing) {
  StoreHandle h = nullptr;
  CreateStore(h, "NEWIN", 162, 1, kNewinKeys);
  CloseStore(h);
  struct Case {
    size_t budget;
    bool create;
    int16_t error;
  };
  // The descriptor needs 220 bytes; the key descriptors 60 (create) or 56
  // (open) bytes each, the data file's included.
  const Case cases[] = {
      {219, true, kErrCreateNoMemory},
      {220 + 119, true, kErrCreateNoKeyMemory},
      {219, false, kErrOpenNoMemory},
      {220 + 111, false, kErrOpenNoKeyMemory},
  };
  // For create, one key plus the data file's descriptor needs 2 x 60 = 120 bytes beyond the 220,
  // so 339 is one byte short. For open it is 2 x 56 = 112, so 331 is one byte short.
  for (const Case& c : cases) {
    dos::SetMemoryBudget(c.budget);
    StoreHandle s = nullptr;
    if (c.create) {
      CreateStore(s, "OTHER", 162, 1, kNewinKeys);
    } else {
      OpenStore(s, "NEWIN");
    }
    EXPECT_EQ(StoreError, c.error);
    EXPECT_EQ(s, nullptr);
    // Free memory back at the budget shows that a refused create or open hands back everything it
    // had taken.
    EXPECT_EQ(dos::FreeMemory(), c.budget) << "memory kept after " << c.error;
  }
  // There is room for only two page buffers. The call reports 2, but because that is below 4 it
  // sets 10000, empties the pool and returns the memory.
  dos::SetMemoryBudget(2 * kPageBufferMemory + 100);
  EXPECT_EQ(AllocatePageBuffers(0), 2);
  EXPECT_EQ(StoreError, kErrTooFewBuffers);
  EXPECT_EQ(PoolCount(), 0);
  EXPECT_EQ(dos::FreeMemory(), 2 * kPageBufferMemory + 100);
}

TEST_F(LifecycleTest, AllocatePageBuffersKeepsTheReserveFree) {
  size_t buffer = kPageBufferMemory;
  dos::SetMemoryBudget(100000);
  // Reserves 60000 bytes of a 100000 budget, which leaves about 40000 bytes for buffers.
  int16_t count = AllocatePageBuffers(100000 - 40000);
  ASSERT_TRUE(StoreOk);
  EXPECT_GE(count, 4);
  // The pool takes what it may, packed pages beyond the unpacked buffers,
  // and stops within a buffer's size of the reserve.
  EXPECT_GE(dos::FreeMemory(), 60000u);
  EXPECT_LT(dos::FreeMemory(), 60000u + buffer + 1);
  ReleasePageBuffers();
  // Releasing the buffers hands all of their memory back to the budget.
  EXPECT_EQ(dos::FreeMemory(), 100000u);
}

TEST_F(LifecycleTest, OpenRefusals) {
  struct Case {
    const char* what;
    std::function<void(LifecycleTest&)> damage;
    int16_t error;
  };
  // Rewrites one byte of a closed store's file in place.
  auto patch = [](LifecycleTest& t, const char* file, size_t offset, uint8_t value) {
    Bytes b = t.FileBytes(file);
    b[offset] = value;
    testsupport::WriteBytes(t.Path(file), b);
  };
  const Case cases[] = {
      {"not closed properly", [&](LifecycleTest& t) { patch(t, "NEWIN.DAT", 20, 1); },
       kErrOpenRefused},
      {"index missing", [](LifecycleTest& t) { std::remove(t.Path("NEWIN.IX").c_str()); },
       kErrOpenRefused},
      {"data missing", [](LifecycleTest& t) { std::remove(t.Path("NEWIN.DAT").c_str()); },
       kErrFileNotFound},
      {"five keys", [&](LifecycleTest& t) { patch(t, "NEWIN.DAT", 16, 5); }, kErrTooManyKeys},
      {"page size 1309", [&](LifecycleTest& t) { patch(t, "NEWIN.IX", 12, 0x1D); },
       kErrBadPageSize},
      {"data file shorter than its header",
       [](LifecycleTest& t) { testsupport::WriteBytes(t.Path("NEWIN.DAT"), Bytes(20, 0)); },
       kErrReadShort},
  };
  for (const Case& c : cases) {
    StoreHandle h = nullptr;
    // Each case starts from a freshly created, properly closed store, so only its own damage
    // applies. The cases are: the open flag left at 1, the index removed, the data file removed,
    // key count 5 at byte 16, the page size raised from 1308 to 1309 through its low byte, and a
    // 20-byte data file too short for the header read.
    CreateStore(h, "NEWIN", 162, 1, kNewinKeys);
    CloseStore(h);
    c.damage(*this);
    // A refused open must give back all the memory it took for descriptors.
    size_t freeBefore = dos::FreeMemory();
    OpenStore(h, "NEWIN");
    EXPECT_FALSE(StoreOk) << c.what;
    EXPECT_EQ(StoreError, c.error) << c.what;
    EXPECT_EQ(h, nullptr) << c.what;
    EXPECT_EQ(dos::FreeMemory(), freeBefore) << c.what;
    // Nothing half-made is left in the open-store list.
    CloseAllStores();
    EXPECT_TRUE(StoreOk) << c.what;
  }
}

TEST_F(LifecycleTest, HandleRules) {
  StoreHandle h = nullptr;
  // Closing an empty handle is refused with 10080 rather than ignored.
  CloseStore(h);
  EXPECT_EQ(StoreError, kErrNotOpen);
  CreateStore(h, "NEWIN", 162, 1, kNewinKeys);
  StoreHandle same = h;
  // Opening into a handle that holds an open store fails with 10011. The handle is left unchanged
  // and its store stays open, as the read of record 0 shows.
  OpenStore(h, "NEWIN");
  EXPECT_EQ(StoreError, kErrAlreadyOpen);
  EXPECT_EQ(h, same);
  uint8_t header[162];
  GetRecord(h, 0, header);
  EXPECT_TRUE(StoreOk) << "the store stays open";
  CloseStore(h);
  EXPECT_TRUE(StoreOk);
  // The first close emptied the handle, so a second close gives 10080 again.
  CloseStore(h);
  EXPECT_EQ(StoreError, kErrNotOpen);
}

TEST_F(LifecycleTest, OpenStoreWithoutCoordinationFileSucceeds) {
  StoreHandle h = nullptr;
  CreateStore(h, "NEWIN", 162, 1, kNewinKeys);
  CloseStore(h);
  // With no leftover NEWIN.DIA there is nothing to recover, and the open ends with error 0.
  OpenStore(h, "NEWIN");
  EXPECT_TRUE(StoreOk);
  EXPECT_EQ(StoreError, 0);
  CloseStore(h);
}

TEST_F(LifecycleTest, StoresLeftOpenAreClosedAtProgramEnd) {
  // The child fills a store through a page pool and exits without closing it. Only the exit
  // handler registered at program start can then write the held pages, the records and the header;
  // the parent checks the files that are left.
  testsupport::RunResult r = testsupport::RunInChild(
      [] {
        AllocatePageBuffers(0);
        StoreHandle h = nullptr;
        CreateStore(h, "NEWIN", 162, 1, kNewinKeys);
        for (int i = 0; i < 100; ++i) {
          int32_t n = 0;
          std::string name = "FILE" + std::to_string(i) + ".ZIP";
          AddRecord(h, &n, Record(162, name).data());
          AddKey(h, 1, n, name);
        }
        std::exit(StoreOk ? 0 : 1);
      },
      dir_.path());
  ASSERT_EQ(r.exitCode, 0);
  testsupport::StoreCheckOptions options;
  // Each record's key text is read back as a length byte at offset 4 followed by that many bytes,
  // matching the text the child gave to both Record and AddKey.
  options.keyText = [](const Bytes& record, int) {
    return std::optional<std::string>(std::string(record.begin() + 5, record.begin() + 5 + record[4]));
  };
  EXPECT_TRUE(testsupport::StoreIsSound(Path("NEWIN"), options));
  // allocated 100 in the header shows that the close at exit ran, because the header is written
  // only by a close.
  EXPECT_EQ(testsupport::ReadDataHeader(Path("NEWIN")).allocated, 100);
}

// ---------------------------------------------------------------------------
// Records

class RecordTest : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    // Every record test starts from an open store of 30-byte records and no keys, so record n
    // begins at byte n x 30 of NEWIN.DAT.
    CreateStore(h, "NEWIN", 30, 0, KeySpecs{});
    ASSERT_TRUE(StoreOk);
  }
  int32_t Add(const std::string& text) {
    // Starting at -99 makes a call that never sets the number show up as a wrong result.
    int32_t n = -99;
    AddRecord(h, &n, Record(30, text).data());
    EXPECT_TRUE(StoreOk) << StoreError;
    return n;
  }
  // Gives the chain link of record n as the file holds it: the little-endian 32-bit value at byte
  // n x 30.
  int32_t LinkOnDisk(int32_t n) { return LE32(FileBytes("NEWIN.DAT"), static_cast<size_t>(n) * 30); }
  StoreHandle h = nullptr;
};

TEST_F(RecordTest, NumbersAndFreeChainReuse) {
  EXPECT_EQ(Add("a"), 1);
  EXPECT_EQ(Add("b"), 2);
  for (int i = 3; i <= 9; ++i) Add("r");
  // Record 5 is the only free record, so its link is -1, the end of the chain.
  DeleteRecord(h, 5);
  ASSERT_TRUE(StoreOk);
  EXPECT_EQ(LinkOnDisk(5), -1);
  EXPECT_EQ(Add("five"), 5);
  // Reusing the record sets its link back to 0, the mark of a record in use.
  EXPECT_EQ(LinkOnDisk(5), 0);

  Add("ten");
  // Deleting 3 and then 7 puts 7 at the head of the chain. It links to 3, whose -1 ends the chain;
  // 10 records minus 2 free leaves 8 in use.
  DeleteRecord(h, 3);
  DeleteRecord(h, 7);
  EXPECT_EQ(LinkOnDisk(7), 3);
  EXPECT_EQ(LinkOnDisk(3), -1);
  EXPECT_EQ(UsedRecords(h), 8);
  CloseStore(h);
  EXPECT_EQ(testsupport::ReadDataHeader(Path("NEWIN")).firstFree, 7);
  EXPECT_EQ(testsupport::ReadDataHeader(Path("NEWIN")).freeCount, 2);
  // After reopening, the chain is used from its head, 7 and then 3, and only then does the file
  // grow to record 11.
  OpenStore(h, "NEWIN");
  EXPECT_EQ(Add("x"), 7);
  EXPECT_EQ(Add("y"), 3);
  EXPECT_EQ(Add("z"), 11);
  EXPECT_EQ(UsedRecords(h), 11);
}

TEST_F(RecordTest, GetRecordHasNoRangeCheck) {
  Add("one");
  Add("two");
  uint8_t buffer[30];
  GetRecord(h, 2, buffer);
  EXPECT_EQ(Bytes(buffer, buffer + 30), Record(30, "two"));
  // Record 0 reads as the header; the store was created open, so byte 20 is 1.
  GetRecord(h, 0, buffer);
  ASSERT_TRUE(StoreOk);
  EXPECT_EQ(buffer[20], 1) << "the header record, open flag set";
  // Only two records exist, so record 3 lies past the end of the 90-byte file.
  GetRecord(h, 3, buffer);
  EXPECT_EQ(StoreError, kErrReadShort);
  DeleteRecord(h, 1);
  // A deleted record is read like any other; its bytes 0 to 3 now hold the chain end, -1.
  GetRecord(h, 1, buffer);
  EXPECT_TRUE(StoreOk);
  EXPECT_EQ(LE32(Bytes(buffer, buffer + 30), 0), -1);
}

TEST_F(RecordTest, OpenFlagOnlyWhileChanged) {
  Add("one");
  CloseStore(h);
  Bytes closed = FileBytes("NEWIN.DAT");
  EXPECT_EQ(closed[20], 0);

  OpenStore(h, "NEWIN");
  uint8_t buffer[30];
  // A read alone neither sets the open flag nor writes the header.
  GetRecord(h, 1, buffer);
  CloseStore(h);
  EXPECT_EQ(FileBytes("NEWIN.DAT"), closed) << "reading changes nothing";

  OpenStore(h, "NEWIN");
  EXPECT_EQ(FileBytes("NEWIN.DAT")[20], 0);
  DeleteRecord(h, 1);
  Bytes changed = FileBytes("NEWIN.DAT");
  EXPECT_EQ(changed[20], 1);
  // Only the flag and the deleted record's link: the header itself waits
  // for the close.
  EXPECT_EQ(LE32(changed, 0), -1);
  CloseStore(h);
  Bytes after = FileBytes("NEWIN.DAT");
  EXPECT_EQ(after[20], 0);
  // The close has written the header, and firstFree now names record 1.
  EXPECT_EQ(LE32(after, 0), 1);
}

TEST_F(RecordTest, RecordsLongerThanOneTransfer) {
  CloseStore(h);
  // 140000 is above the 65535 the rebuild accepts, but create, add and get all take it.
  const int32_t length = 140000;
  CreateStore(h, "BIG", length, 0, KeySpecs{});
  ASSERT_TRUE(StoreOk);
  Bytes record(length);
  std::mt19937 random(7);
  for (auto& b : record) b = static_cast<uint8_t>(random());
  // Bytes 0 to 3 of a record in use must be 0.
  record[0] = record[1] = record[2] = record[3] = 0;
  int32_t n = 0;
  AddRecord(h, &n, record.data());
  ASSERT_TRUE(StoreOk);
  Bytes back(length);
  GetRecord(h, n, back.data());
  ASSERT_TRUE(StoreOk);
  EXPECT_EQ(back, record);
  CloseStore(h);
  Bytes file = FileBytes("BIG.DAT");
  // Record 0 is as long as any other record, so record 1 starts at byte 140000 and the file is
  // 280000 bytes long.
  ASSERT_EQ(file.size(), 2u * length);
  EXPECT_TRUE(std::equal(record.begin(), record.end(), file.begin() + length));
}

TEST_F(RecordTest, FullDiskIsAShortWrite) {
  // Room for record 1 and 2, not 3.
  int16_t error = UnderFileLimit(30 * 3 + 10, [&] {
    // The 100-byte limit holds record 0 and records 1 and 2, which end at byte 90; record 3 would
    // end at byte 120.
    Add("1");
    Add("2");
    int32_t n = 0;
    AddRecord(h, &n, Record(30, "3").data());
  });
  int32_t used = UsedRecords(h);
  EXPECT_EQ(error, kErrWriteShort);
  EXPECT_EQ(used, 2) << "the number is taken back";
}

// With a page pool the engine holds appended records, and the records
// ahead of deletes that walk through the file, in memory and writes them
// together.  Whatever it holds, every operation sees what it would see
// without, and the file it leaves is the same byte for byte.
TEST_F(RecordTest, RecordsHeldInMemoryChangeNothingButTheCalls) {
  CloseStore(h);
  struct Step {
    char op;  // a add, d delete, g get
    int32_t n;
  };
  std::vector<Step> steps;
  for (int i = 0; i < 300; ++i) steps.push_back({'a', 0});  // more than one run
  steps.push_back({'d', 5});
  steps.push_back({'a', 0});  // 5 again, from the file
  // 290 is deleted and then read back, so the read must see the record's chain link rather than
  // its old contents.
  steps.push_back({'d', 290});
  steps.push_back({'g', 290});
  for (int32_t n = 100; n < 200; ++n) steps.push_back({'d', n});  // walking
  steps.push_back({'g', 150});
  steps.push_back({'g', 250});
  for (int i = 0; i < 3; ++i) steps.push_back({'a', 0});  // 199, 198, 197
  for (int32_t n = 200; n <= 300; n += 50) steps.push_back({'d', n});
  // These reuse 300, 250 and 200, then 196 and 195, so no add after the first 300 grows the file.
  for (int i = 0; i < 5; ++i) steps.push_back({'a', 0});
  steps.push_back({'g', 199});
  steps.push_back({'g', 300});

  // Both runs take the same steps. Each returns every number an add gave, every record a get read,
  // and the final data file, so the two can be compared.
  auto run = [&](const char* name, bool pool) {
    if (pool) {
      EXPECT_GE(AllocatePageBuffers(0), 4);
    }
    std::vector<std::pair<int32_t, Bytes>> seen;
    StoreHandle s = nullptr;
    CreateStore(s, name, 30, 0, KeySpecs{});
    EXPECT_TRUE(StoreOk);
    int serial = 0;
    for (const Step& step : steps) {
      uint8_t buffer[30];
      int32_t n = step.n;
      if (step.op == 'a') {
        AddRecord(s, &n, Record(30, "r" + std::to_string(serial++)).data());
        seen.push_back({n, {}});
      } else if (step.op == 'd') {
        DeleteRecord(s, n);
      } else {
        GetRecord(s, n, buffer);
        seen.push_back({n, Bytes(buffer, buffer + 30)});
      }
      EXPECT_TRUE(StoreOk) << name << " " << step.op << " " << step.n;
    }
    CloseStore(s);
    EXPECT_TRUE(StoreOk);
    if (pool) ReleasePageBuffers();
    return std::make_pair(seen, FileBytes(std::string(name) + ".DAT"));
  };
  const auto plain = run("PLAIN", false);
  const auto held = run("HELD", true);
  EXPECT_EQ(held.first, plain.first);
  EXPECT_EQ(held.second, plain.second);
  // 301 records of 30 bytes, record 0 plus records 1 to 300, give 9030 bytes.
  EXPECT_EQ(plain.second.size(), 301u * 30);
}

// Records held in memory that cannot be written at the close leave the
// store marked as not closed properly: index entries may point at them.
TEST_F(RecordTest, HeldRecordsThatCannotBeWrittenLeaveTheStoreMarked) {
  CloseStore(h);
  ASSERT_GE(AllocatePageBuffers(0), 4);
  CreateStore(h, "HELD", 30, 0, KeySpecs{});
  ASSERT_TRUE(StoreOk);
  // With a pool, the ten appended records are still in memory, and the file holds only record 0.
  for (int i = 0; i < 10; ++i) Add("x");
  EXPECT_EQ(FileBytes("HELD.DAT").size(), 30u) << "the records wait in memory";
  // 150 bytes hold record 0 and four records, so the ten cannot all be written and the close fails
  // with 10160.
  int16_t error = UnderFileLimit(30 * 5, [&] { CloseStore(h); });
  EXPECT_EQ(error, kErrCloseFailed);
  EXPECT_EQ(FileBytes("HELD.DAT")[20], 1);
  OpenStore(h, "HELD");
  // The next open refuses the marked store with 10010.
  EXPECT_EQ(StoreError, kErrOpenRefused);
}

// A close whose page write-back fails leaves the store marked as not closed
// properly, so that the next open refuses it until it is rebuilt.
TEST_F(LifecycleTest, FailedPageWriteBackAtCloseLeavesTheStoreMarked) {
  ASSERT_GE(AllocatePageBuffers(0), 4);
  StoreHandle h = nullptr;
  CreateStore(h, "NEWIN", 30, 1, kNewinKeys);
  CloseStore(h);
  // This is set before the open, so this store's files are opened without being mapped.
  dos::SetMappingRefused(true);
  OpenStore(h, "NEWIN");
  ASSERT_TRUE(StoreOk) << StoreError;
  int32_t n = 0;
  AddRecord(h, &n, Record(30, "A").data());
  AddKey(h, 1, n, "A");
  ASSERT_TRUE(StoreOk) << StoreError;
  // Page 1 of the key lies at byte 1308 of the index file: with files
  // limited to 1000 bytes only its write fails; the data file (60 bytes)
  // and its header stay writable.  The limit stops only writes that reach
  // the host: the files must not be mapped into memory.
  int16_t error = UnderFileLimit(1000, [&] { CloseStore(h); });
  EXPECT_EQ(error, kErrCloseFailed);
  EXPECT_EQ(h, nullptr);
  // Header written all the same: firstFree -1, freeCount 0, allocated 1,
  // unitSize 30, keyCount 1, openFlag 1.
  Bytes dat = FileBytes("NEWIN.DAT");
  // 60 bytes: record 0 and record 1, 30 bytes each.
  ASSERT_EQ(dat.size(), 60u);
  Bytes header(26, 0);
  for (int i = 0; i < 4; ++i) header[i] = 0xFF;
  header[8] = 1;
  header[12] = 30;
  header[16] = 1;
  header[20] = 1;
  // Only the first 26 bytes, the fields listed above, are compared.
  EXPECT_EQ(Bytes(dat.begin(), dat.begin() + 26), header);
  OpenStore(h, "NEWIN");
  EXPECT_EQ(StoreError, kErrOpenRefused);
  EXPECT_EQ(h, nullptr);
}

// ---------------------------------------------------------------------------
// File layer

class FileLayerTest : public StoreFixture {};

TEST_F(FileLayerTest, DosErrorsBecomeEngineErrors) {
  testsupport::WriteBytes(Path("THERE.BIN"), Bytes(4, 1));
  FileEntry f;
  struct Case {
    const char* what;
    std::function<bool()> call;
    int16_t error;
  };
  const Case cases[] = {
      {"open missing", [&] { NameFile(f, "NOPE.BIN"); return OpenFile(f, 2); }, kErrFileNotFound},
      {"open in missing dir", [&] { NameFile(f, "NODIR\\X.BIN"); return OpenFile(f, 0); },
       kErrFileNotFound},
      {"open mode 3", [&] { NameFile(f, "THERE.BIN"); return OpenFile(f, 3); }, kErrInvalidAccess},
      {"create in missing dir", [&] { NameFile(f, "NODIR\\X.BIN"); return CreateFile(f); },
       kErrPathNotFound},
      {"delete missing", [&] { NameFile(f, "NOPE.BIN"); return DeleteFile(f); }, kErrFileNotFound},
      {"rename missing", [&] { NameFile(f, "NOPE.BIN"); return RenameFile(f, "B.BIN"); },
       kErrFileNotFound},
      {"close closed", [&] { NameFile(f, "THERE.BIN"); return CloseFile(f); }, kErrInvalidHandle},
      {"read past end",
       [&] {
         NameFile(f, "THERE.BIN");
         uint8_t b[8];
         bool ok = OpenFile(f, 0) && ReadExact(f, 0, 8, b);
         // The file is closed whether or not the read succeeded, which frees the entry for the
         // next case.
         CloseFile(f);
         return ok;
       },
       kErrReadShort},
  };
  // Each case starts from StoreOk true, so the error read afterwards is the one its call set.
  // Opening in a missing directory gives 9903, like a missing file, while creating there gives
  // 9900. Mode 3 is an invalid access mode, and closing an entry that was never opened gives 9904.
  for (const Case& c : cases) {
    SetOk();
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(StoreError, c.error) << c.what;
  }
  // A device error (the host's EIO: reading unmapped memory through
  // /proc/self/mem gives one) is 10140, and the flag is cleared again.
  NameFile(f, "\\proc\\self\\mem");
  SetOk();
  uint8_t b[1];
  ASSERT_TRUE(OpenFile(f, 0)) << StoreError;
  EXPECT_FALSE(ReadExact(f, 0, 1, b));
  EXPECT_EQ(StoreError, kErrDos);
  EXPECT_FALSE(dos::IoFailure());
  CloseFile(f);
  // The mapping depends on the operation: too many open files is 9901 for both create and open, a
  // rename across drives is 9900, and access denied falls through to the catch-all 10140.
  EXPECT_EQ(MapDosError(FileOp::kCreate, dos::kTooManyOpenFiles), kErrTooManyFiles);
  EXPECT_EQ(MapDosError(FileOp::kOpen, dos::kTooManyOpenFiles), kErrTooManyFiles);
  EXPECT_EQ(MapDosError(FileOp::kRename, dos::kNotSameDevice), kErrPathNotFound);
  EXPECT_EQ(MapDosError(FileOp::kOpen, dos::kAccessDenied), kErrDos);
}

TEST_F(FileLayerTest, WriteOfNothingCutsTheFile) {
  FileEntry f;
  NameFile(f, "CUT.BIN");
  ASSERT_TRUE(CreateFile(f));
  const uint8_t bytes[5] = {1, 2, 3, 4, 5};
  ASSERT_TRUE(WriteExact(f, 0, 5, bytes));
  // A write of zero bytes at offset 2 cuts the file down to its first 2 bytes.
  ASSERT_TRUE(WriteExact(f, 2, 0, nullptr));
  ASSERT_TRUE(CloseFile(f));
  EXPECT_EQ(FileBytes("CUT.BIN"), (testsupport::Bytes{1, 2}));
}

TEST_F(FileLayerTest, CommitWithoutAFreeHandleReopens) {
  FileEntry f;
  NameFile(f, "C.BIN");
  ASSERT_TRUE(CreateFile(f));
  const uint8_t bytes[3] = {9, 8, 7};
  ASSERT_TRUE(WriteExact(f, 0, 3, bytes));
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  struct rlimit tight = old;
  tight.rlim_cur = static_cast<rlim_t>(f.handle) + 1;  // no handle above this one
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  bool committed = CommitFile(f);
  // The old limit is restored before any assertion, so a failure cannot leave the process short of
  // handles.
  setrlimit(RLIMIT_NOFILE, &old);
  EXPECT_TRUE(committed) << StoreError;
  // After the commit the entry still holds a usable handle, and the 3 written bytes read back.
  ASSERT_GE(f.handle, 0);
  uint8_t back[3] = {};
  EXPECT_TRUE(ReadExact(f, 0, 3, back));
  EXPECT_EQ(back[2], 7);
  EXPECT_TRUE(CloseFile(f));
}

TEST_F(FileLayerTest, CopyStoreFile) {
  Bytes source(150000);
  std::mt19937 random(3);
  for (auto& b : source) b = static_cast<uint8_t>(random());
  testsupport::WriteBytes(Path("SRC.DAT"), source);
  // With deleteSource false, the source is kept.
  CopyStoreFile("SRC.DAT", "DST.SAV", false);
  ASSERT_TRUE(StoreOk) << StoreError;
  EXPECT_EQ(FileBytes("DST.SAV"), source);
  EXPECT_TRUE(testsupport::Exists(Path("SRC.DAT")));

  // A small budget still copies, in small blocks.
  dos::SetMemoryBudget(5000);
  CopyStoreFile("DST.SAV", "AGAIN.SAV", true);
  ASSERT_TRUE(StoreOk) << StoreError;
  EXPECT_EQ(FileBytes("AGAIN.SAV"), source);
  EXPECT_FALSE(testsupport::Exists(Path("DST.SAV")));
  // Every block taken from the 5000-byte budget has been given back.
  EXPECT_EQ(dos::FreeMemory(), 5000u);

  // This is one byte below the 2048 minimum. The copy is refused, and the source is kept even
  // though its deletion was asked for.
  dos::SetMemoryBudget(2047);
  CopyStoreFile("AGAIN.SAV", "NONE.SAV", true);
  EXPECT_EQ(StoreError, kErrCopyNoMemory);
  EXPECT_TRUE(testsupport::Exists(Path("AGAIN.SAV")));

  // With memory restored, a missing source gives 9903.
  dos::SetMemoryBudget(dos::kInitialMemory);
  CopyStoreFile("MISSING.DAT", "X.SAV", false);
  EXPECT_EQ(StoreError, kErrFileNotFound);
}

}  // namespace
}  // namespace store
