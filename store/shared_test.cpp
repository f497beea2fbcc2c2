// Shared access: the coordination file's bytes, journal replay, and two
// real processes meeting in the locks and change maps.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/engine.h"
#include "store/test_fixture.h"
#include "tests/support/child.h"
#include "tests/support/store_sound.h"

namespace store {
namespace {

using testsupport::Bytes;
using testsupport::PutCountedString;
using testsupport::PutLE;

const KeySpecs kNewinKeys = Keys({{12, 0}});

testsupport::CheckKeyText TextAtFour() {
  return [](const Bytes& record, int) {
    return std::optional<std::string>(std::string(record.begin() + 5, record.begin() + 5 + record[4]));
  };
}

class SharedTest : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    ASSERT_GE(AllocatePageBuffers(0), 4);
  }
  // NEWIN with records 1.. holding the names, each entered in key 1.
  void MakeNewin(const std::vector<std::string>& names, int16_t keyCount = 1) {
    StoreHandle h = nullptr;
    CreateStore(h, "NEWIN", 162, keyCount, Keys({{12, 0}, {12, 1}}));
    ASSERT_TRUE(StoreOk);
    for (const std::string& name : names) {
      int32_t n = 0;
      AddRecord(h, &n, Record(162, name).data());
      for (int16_t k = 1; k <= keyCount; ++k) AddKey(h, k, n, name);
      ASSERT_TRUE(StoreOk);
    }
    CloseStore(h);
    ASSERT_TRUE(StoreOk);
  }
  int32_t FindShared(StoreHandle h, const std::string& text) {
    int32_t record = -1;
    FindSharedKey(h, 1, &record, text);
    return StoreOk ? record : -StoreError;
  }
};

// A page item of key length 12 as stored: record, rightChild, counted text.
Bytes Item12(int32_t record, const std::string& text) {
  Bytes item(21, 0);
  PutLE(item, 0, static_cast<uint32_t>(record), 4);
  PutCountedString(item, 8, 12, text);
  return item;
}

void Append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

Bytes LE(int64_t value, int width) {
  Bytes b(static_cast<size_t>(width), 0);
  PutLE(b, 0, static_cast<uint64_t>(value), width);
  return b;
}

TEST_F(SharedTest, SingleUserCoordinationFile) {
  MakeNewin({"README.TXT", "FILES.ZIP"});
  Bytes data = FileBytes("NEWIN.DAT");
  StartEngine(false);
  StoreHandle h = nullptr;
  OpenSharedStore(h, "NEWIN");
  ASSERT_TRUE(StoreOk) << StoreError;
  // Lock byte, the clean mark 2000, node 0's map.
  const Bytes clean = {0x00, 0xD0, 0x07, 0x00};
  EXPECT_EQ(FileBytes("NEWIN.DIA"), clean);

  EXPECT_EQ(FindShared(h, "FILES.ZIP"), 2);
  uint8_t record[162];
  GetSharedRecord(h, 2, record);
  ASSERT_TRUE(StoreOk) << StoreError;
  EXPECT_EQ(Bytes(record, record + 162), Record(162, "FILES.ZIP"));
  EXPECT_EQ(FindShared(h, "NOPE"), -kErrKeyNotFound);
  EXPECT_EQ(FileBytes("NEWIN.DIA"), clean);

  CloseStore(h);
  ASSERT_TRUE(StoreOk);
  EXPECT_EQ(FileBytes("NEWIN.DIA"), clean) << "left on disk";
  EXPECT_EQ(FileBytes("NEWIN.DAT"), data);
}

TEST_F(SharedTest, DosErrorsOfSharedReadsHaveTheirOwnNumbers) {
  MakeNewin({"A.ZIP"});
  // A root page number no file can hold makes the page read fail.
  Bytes ix = FileBytes("NEWIN.IX");
  PutLE(ix, 16, static_cast<uint32_t>(-5), 4);
  testsupport::WriteBytes(Path("NEWIN.IX"), ix);
  StoreHandle h = nullptr;
  OpenSharedStore(h, "NEWIN");
  ASSERT_TRUE(StoreOk) << StoreError;
  EXPECT_EQ(FindShared(h, "A.ZIP"), -kErrSharedFind);
  uint8_t record[162];
  GetSharedRecord(h, -1, record);
  EXPECT_EQ(StoreError, kErrSharedGet);
  GetSharedRecord(h, 2, record);
  EXPECT_EQ(StoreError, kErrReadShort) << "other errors stay as they are";
  CloseStore(h);
}

TEST_F(SharedTest, OpenFailuresLeaveNoNewCoordinationFile) {
  StoreHandle h = nullptr;
  OpenSharedStore(h, "NEWIN");
  EXPECT_EQ(StoreError, kErrFileNotFound);
  EXPECT_EQ(h, nullptr);
  EXPECT_FALSE(testsupport::Exists(Path("NEWIN.DIA")));

  MakeNewin({"A"});
  OpenSharedStore(h, "NEWIN");
  ASSERT_TRUE(StoreOk);
  StoreHandle same = h;
  std::remove(Path("NEWIN.DIA").c_str());
  OpenSharedStore(h, "NEWIN");
  EXPECT_EQ(StoreError, kErrAlreadyOpen);
  EXPECT_EQ(h, same);
  EXPECT_FALSE(testsupport::Exists(Path("NEWIN.DIA")));
  CloseSharedStore(h);
  EXPECT_TRUE(StoreOk);
  CloseSharedStore(h);
  EXPECT_EQ(StoreError, kErrNotOpen);
}

TEST_F(SharedTest, NodeNumbersAndMapLayout) {
  for (int16_t node : {-1, 0, 11}) {
    NodeNumber = node;
    StartEngine(true);
    EXPECT_EQ(StoreError, kErrNodeNumber) << node;
  }
  MakeNewin({"A.ZIP", "B.ZIP"}, 2);
  NodeNumber = 3;
  StartEngine(true);
  ASSERT_TRUE(StoreOk);
  StoreHandle h = nullptr;
  OpenSharedStore(h, "NEWIN");
  ASSERT_TRUE(StoreOk) << StoreError;
  // Two keys: maps of one byte, bits data, key 1, key 2 and "changed" =
  // 0x0F; eleven maps from offset 3.  Node 3's own map (offset 6) is clear,
  // node 0's too (the maps were not read).
  Bytes expected = {0x00, 0xD0, 0x07, 0x00, 0x0F, 0x0F, 0x00, 0x0F, 0x0F,
                    0x0F, 0x0F, 0x0F, 0x0F, 0x0F};
  EXPECT_EQ(FileBytes("NEWIN.DIA"), expected);
  EXPECT_EQ(FindShared(h, "B.ZIP"), 2);
  EXPECT_EQ(FileBytes("NEWIN.DIA"), expected);
  CloseStore(h);
  ASSERT_TRUE(StoreOk);
}

TEST_F(SharedTest, CleanMarkIsNotReplayedButItsMapIsApplied) {
  MakeNewin({"A.ZIP"});
  // Node 0's map says: data file and "something changed".
  testsupport::WriteBytes(Path("NEWIN.DIA"), {0x00, 0xD0, 0x07, 0x05});
  StoreHandle h = nullptr;
  OpenSharedStore(h, "NEWIN");
  ASSERT_TRUE(StoreOk) << StoreError;
  EXPECT_EQ(FileBytes("NEWIN.DIA"), (Bytes{0x00, 0xD0, 0x07, 0x05})) << "no replay";
  EXPECT_EQ(FindShared(h, "A.ZIP"), 1);
  EXPECT_EQ(FileBytes("NEWIN.DIA"), (Bytes{0x00, 0xD0, 0x07, 0x00})) << "map applied";
  CloseStore(h);

  // OpenStore takes the same mark for an end record and deletes the file.
  Bytes data = FileBytes("NEWIN.DAT");
  OpenStore(h, "NEWIN");
  ASSERT_TRUE(StoreOk) << StoreError;
  EXPECT_FALSE(testsupport::Exists(Path("NEWIN.DIA")));
  CloseStore(h);
  EXPECT_EQ(FileBytes("NEWIN.DAT"), data);
}

// A refresh reads headers that anyone may have written; one that gives the
// data file another record length or a key another page size does not
// belong to the store as it was opened, and taking it would make reads
// overrun the caller's record buffer or size a page read from garbage.
TEST_F(SharedTest, RefreshKeepsTheShapeOfTheStore) {
  struct Case {
    const char* what;
    const char* file;
    uint8_t map;  // node 0's map: the changed unit and the summary bit 2
    int32_t unitSize;
  };
  const Case cases[] = {
      {"record length", "NEWIN.DAT", 0x05, 4000},
      {"page size", "NEWIN.IX", 0x06, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeNewin({"A.ZIP"});
    testsupport::WriteBytes(Path("NEWIN.DIA"), {0x00, 0xD0, 0x07, c.map});
    StoreHandle h = nullptr;
    OpenSharedStore(h, "NEWIN");
    ASSERT_TRUE(StoreOk) << StoreError;
    // The header's unitSize (offset 12) changes behind the open store; the
    // data file is long enough for records of the new length.
    Bytes bytes = FileBytes(c.file);
    PutLE(bytes, 12, static_cast<uint32_t>(c.unitSize), 4);
    bytes.resize(std::max<size_t>(bytes.size(), 3 * 4000), 0x41);
    testsupport::WriteBytes(Path(c.file), bytes);

    std::vector<uint8_t> buffer(4000, 0xEE);
    GetSharedRecord(h, 1, buffer.data());
    ASSERT_TRUE(StoreOk) << StoreError;
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 162), Record(162, "A.ZIP"));
    EXPECT_EQ(Bytes(buffer.begin() + 162, buffer.end()), Bytes(4000 - 162, 0xEE))
        << "nothing written past the record";
    EXPECT_EQ(FindShared(h, "A.ZIP"), 1);
    CloseStore(h);
  }
}

TEST_F(SharedTest, UnknownJournalRecordFailsTheOpen) {
  MakeNewin({"A.ZIP"});
  const Bytes journal = {0x00, 0xE7, 0x03};  // type 999
  testsupport::WriteBytes(Path("NEWIN.DIA"), journal);
  StoreHandle h = nullptr;
  OpenStore(h, "NEWIN");
  EXPECT_EQ(StoreError, kErrJournal);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(FileBytes("NEWIN.DIA"), journal) << "kept for a later look";
  CloseAllStores();
  EXPECT_TRUE(StoreOk) << "the store was closed";
}

TEST_F(SharedTest, JournalOfPagesAndHeadersIsReplayed) {
  MakeNewin({"A.ZIP", "B.ZIP", "C.ZIP"});
  // The journal of a change that added C.ZIP as record 3: the page and the
  // headers as they were before it.
  Bytes items;
  Append(items, Item12(1, "A.ZIP"));
  Append(items, Item12(2, "B.ZIP"));
  Bytes keyHeader = LE(-1, 4);                      // firstFree
  Append(keyHeader, LE(0, 4));                      // freeCount
  Append(keyHeader, LE(1, 4));                      // allocated
  Append(keyHeader, LE(1308, 4));                   // page size
  Append(keyHeader, LE(1, 4));                      // root
  Append(keyHeader, {0, 0});                        // duplicates, unused
  Append(keyHeader, LE(2, 4));                      // entries
  Bytes dataHeader = LE(3, 4);                      // firstFree: record 3
  Append(dataHeader, LE(1, 4));                     // freeCount
  Append(dataHeader, LE(3, 4));                     // allocated
  Append(dataHeader, LE(162, 4));                   // record length
  Append(dataHeader, LE(1, 4));                     // keyCount
  Append(dataHeader, {1, 0, 0, 0, 0, 0});           // openFlag, unused

  Bytes dia = {0x00};
  Append(dia, LE(2, 2));                            // page image of 2 items
  Append(dia, LE(1, 2));                            // key 1
  Append(dia, {0, 0});
  Append(dia, items);
  Append(dia, LE(1, 4));                            // page 1
  Append(dia, LE(0, 4));                            // leftChild
  Append(dia, LE(1000, 2));                         // header image
  Append(dia, {0, 0});
  Append(dia, LE(1, 2));                            // key 1
  Append(dia, keyHeader);
  Append(dia, LE(-2, 4));                           // no free link
  Append(dia, LE(1000, 2));
  Append(dia, {0, 0});
  Append(dia, LE(0, 2));                            // the data file
  Append(dia, dataHeader);
  Append(dia, LE(-1, 4));                           // record 3 ends the chain
  Append(dia, LE(2000, 2));
  testsupport::WriteBytes(Path("NEWIN.DIA"), dia);

  StoreHandle h = nullptr;
  OpenStore(h, "NEWIN");
  ASSERT_TRUE(StoreOk) << StoreError;
  EXPECT_FALSE(testsupport::Exists(Path("NEWIN.DIA")));
  EXPECT_EQ(UsedRecords(h), 2);
  CloseStore(h);

  Bytes ix = FileBytes("NEWIN.IX");
  Bytes page = {2, 0, 0, 0, 0, 0};
  Append(page, items);
  EXPECT_EQ(Bytes(ix.begin() + 1308, ix.begin() + 1308 + page.size()), page);
  EXPECT_EQ(Bytes(ix.begin(), ix.begin() + 26), keyHeader);
  Bytes dat = FileBytes("NEWIN.DAT");
  dataHeader[20] = 0;  // written back as closed
  EXPECT_EQ(Bytes(dat.begin(), dat.begin() + 26), dataHeader);
  EXPECT_EQ(LE32(dat, 3 * 162), -1);
  testsupport::StoreCheckOptions options;
  options.keyText = TextAtFour();
  EXPECT_TRUE(testsupport::StoreIsSound(Path("NEWIN"), options));
  EXPECT_EQ(testsupport::ReadKeyEntries(Path("NEWIN"), 1),
            (std::vector<testsupport::KeyEntry>{{"A.ZIP", 1}, {"B.ZIP", 2}}));
}

// ---------------------------------------------------------------------------
// Two processes

// A child process that runs `body` with a pipe pair to talk to the parent:
// it reads from `in` and writes to `out`.
struct Child {
  pid_t pid = -1;
  int toChild = -1;
  int fromChild = -1;
};

Child StartChild(const std::function<void(int in, int out)>& body) {
  int down[2], up[2];
  Child c;
  if (pipe(down) != 0 || pipe(up) != 0) return c;
  std::fflush(nullptr);
  c.pid = fork();
  if (c.pid == 0) {
    close(down[1]);
    close(up[0]);
    body(down[0], up[1]);
    _exit(0);
  }
  close(down[0]);
  close(up[1]);
  c.toChild = down[1];
  c.fromChild = up[0];
  return c;
}

char Receive(int fd) {
  char c = 0;
  return read(fd, &c, 1) == 1 ? c : 0;
}
void Send(int fd, char c) { EXPECT_EQ(write(fd, &c, 1), 1); }

int Finish(Child& c) {
  close(c.toChild);
  close(c.fromChild);
  int status = 0;
  waitpid(c.pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

TEST_F(SharedTest, AnotherNodesLockStopsTheGlobalLock) {
  MakeNewin({"A.ZIP"});
  NodeNumber = 1;
  StartEngine(true);
  StoreHandle h = nullptr;
  OpenSharedStore(h, "NEWIN");
  ASSERT_TRUE(StoreOk) << StoreError;
  LockRetries = 3;
  LockRetryDelay = 1000;

  // Another node reads (holding its node lock, node 5) while a change was
  // left unfinished (the mark is not 2000).
  Child other = StartChild([](int in, int out) {
    int handle = -1;
    if (dos::Open("NEWIN.DIA", 0x42, &handle) != 0) _exit(1);
    const uint8_t busy[2] = {0, 0};
    size_t wrote = 0;
    if (dos::Seek(handle, 1, 0, nullptr) != 0 || dos::Write(handle, busy, 2, &wrote) != 0) _exit(2);
    if (dos::Lock(handle, 3 + 5, 1) != 0) _exit(3);
    char go = 'L';
    if (write(out, &go, 1) != 1) _exit(4);
    Receive(in);  // hold the lock until the parent has tried
    _exit(0);
  });
  ASSERT_EQ(Receive(other.fromChild), 'L');
  EXPECT_EQ(FindShared(h, "A.ZIP"), -kErrGlobalLock);

  // The lock byte was given back after the failed attempt.
  int probe = -1;
  ASSERT_EQ(dos::Open("NEWIN.DIA", 2, &probe), 0);
  EXPECT_EQ(dos::Lock(probe, 0, 1), 0);
  dos::Unlock(probe, 0, 1);
  dos::Close(probe);

  Send(other.toChild, 'x');
  EXPECT_EQ(Finish(other), 0);
  // With the other node gone the read repairs the mark and goes ahead.
  EXPECT_EQ(FindShared(h, "A.ZIP"), 1);
  Bytes dia = FileBytes("NEWIN.DIA");
  EXPECT_EQ(LE16(dia, 1), 2000);
  CloseStore(h);
}

TEST_F(SharedTest, RecoveryByAnotherNodeMakesThisNodeReadAgain) {
  MakeNewin({"A.ZIP", "B.ZIP"});
  NodeNumber = 1;
  StartEngine(true);
  StoreHandle h = nullptr;
  OpenSharedStore(h, "NEWIN");
  ASSERT_TRUE(StoreOk) << StoreError;
  EXPECT_EQ(FindShared(h, "A.ZIP"), 1);  // page 1 is now cached

  // A node that died in a change left a journal: page 1 with record 1 under
  // the name Z.ZIP.  Node 2 opens the store, replays it and tells every
  // node to read everything again.
  Child node2 = StartChild([](int, int) {
    Bytes dia = {0x00};
    Append(dia, LE(2, 2));
    Append(dia, LE(1, 2));
    Append(dia, {0, 0});
    Append(dia, Item12(2, "B.ZIP"));
    Append(dia, Item12(1, "Z.ZIP"));
    Append(dia, LE(1, 4));
    Append(dia, LE(0, 4));
    Append(dia, LE(2000, 2));
    int handle = -1;
    size_t wrote = 0;
    if (dos::Open("NEWIN.DIA", 2, &handle) != 0 ||
        dos::Write(handle, dia.data(), dia.size(), &wrote) != 0 || dos::Close(handle) != 0) {
      _exit(1);
    }
    NodeNumber = 2;
    StartEngine(true);
    StoreHandle other = nullptr;
    OpenSharedStore(other, "NEWIN");
    if (!StoreOk) _exit(10);
    CloseSharedStore(other);
    _exit(StoreOk ? 0 : 11);
  });
  ASSERT_EQ(Finish(node2), 0);
  Bytes dia = FileBytes("NEWIN.DIA");
  ASSERT_EQ(dia.size(), 14u);
  EXPECT_EQ(dia[3 + 1], 0x07) << "node 1 must read everything again";
  EXPECT_EQ(dia[3 + 2], 0x00) << "node 2 has seen its own change";

  EXPECT_EQ(FindShared(h, "Z.ZIP"), 1) << "the cached page was dropped";
  EXPECT_EQ(FindShared(h, "A.ZIP"), -kErrKeyNotFound);
  EXPECT_EQ(FileBytes("NEWIN.DIA")[3 + 1], 0x00);
  CloseStore(h);
}

}  // namespace
}  // namespace store
