// fuzz_seeds DIR: writes the seed corpus of every fuzz target into
// DIR/<target>/, from the tests' fixture builders (files laid out by hand
// from the formats) and from stores the engine makes, each input in the
// form its target cuts it (fuzz_support.h's Split).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "convert/convert.h"
#include "convert/legacy.h"
#include "nodelist/passes.h"
#include "nodelist/textfile.h"
#include "store/store.h"
#include "tests/support/e2e.h"
#include "tests/support/echomail_fixture.h"
#include "tests/support/legacy_fixtures.h"
#include "tests/support/newin_fixture.h"
#include "tests/support/section_fixture.h"

namespace {

using testsupport::Bytes;

// Set once by main before any Seed call; each target gets a subdirectory under it.
std::string outDir;
// Counted for main's closing line and exit status.
int written = 0;

// mkdir runs on every call, and its failure when the directory already exists is ignored. The
// count goes up whether or not WriteBytes succeeds.
void Seed(const std::string& target, const std::string& name, const Bytes& bytes) {
  std::string dir = outDir + "/" + target;
  mkdir(dir.c_str(), 0755);
  testsupport::WriteBytes(dir + "/" + name, bytes);
  ++written;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Parts in Split's form: every part but the last after its 16-bit length.
Bytes Pack(uint8_t lead, bool withLead, const std::vector<Bytes>& parts) {
  // Lengths go low byte first, so a first part of 8 bytes is led by 08 00. A part over 65535 bytes
  // is cut to 65535. The last part has no length because it takes whatever input remains.
  Bytes out;
  if (withLead) out.push_back(lead);
  for (size_t i = 0; i < parts.size(); ++i) {
    const Bytes& p = parts[i];
    if (i + 1 < parts.size()) {
      size_t n = p.size() > 0xFFFF ? 0xFFFF : p.size();
      out.push_back(static_cast<uint8_t>(n & 0xFF));
      out.push_back(static_cast<uint8_t>(n >> 8));
      out.insert(out.end(), p.begin(), p.begin() + static_cast<long>(n));
    } else {
      out.insert(out.end(), p.begin(), p.end());
    }
  }
  return out;
}

// A missing file yields an empty part, so later parts keep their positions.
Bytes ReadIfThere(const std::string& path) {
  return testsupport::Exists(path) ? testsupport::ReadBytes(path) : Bytes();
}

void MsgfileSeeds() {
  testsupport::StoredMessage m;
  Seed("msgfile", "plain", testsupport::StoredMessageBytes(m));
  m.subject = "Re: RE:  Lunch";
  m.date = "Wed 13 Jan 90 14:07";
  // The literal is split after "\x01" because the F of FMPT is a hex digit and would otherwise be
  // taken into the escape.
  m.text = "\x01INTL 2:3/4 1:234/56\r\n\x01" "FMPT 7\r\nHello\r\n--- x\r\n"
           " * Origin: The Shack (Home of Echoes) (1:234/56.7)\r\nSEEN-BY: 1/2\r\n";
  // m is reused, so every later seed keeps this subject, and the empty seed keeps the last date as
  // well.
  Seed("msgfile", "kludges", testsupport::StoredMessageBytes(m));
  m.date = "1 jan 90 0:5";
  // Origin lines separated by a lone CR, one with no address and one with two parenthesised
  // addresses.
  m.text = " * Origin: no address\r * Origin: (0:0/0) (3/4.5)";
  Seed("msgfile", "origins", testsupport::StoredMessageBytes(m));
  m.text = "";
  Seed("msgfile", "empty", testsupport::StoredMessageBytes(m));
}

const char kNodelist[] =
    ";A Sample nodelist for testing\r\n"
    "Zone 2 10 Europe Zone_Coord 32-3-1 9600 CM XA\r\n"
    "Region 24 0 Germany Region_Coord 49-40-1 9600 CM\r\n"
    "HOST 2400 0 Net2400 Hamburg_Host 49-40-2 2400 XA\r\n"
    "HUB 100 5 Hub100 Hub_Sysop 49-40-3 9600 CM\r\n"
    "1 0 Node_One First_Sysop 49-40-4 2400 XA\r\n"
    "Pvt 7 0 Private Pvt_Sysop -Unpublished- 300\r\n"
    "2 $1F Node_Two Second_Sysop 49-40-6 9600 V32_V42B\r\n"
    "Zone 3 0 Asia Zone_Three 61-2-1 9600 CM\r\n"
    "5 0 Node_Five Fifth_Sysop 61-2-2 9600 CM\r\n"
    "\x1A";

void NodelistSeeds(const std::string& scratch) {
  Seed("nodelist", "sample", Text(kNodelist));
  // Lines ended by LF alone, by CR alone, an empty line, and a line that starts with a space.
  Seed("nodelist", "lf-and-cr", Text("Zone 1 0 A B\nHost 5 0 N S\r1 -3 X Y Z\n\n H\n"));

  // The sample compiled by VLMNCOMP's own passes, for the lookup.
  char cwd[4096];
  // OpenText and WriteCompiledFiles use names relative to the current directory, so the work
  // happens in scratch. If the directory cannot be saved or changed, no lookup seeds are written.
  if (getcwd(cwd, sizeof cwd) == nullptr || chdir(scratch.c_str()) != 0) return;
  testsupport::WriteText(scratch + "/NODELIST.BBS", kNodelist);
  static nodelist::TextFile text;
  if (nodelist::OpenText("NODELIST.BBS", &text) == 0) {
    nodelist::WriteCompiledFiles(&text);
    nodelist::CloseText(&text);
  }
  // When compiling writes nothing, these parts are empty, and lookup_fuzz then writes no .VLM file
  // for them.
  Bytes nodes = ReadIfThere(scratch + "/NODELIST.VLM");
  Bytes nets = ReadIfThere(scratch + "/NETLIST.VLM");
  if (chdir(cwd) != 0) return;
  // Node 1 of net 2400 in zone 2, the whole net, and hub 100, all taken from kNodelist.
  Seed("lookup", "node", Pack(0, false, {Text("2:2400/1"), nodes, nets}));
  Seed("lookup", "net", Pack(0, false, {Text("2:2400"), nodes, nets}));
  Seed("lookup", "hub", Pack(0, false, {Text("2:2400/100"), nodes, nets}));
}

// The sample 5.x installation of the tests, file by file.
std::vector<Bytes> Sample5x(const std::string& scratch) {
  // The files keep this fixed order, so ConvertSeeds can take index 0 as CONFIG.BB# and index 2 as
  // USERDAT.BB#.
  std::string dir = scratch + "/5x";
  mkdir(dir.c_str(), 0755);
  testsupport::WriteSample5x(dir);
  std::vector<Bytes> files;
  for (const char* name : {"CONFIG.BB#", "LOG.BB#", "USERDAT.BB#", "USERIDX.BB#", "NEWIN.BB#",
                           "SECTION.BB#", "SUMMARY.BB#", "MESSAGE.BB#"}) {
    files.push_back(ReadIfThere(dir + "/" + name));
  }
  return files;
}

// The sample 5.x installation converted by VLMCONV's steps, with the
// sample nodelist compiled beside it: a sound 6.0 installation.
void CheckSeeds(const std::string& scratch) {
  std::string dir = scratch + "/60";
  mkdir(dir.c_str(), 0755);
  testsupport::WriteSample5x(dir);
  testsupport::WriteText(dir + "/NODELIST.BBS", kNodelist);
  char cwd[4096];
  // The conversion steps run in this order inside dir. Every store is closed before the nodelist
  // is compiled and the files are read back.
  if (getcwd(cwd, sizeof cwd) == nullptr || chdir(dir.c_str()) != 0) return;
  convert::StartLegacyLayer();
  convert::ConvertConfig();
  convert::ConvertLog();
  convert::ConvertDescriptions();
  convert::ConvertAreas();
  convert::ConvertMessages();
  convert::ConvertUsers();
  store::CloseAllStores();
  static nodelist::TextFile text;
  if (nodelist::OpenText("NODELIST.BBS", &text) == 0) {
    nodelist::WriteCompiledFiles(&text);
    nodelist::CloseText(&text);
  }
  if (chdir(cwd) != 0) return;
  std::vector<Bytes> files;
  for (const char* name : {"CONFIG.BB#", "SECTION.BB#", "LCALR#", "NEWIN.DAT", "NEWIN.IX",
                           "NEWIN.DIA", "summary.dat", "summary.ix", "message.bb#", "user.dat",
                           "user.ix", "NODELIST.VLM", "NETLIST.VLM"}) {
    files.push_back(ReadIfThere(dir + "/" + name));
  }
  Seed("check", "sound", Pack(0, false, files));
  // Same number of parts as the sound seed, but only CONFIG.BB# and SECTION.BB# are filled; every
  // other part is empty.
  std::vector<Bytes> bare(files.size());
  bare[0] = files[0];
  bare[1] = files[1];
  Seed("check", "settings-only", Pack(0, false, bare));
}

void ConvertSeeds(const std::string& scratch) {
  std::vector<Bytes> files = Sample5x(scratch);
  Seed("old_config", "sample", files[0]);
  std::vector<std::string> numbers;
  // Every third number is "$1F" (i = 0, 3, 6, ...); the others are i - 5, so i = 1 gives "-4" and
  // i = 5 gives "0".
  for (int i = 0; i < 37; ++i) numbers.push_back(i % 3 == 0 ? "$1F" : std::to_string(i - 5));
  Seed("old_config", "hex-and-signs",
       Text(testsupport::OldConfigText(numbers, "TFTFTFTFTFTFT", {"jim smith", "C:\\MAIL"})));
  Seed("convert", "sample", Pack(0, false, files));
  // A user file whose header names another record length.
  std::vector<Bytes> odd = files;
  odd[2] = testsupport::OldUserFile({{"JOHN", "SMITH", 0, 1}}, 284);
  Seed("convert", "user-length", Pack(0, false, odd));
}

struct StoreFiles {
  Bytes data, index;
};

// A store the engine makes: `count` records keyed by a name (and, with two
// keys, by a 3-character text that repeats), every fifth record deleted.
StoreFiles EngineStore(const std::string& scratch, const std::string& name, int count,
                       int keyCount, bool newin) {
  char cwd[4096];
  // Both failure paths return empty files, and so does a failed chdir back at the end, even after
  // the files were read.
  if (getcwd(cwd, sizeof cwd) == nullptr) return {};
  if (chdir(scratch.c_str()) != 0) return {};
  store::AllocatePageBuffers(static_cast<int32_t>(dos::FreeMemory()) - 20000);
  store::KeySpecs keys{};
  // Key 1 holds 12-character texts without duplicates; key 2 holds 3-character texts with
  // duplicates, because "K0" to "K8" repeat every nine records.
  keys[0] = {12, 0};
  keys[1] = {3, 1};
  const int32_t length = newin ? 162 : 40;
  store::StoreHandle s = nullptr;
  store::CreateStore(s, name, length, static_cast<int16_t>(keyCount), keys);
  // The loop stops at the first failure the engine reports.
  for (int i = 1; i <= count && store::StoreOk; ++i) {
    // 7919 and 100000 share no factor, so the up to 200 names are distinct, which a key without
    // duplicates needs. i = 1 gives F7919.ZIP and i = 13 gives F2947.ZIP.
    std::string file = "F" + std::to_string(i * 7919 % 100000) + ".ZIP";
    Bytes r;
    if (newin) {
      testsupport::NewinFields f;
      f.fileName = file;
      f.areaName = "UTILS";
      r = testsupport::NewinRecordBytes(f);
    } else {
      r.assign(40, 0);
      testsupport::PutCountedString(r, 4, 12, file);
    }
    int32_t n = 0;
    store::AddRecord(s, &n, r.data());
    store::AddKey(s, 1, n, file);
    if (keyCount > 1) store::AddKey(s, 2, n, std::string("K") + std::to_string(i % 9));
    // A deleted record loses its keys before the record itself goes. 160 records leave 128 live,
    // 200 leave 160, and 3 lose none.
    if (i % 5 == 0) {
      store::DeleteKey(s, 1, n, file);
      if (keyCount > 1) store::DeleteKey(s, 2, n, std::string("K") + std::to_string(i % 9));
      store::DeleteRecord(s, n);
    }
  }
  store::CloseStore(s);
  store::ReleasePageBuffers();
  StoreFiles f;
  f.data = ReadIfThere(scratch + "/" + name + ".DAT");
  f.index = ReadIfThere(scratch + "/" + name + ".IX");
  if (chdir(cwd) != 0) return {};
  return f;
}

// Converting through uint32_t makes -1 at width 4 come out as FF FF FF FF.
void PutLE(Bytes& b, int32_t value, int width) {
  for (int i = 0; i < width; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
}

// A journal: page 1 of key 1 with one item, the data header, the end.
Bytes Journal() {
  Bytes j = {0};
  PutLE(j, 1, 2);  // one item
  PutLE(j, 1, 2);  // key 1
  PutLE(j, 0, 2);
  PutLE(j, 1, 4);  // record 1
  PutLE(j, 0, 4);  // no right child
  Bytes text(13, 0);
  text[0] = 1;
  text[1] = 'M';
  j.insert(j.end(), text.begin(), text.end());
  PutLE(j, 1, 4);  // page 1
  PutLE(j, 0, 4);  // leaf
  PutLE(j, 1000, 2);
  PutLE(j, 0, 2);
  PutLE(j, 0, 2);    // the data file
  PutLE(j, 2, 4);    // firstFree
  PutLE(j, 1, 4);    // freeCount
  PutLE(j, 3, 4);    // allocated
  PutLE(j, 162, 4);  // record length
  PutLE(j, 1, 4);    // one key
  PutLE(j, 0, 1);
  PutLE(j, 0, 4);
  PutLE(j, 0, 1);
  PutLE(j, -1, 4);  // free link
  PutLE(j, 2000, 2);
  return j;
}

void StoreAndDumpSeeds(const std::string& scratch) {
  StoreFiles newin = EngineStore(scratch, "NEWIN", 160, 1, true);
  StoreFiles two = EngineStore(scratch, "TWO", 200, 2, false);
  StoreFiles small = EngineStore(scratch, "SMALL", 3, 1, true);
  // A zero byte, 2000 in two bytes low first (the value that also closes Journal), then a zero
  // byte.
  const Bytes clean = {0, 0xD0, 0x07, 0};
  // how: bit 0 shared, bit 1 layout 162, bit 2 changes, bit 3 rebuild.
  Seed("store", "newin", Pack(0x02, true, {newin.data, newin.index, {}}));
  Seed("store", "newin-shared-changed", Pack(0x07, true, {newin.data, newin.index, clean}));
  Seed("store", "two-keys-changed", Pack(0x04, true, {two.data, two.index, {}}));
  Seed("store", "two-keys-rebuilt", Pack(0x0D, true, {two.data, two.index, clean}));
  Seed("store", "small-journal", Pack(0x02, true, {small.data, small.index, Journal()}));
  Seed("store", "small-rebuilt", Pack(0x0A, true, {small.data, small.index, {}}));

  // dump: the first byte picks the file (dump_fuzz.cpp's table).
  testsupport::SummaryFields sf;
  sf.number = 1;
  sf.textLength = 5;
  Bytes summary = testsupport::SummaryHeaderBytes(1);
  Bytes one = testsupport::SummaryBytes(sf);
  summary.insert(summary.end(), one.begin(), one.end());
  Bytes users = testsupport::UserHeaderBytes();
  Bytes user = testsupport::UserBytes("JOHN SMITH", {{0, 12}, {99, 65535}});
  users.insert(users.end(), user.begin(), user.end());
  Bytes node(67, 0);
  node[0] = 56;
  node[2] = 234;
  node[4] = 1;
  for (int i = 0; i < 20; ++i) node[7 + i] = static_cast<uint8_t>('A' + i);
  Bytes net(67, 0);
  net[0] = 2;
  net[3] = 'N';
  net[63] = 1;
  net[65] = 3;
  // For the index seeds the second part carries the data file that goes with the index.
  Seed("dump", "newin", Pack(0, true, {newin.data, {}}));
  Seed("dump", "summary", Pack(1, true, {summary, Text("Hello\r\nthere\r")}));
  Seed("dump", "user", Pack(2, true, {users, {}}));
  Seed("dump", "section",
       Pack(3, true, {testsupport::SectionFile({testsupport::FileArea("UTILS"),
                                                testsupport::MessageArea("FIDO", 2)}),
                      {}}));
  Seed("dump", "config", Pack(4, true, {testsupport::ConfigBytes({}), {}}));
  Seed("dump", "nodelist", Pack(5, true, {node, {}}));
  Seed("dump", "netlist", Pack(6, true, {net, {}}));
  Seed("dump", "callers", Pack(7, true, {Text("42"), {}}));
  Seed("dump", "newin-index", Pack(8, true, {newin.index, newin.data}));
  Seed("dump", "two-key-index", Pack(9, true, {two.index, two.data}));
}

}  // namespace

// Exits 2 on a wrong argument count and 1 when no seed was written. The scratch directory is
// shared by every step: Sample5x and CheckSeeds use their own subdirectories, while the engine
// stores and the compiled nodelist go into scratch itself.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
    return 2;
  }
  outDir = argv[1];
  // A failure here, for example because the directory already exists, is ignored.
  mkdir(outDir.c_str(), 0755);
  testsupport::TempDir scratch;
  MsgfileSeeds();
  NodelistSeeds(scratch.path());
  ConvertSeeds(scratch.path());
  StoreAndDumpSeeds(scratch.path());
  CheckSeeds(scratch.path());
  std::printf("fuzz_seeds: %d seeds in %s\n", written, outDir.c_str());
  return written > 0 ? 0 : 1;
}
