// keyfill as VLMIMP leaves it to run: in a BBS directory whose summary.dat
// has records the store's header does not count, or whose summary.ix is
// gone, or where an earlier rebuild was cut short.
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "store/store.h"
#include "tests/support/e2e.h"
#include "tests/support/echomail_fixture.h"
#include "tests/support/store_sound.h"

namespace fs = std::filesystem;

namespace testsupport {
namespace {

// Summary record, 188 bytes, written from the layout: storeLink (32) at 0,
// number (16) at 4, area (8) at 6, fromName and toName (counted, 35) at 7
// and 43, subject (counted, 71) at 85, textOffset (32) at 182, textLength
// (16) at 186.
constexpr size_t kRecord = 188;

struct Msg {
  uint16_t number;
  uint8_t area;
  std::string from;
  std::string to;
  std::string text;
};

Bytes RecordBytes(const Msg& m, uint32_t textOffset, int32_t storeLink = 0) {
  Bytes r(kRecord, 0);
  PutLE(r, 0, static_cast<uint32_t>(storeLink), 4);
  PutLE(r, 4, m.number, 2);
  PutLE(r, 6, m.area, 1);
  PutCountedString(r, 7, 35, m.from);
  PutCountedString(r, 43, 35, m.to);
  PutLE(r, 79, 0x5A0B050E1F2D, 6);  // a DateStamp the rebuild must carry over
  PutCountedString(r, 85, 71, "Subject of " + std::to_string(m.number));
  PutLE(r, 157, 0x0108, 2);
  PutLE(r, 182, textOffset, 4);
  PutLE(r, 186, m.text.size(), 2);
  return r;
}

// Key texts as summary.ix is to hold them: the number and the area high
// byte first, the two names as they stand.
std::optional<std::string> KeyText(const Bytes& r, int key) {
  switch (key) {
    case 1: return std::string{static_cast<char>(r[5]), static_cast<char>(r[4])};
    case 2: return std::string{'\0', static_cast<char>(r[6])};
    case 3: return std::string(r.begin() + 8, r.begin() + 8 + r[7]);
    default: return std::string(r.begin() + 44, r.begin() + 44 + r[43]);
  }
}

std::string Num(uint16_t n) { return {static_cast<char>(n >> 8), static_cast<char>(n & 0xFF)}; }

Bytes Concat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const std::string kBanner =
    "\nKEYFILL  -  Message Base Index Builder for Velmora  -  Version 6.1\n\n";

// A BBS directory with a message base.
struct Bbs {
  TempDir dir;
  std::vector<Bytes> records;  // summary.dat after its header, in order
  Bytes texts;                 // message.bb#
  std::string dataName = "summary.dat";
  std::string indexName = "summary.ix";

  // The base as the converter leaves it: a store made through the engine,
  // every message keyed, then named as given on the host.
  void MakeStore(const std::vector<Msg>& msgs, const std::string& data = "summary.dat",
                 const std::string& index = "summary.ix") {
    texts = Bytes{0};  // the converter's first byte belongs to no text
    for (const Msg& m : msgs) {
      records.push_back(RecordBytes(m, static_cast<uint32_t>(texts.size())));
      texts.insert(texts.end(), m.text.begin(), m.text.end());
    }
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    store::KeySpecs keys{};
    keys[0] = {2, 0};
    keys[1] = {2, 1};
    keys[2] = {36, 1};
    keys[3] = {36, 1};
    store::AllocatePageBuffers(20000);
    store::StoreHandle h = nullptr;
    store::CreateStore(h, "SUMMARY", kRecord, 4, keys);
    bool ok = store::StoreOk;
    for (const Bytes& r : records) {
      int32_t n = 0;
      store::AddRecord(h, &n, r.data());
      ok = ok && store::StoreOk;
      for (int k = 1; k <= 4; ++k) {
        store::AddKey(h, static_cast<int16_t>(k), n, *KeyText(r, k));
        ok = ok && store::StoreOk;
      }
    }
    store::CloseStore(h);
    ok = ok && store::StoreOk;
    store::ReleasePageBuffers();
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_TRUE(ok);
    fs::rename(dir / "SUMMARY.DAT", dir / data);
    fs::rename(dir / "SUMMARY.IX", dir / index);
    dataName = data;
    indexName = index;
    WriteBytes(dir / "message.bb#", texts);
  }

  // What VLMIMP -i does: the text at the end of message.bb#, the record at
  // the end of summary.dat; the header and summary.ix stay as they are.
  void Append(const Msg& m) {
    Bytes r = RecordBytes(m, static_cast<uint32_t>(texts.size()));
    records.push_back(r);
    texts.insert(texts.end(), m.text.begin(), m.text.end());
    WriteBytes(dir / "message.bb#", texts);
    Bytes data = ReadBytes(dir / dataName);
    data.insert(data.end(), r.begin(), r.end());
    WriteBytes(dir / dataName, data);
  }

  // Many imports at once, written in one go.
  void AppendAll(const std::vector<Msg>& msgs) {
    Bytes data = ReadBytes(dir / dataName);
    for (const Msg& m : msgs) {
      Bytes r = RecordBytes(m, static_cast<uint32_t>(texts.size()));
      records.push_back(r);
      texts.insert(texts.end(), m.text.begin(), m.text.end());
      data.insert(data.end(), r.begin(), r.end());
    }
    WriteBytes(dir / "message.bb#", texts);
    WriteBytes(dir / dataName, data);
  }

  // Rewrites record i (0 = the first after the header) in summary.dat.
  void Rewrite(size_t i, const Bytes& r) {
    records[i] = r;
    Bytes data = ReadBytes(dir / dataName);
    std::copy(r.begin(), r.end(), data.begin() + static_cast<long>((i + 1) * kRecord));
    WriteBytes(dir / dataName, data);
  }

  RunResult Run(const std::vector<std::string>& arguments = {}) {
    return RunProgram("keyfill", arguments, dir.path());
  }

  // The store holds exactly `live`, in this order, counted by its header,
  // keyed soundly, under the given host names, and nothing else is left.
  void ExpectWhole(const std::vector<Bytes>& live, const std::string& data,
                   const std::string& index) {
    // The store's files under these names, and no save file, partial
    // data file or report beside them.
    std::vector<std::string> names = {data, index};
    std::sort(names.begin(), names.end());
    std::vector<std::string> found;
    for (const std::string& name : ListDir(dir.path())) {
      if (name.size() >= 8 && strncasecmp(name.c_str(), "summary.", 8) == 0) found.push_back(name);
    }
    EXPECT_EQ(found, names);
    const std::string base = dir / "summary";
    DataHeaderImage h = ReadDataHeader(base);
    EXPECT_EQ(h.firstFree, -1);
    EXPECT_EQ(h.freeCount, 0);
    EXPECT_EQ(h.allocated, static_cast<int32_t>(live.size()));
    EXPECT_EQ(h.unitSize, static_cast<int32_t>(kRecord));
    EXPECT_EQ(h.keyCount, 4);
    EXPECT_EQ(h.openFlag, 0);
    Bytes file = ReadBytes(dir / data);
    ASSERT_EQ(file.size(), kRecord * (live.size() + 1));
    EXPECT_EQ(Bytes(file.begin() + kRecord, file.end()), Concat(live));
    StoreCheckOptions options;
    options.keyText = KeyText;
    EXPECT_TRUE(StoreIsSound(base, options));
    EXPECT_EQ(ReadBytes(dir / "message.bb#"), texts);
  }
};

const std::vector<Msg> kConverted = {
    {1, 4, "SYSOP", "ALL", "Welcome\r\n"},
    {2, 4, "JOHN PUBLIC", "SYSOP", "Thanks\r\n"},
    {3, 2, "SYSOP", "JOHN PUBLIC", "Echo mail works\r\n"},
};

TEST(Keyfill, TakesInMessagesAppendedBeyondTheHeader) {
  Bbs bbs;
  bbs.MakeStore(kConverted);
  bbs.Append({4, 2, "ANNA BELL", "ALL", "First import\r\n"});
  bbs.Append({5, 3, "JOHN PUBLIC", "ANNA BELL", ""});

  RunResult r = bbs.Run();
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output, kBanner +
                          "summary.dat: 5 message records; the store's header counts 3.\n"
                          "Rebuilding the SUMMARY store...\n"
                          "The SUMMARY store is whole: 5 messages in summary.dat, indexed by "
                          "number, area, sender and addressee in summary.ix.\n");
  EXPECT_EQ(r.errors, "");
  bbs.ExpectWhole(bbs.records, "summary.dat", "summary.ix");

  // Every message is found by each of its keys; equal texts in record order.
  const std::string base = bbs.dir / "summary";
  using E = std::vector<KeyEntry>;
  EXPECT_EQ(ReadKeyEntries(base, 1),
            (E{{Num(1), 1}, {Num(2), 2}, {Num(3), 3}, {Num(4), 4}, {Num(5), 5}}));
  EXPECT_EQ(ReadKeyEntries(base, 2),
            (E{{Num(2), 3}, {Num(2), 4}, {Num(3), 5}, {Num(4), 1}, {Num(4), 2}}));
  EXPECT_EQ(ReadKeyEntries(base, 3), (E{{"ANNA BELL", 4},
                                        {"JOHN PUBLIC", 2},
                                        {"JOHN PUBLIC", 5},
                                        {"SYSOP", 1},
                                        {"SYSOP", 3}}));
  EXPECT_EQ(ReadKeyEntries(base, 4), (E{{"ALL", 1},
                                        {"ALL", 4},
                                        {"ANNA BELL", 5},
                                        {"JOHN PUBLIC", 3},
                                        {"SYSOP", 2}}));

  // A second run finds nothing to add and leaves the same store.
  Bytes data = ReadBytes(bbs.dir / "summary.dat");
  r = bbs.Run();
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("summary.dat: 5 message records; the store's header counts 5.\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(ReadBytes(bbs.dir / "summary.dat"), data);
  bbs.ExpectWhole(bbs.records, "summary.dat", "summary.ix");
}

TEST(Keyfill, MakesAMissingOrStaleIndexAnew) {
  struct Case {
    const char* what;
    std::string data, index;  // host names before the run
    bool deleteIndex;
    bool deletedRecord;       // the BBS deleted message 2 and did not purge
    std::string indexAfter;
  };
  const std::vector<Case> cases = {
      {"renumbered", "summary.dat", "summary.ix", true, false, "summary.ix"},
      {"renumbered, as converted", "SUMMARY.DAT", "SUMMARY.IX", true, false, "SUMMARY.IX"},
      {"deleted record", "summary.dat", "Summary.Ix", false, true, "Summary.Ix"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    bbs.MakeStore(kConverted, c.data, c.index);
    bbs.Append({9, 2, "ANNA BELL", "ALL", "Imported\r\n"});
    // As a renumber leaves it: numbers 1, 2, 3, ... and no index.
    std::vector<Bytes> live;
    for (size_t i = 0; i < bbs.records.size(); ++i) {
      Bytes r = bbs.records[i];
      PutLE(r, 4, 10 + i, 2);
      if (c.deletedRecord && i == 1) PutLE(r, 0, static_cast<uint32_t>(-1), 4);
      bbs.Rewrite(i, r);
      if (!(c.deletedRecord && i == 1)) live.push_back(r);
    }
    if (c.deleteIndex) fs::remove(bbs.dir / c.index);

    RunResult r = bbs.Run();
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("summary.ix is missing: it is made anew.\n") != std::string::npos,
              c.deleteIndex)
        << r.output;
    EXPECT_EQ(r.output.find("Left out 1 deleted message record.\n") != std::string::npos,
              c.deletedRecord)
        << r.output;
    bbs.ExpectWhole(live, c.data, c.indexAfter);
  }
}

TEST(Keyfill, IndexMadeBesideTheRecordsIsTheRebuildsByteForByte) {
  // When every record is live, keyfill leaves summary.dat where it is and
  // makes only the index anew.  What it leaves must be what the full
  // rebuild leaves, which a run finishing a rebuild cut short right after
  // it moved summary.dat aside makes: the same data file, header and all,
  // and the same index, the bytes of page slots that no page fills
  // included.
  struct Case {
    const char* what;
    size_t imports;
    bool deleteIndex;
    bool fillHeader;  // bytes after the header's fields, and a stale count
  };
  const std::vector<Case> cases = {
      {"an import", 2, false, false},
      {"a renumber", 0, true, false},
      {"a header with filler after its fields", 1, false, true},
      // Numbers in scattered order and names that repeat: trees of three
      // levels that outgrow keyfill's pages in memory, so pages leave it
      // and are read and written again.
      {"ten thousand imports", 10000, false, false},
  };
  static const char* const names[] = {"SYSOP", "ANNA BELL", "JOHN PUBLIC", "ALL", "CY",
                                      "DORA", "EVE SMITH", "FRANK", "GUS", "HAL"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs inPlace;
    inPlace.MakeStore(kConverted);
    std::vector<Msg> msgs;
    for (size_t i = 0; i < c.imports; ++i) {
      msgs.push_back({static_cast<uint16_t>((i * 7919) % 10007 + 4), static_cast<uint8_t>(1 + i % 7),
                      names[i % 10], names[(i * 7) % 10 / 2 + (i % 3)], ""});
    }
    inPlace.AppendAll(msgs);
    if (c.fillHeader) {
      Bytes data = ReadBytes(inPlace.dir / "summary.dat");
      for (size_t i = 26; i < kRecord; ++i) data[i] = static_cast<uint8_t>(0xA0 + i % 16);
      PutLE(data, 8, 1, 4);
      WriteBytes(inPlace.dir / "summary.dat", data);
    }
    if (c.deleteIndex) fs::remove(inPlace.dir / "summary.ix");
    Bbs moved;
    for (const std::string& name : ListDir(inPlace.dir.path())) {
      WriteBytes(moved.dir / name, ReadBytes(inPlace.dir / name));
    }
    fs::rename(moved.dir / "summary.dat", moved.dir / "SUMMARY.SAV");

    RunResult r = inPlace.Run();
    EXPECT_EQ(r.exitCode, 0) << r.output;
    inPlace.ExpectWhole(inPlace.records, "summary.dat", "summary.ix");
    r = moved.Run();
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("the rebuild continues from it"), std::string::npos) << r.output;
    for (const char* name : {"summary.dat", "summary.ix"}) {
      EXPECT_EQ(ReadBytes(inPlace.dir / name), ReadBytes(moved.dir / name)) << name;
    }
  }
}

TEST(Keyfill, ARebuildCutShortIsFinishedByTheNextRun) {
  // The interrupted rebuild had moved summary.dat to SUMMARY.SAV and begun
  // the new store: a partial data file still marked open, a partial index.
  struct Case {
    const char* what;
    bool partialData;
    bool partialIndex;
    bool workIndex;  // an earlier run making only the index was cut short too
  };
  const std::vector<Case> cases = {
      {"stopped in the data phase", true, true, false},
      {"stopped right after moving the data file aside", false, true, false},
      {"stopped before the index was made", false, false, false},
      {"and a new index left under its work name", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    bbs.MakeStore(kConverted);
    bbs.Append({4, 2, "ANNA BELL", "ALL", "First import\r\n"});
    fs::rename(bbs.dir / "summary.dat", bbs.dir / "SUMMARY.SAV");
    fs::remove(bbs.dir / "summary.ix");
    if (c.partialData) {
      Bytes partial(kRecord, 0);
      PutLE(partial, 0, static_cast<uint32_t>(-1), 4);
      PutLE(partial, 12, kRecord, 4);
      PutLE(partial, 16, 4, 4);
      partial[20] = 1;
      partial.insert(partial.end(), bbs.records[0].begin(), bbs.records[0].end());
      WriteBytes(bbs.dir / "SUMMARY.DAT", partial);
    }
    if (c.partialIndex) WriteBytes(bbs.dir / "SUMMARY.IX", Bytes(1376 + 2 * 2796, 0));
    if (c.workIndex) WriteBytes(bbs.dir / "SUMMARY.IX$", Bytes(1376 + 2 * 2796, 0));

    RunResult r = bbs.Run();
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("SUMMARY.SAV holds the messages of a rebuild that was cut short:\n"
                            "the rebuild continues from it.\n"
                            "SUMMARY.SAV: 4 message records; the store's header counts 3.\n"),
              std::string::npos)
        << r.output;
    bbs.ExpectWhole(bbs.records, "summary.dat", c.partialIndex ? "SUMMARY.IX" : "summary.ix");
  }
}

TEST(Keyfill, AMessageNumberHeldTwiceIsReportedAndLeftOut) {
  Bbs bbs;
  bbs.MakeStore({kConverted[0], kConverted[1]});
  bbs.Append({2, 2, "ANNA BELL", "ALL", "Same number\r\n"});

  RunResult r = bbs.Run();
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Left out 1 record whose message number another record holds "
                          "already; see SUMMARY.MSG.\n"
                          "The SUMMARY store is whole: 2 messages in summary.dat"),
            std::string::npos)
      << r.output;
  // The record stays in the data file as a deleted one, and the report
  // holds its key and its bytes.
  const std::string base = bbs.dir / "summary";
  EXPECT_TRUE(StoreIsSound(base, StoreCheckOptions{KeyText, true}));
  DataHeaderImage h = ReadDataHeader(base);
  EXPECT_EQ(h.allocated, 3);
  EXPECT_EQ(h.freeCount, 1);
  EXPECT_EQ(h.firstFree, 3);
  const std::string lines = std::string("Key \0\x02\r\n", 8) +
                            "with the number 1 duplicate!\r\nData record - Dump follows\r\n";
  Bytes report(lines.begin(), lines.end());
  report.insert(report.end(), bbs.records[2].begin(), bbs.records[2].end());
  EXPECT_EQ(ReadBytes(bbs.dir / "SUMMARY.MSG"), report);
  using E = std::vector<KeyEntry>;
  EXPECT_EQ(ReadKeyEntries(base, 3), (E{{"JOHN PUBLIC", 2}, {"SYSOP", 1}}));
}

TEST(Keyfill, AFailedRebuildKeepsTheMessagesForTheNextRun) {
  // With every record live only the index is made anew and the messages
  // never leave summary.dat; a deleted record has the whole store rebuilt,
  // and the messages wait in SUMMARY.SAV.
  for (bool deletedRecord : {false, true}) {
    SCOPED_TRACE(deletedRecord ? "a deleted record" : "every record live");
    Bbs bbs;
    bbs.MakeStore(kConverted);
    bbs.Append({4, 2, "ANNA BELL", "ALL", "First import\r\n"});
    std::vector<Bytes> live = bbs.records;
    if (deletedRecord) {
      Bytes r = bbs.records[1];
      PutLE(r, 0, static_cast<uint32_t>(-1), 4);
      bbs.Rewrite(1, r);
      live.erase(live.begin() + 1);
    }
    const Bytes before = ReadBytes(bbs.dir / "summary.dat");
    // Something in the way of the index: the engine cannot make it.
    fs::remove(bbs.dir / "summary.ix");
    fs::create_directory(bbs.dir / "summary.ix");

    RunResult r = bbs.Run();
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.output.find("The SUMMARY store could not be rebuilt: store error 10140.\n"),
              std::string::npos)
        << r.output;
    const std::string kept = "The messages are kept in SUMMARY.SAV: run keyfill again once the "
                             "cause is put right.\n";
    EXPECT_EQ(r.output.find(kept) != std::string::npos, deletedRecord) << r.output;
    if (deletedRecord) {
      EXPECT_EQ(ReadBytes(bbs.dir / "SUMMARY.SAV"), before);
    } else {
      // The records where they were; only the header may be new.
      EXPECT_FALSE(Exists(bbs.dir / "SUMMARY.SAV"));
      Bytes data = ReadBytes(bbs.dir / "summary.dat");
      ASSERT_EQ(data.size(), before.size());
      EXPECT_EQ(Bytes(data.begin() + kRecord, data.end()), Bytes(before.begin() + kRecord, before.end()));
    }

    fs::remove(bbs.dir / "summary.ix");
    r = bbs.Run();
    EXPECT_EQ(r.exitCode, 0) << r.output;
    bbs.ExpectWhole(live, "summary.dat", "summary.ix");
  }
}

TEST(Keyfill, AWorkIndexThatCannotBeMadeLeavesTheJobToTheFullRebuild) {
  // Something in the way of the work name: the whole store is rebuilt, and
  // what stood there stays.
  Bbs bbs;
  bbs.MakeStore(kConverted);
  bbs.Append({4, 2, "ANNA BELL", "ALL", "First import\r\n"});
  fs::create_directory(bbs.dir / "SUMMARY.IX$");
  WriteBytes(bbs.dir / "SUMMARY.IX$/KEEP", Bytes{1, 2, 3});

  RunResult r = bbs.Run();
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(ReadBytes(bbs.dir / "SUMMARY.IX$/KEEP"), (Bytes{1, 2, 3}));
  fs::remove_all(bbs.dir / "SUMMARY.IX$");
  bbs.ExpectWhole(bbs.records, "summary.dat", "summary.ix");
}

TEST(Keyfill, RefusesWithoutChangingAnything) {
  Bytes header(kRecord, 0);
  PutLE(header, 0, static_cast<uint32_t>(-1), 4);
  PutLE(header, 12, 162, 4);  // a description store's record length
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, Bytes>> files;
    std::vector<std::string> arguments;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"no message base", {{"message.bb#", Bytes{0}}}, {},
       "summary.dat not found: run keyfill in the BBS directory.\n"},
      {"a node is running", {{"summary.dat", header}, {"VLMUP3.BB#", {}}}, {},
       "A Velmora node is currently active. Can't run this program.\n"
       "Found the node marker VLMUP3.BB#; if no node is running, it is stale and may be "
       "deleted.\n"},
      {"no header record", {{"summary.dat", Bytes(kRecord - 1, 0)}}, {},
       "summary.dat is too short to hold the store's header: it is no message base.\n"},
      {"another store's records", {{"summary.dat", header}}, {},
       "summary.dat holds records of 162 bytes, not 188: it is no message base.\n"},
      {"two host files for summary.dat",
       {{"summary.dat", header}, {"SUMMARY.DAT", header}},
       {},
       "The BBS directory holds more than one file named SUMMARY.DAT (in different letter "
       "case): keep the right one and run keyfill again.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const auto& [name, bytes] : c.files) WriteBytes(dir / name, bytes);
    const std::vector<std::string> names = ListDir(dir.path());
    RunResult r = RunProgram("keyfill", c.arguments, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.output.substr(0, kBanner.size() + c.line.size()), kBanner + c.line);
    EXPECT_EQ(ListDir(dir.path()), names);
    for (const auto& [name, bytes] : c.files) EXPECT_EQ(ReadBytes(dir / name), bytes) << name;
  }
}

TEST(Keyfill, StartedByVlmimpAfterAnImportAndARenumber) {
  Bbs bbs;
  bbs.MakeStore(kConverted);
  WriteBytes(bbs.dir / "CONFIG.BB#", ConfigBytes(ConfigFields{}));
  WriteBytes(bbs.dir / "SECTION.BB#",
             Concat({SectionBytes("NETMAIL", 1, 0), SectionBytes("ECHO1", 2, 100)}));
  fs::create_directories(bbs.dir / "MAIL/ECHO1");
  StoredMessage m;
  WriteBytes(bbs.dir / "MAIL/ECHO1/2.msg", StoredMessageBytes(m));
  m.from = "Anna Bell";
  m.text = "Second\r\n";
  WriteBytes(bbs.dir / "MAIL/ECHO1/3.msg", StoredMessageBytes(m));
  WriteBytes(bbs.dir / "user.dat", UserHeaderBytes());

  // keyfill is found beside VLMIMP, in the directory of the built programs.
  RunResult r = RunProgram("VLMIMP", {"-i"}, bbs.dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("summary.dat: 5 message records; the store's header counts 3.\n"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("The SUMMARY store is whole: 5 messages in summary.dat"),
            std::string::npos)
      << r.output;
  Bytes data = ReadBytes(bbs.dir / "summary.dat");
  ASSERT_EQ(data.size(), 6 * kRecord);
  std::vector<Bytes> records;
  for (size_t i = 1; i < 6; ++i) {
    records.emplace_back(data.begin() + static_cast<long>(i * kRecord),
                         data.begin() + static_cast<long>((i + 1) * kRecord));
  }
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(records[i], bbs.records[i]) << i;
  bbs.texts = ReadBytes(bbs.dir / "message.bb#");
  bbs.ExpectWhole(records, "summary.dat", "summary.ix");
  const std::string base = bbs.dir / "summary";
  using E = std::vector<KeyEntry>;
  EXPECT_EQ(ReadKeyEntries(base, 1),
            (E{{Num(1), 1}, {Num(2), 2}, {Num(3), 3}, {Num(4), 4}, {Num(5), 5}}));
  EXPECT_EQ(ReadKeyEntries(base, 2),
            (E{{Num(2), 3}, {Num(2), 4}, {Num(2), 5}, {Num(4), 1}, {Num(4), 2}}));

  // The renumber deletes summary.ix and keyfill makes it anew.
  r = RunProgram("VLMIMP", {"-r"}, bbs.dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("summary.ix is missing: it is made anew.\n"), std::string::npos)
      << r.output;
  EXPECT_EQ(ReadBytes(bbs.dir / "summary.dat"), data);
  bbs.ExpectWhole(records, "summary.dat", "summary.ix");
}

}  // namespace
}  // namespace testsupport
