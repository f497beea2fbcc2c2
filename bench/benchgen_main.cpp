// vlm-benchgen KIND COUNT DIR [lower|upper]: writes a BBS directory of
// COUNT items for one program's benchmark into DIR (made if missing).
//
//   import    COUNT stored messages in MAIL/ECHO1 (names in the given case)
//   export    COUNT unsent messages of an echo area in summary.dat
//   keyfill   COUNT messages in summary.dat and message.bb#
//   link      COUNT messages of the netmail and an echo area, their
//             subjects falling into threads of about ten, none linked yet
//   vlmfile   COUNT files in a file area (names in the given case) and
//             COUNT descriptions of them in NEWIN.DAT (the BBS directory is
//             DIR/c/BBS; drive C is DIR/c)
//   newin     COUNT descriptions in NEWIN.DAT (AREA-TAG, EXT-SWAP)
//   vlmconv   a 5.x installation with COUNT users and COUNT descriptions
//   nodelist  NODELIST.BBS of COUNT lines, and the same list in its usual
//             comma form as nodelist/NODELIST.000 for another compiler
//
// Records are laid out here from their formats with the suite's byte
// helper only, so the data does not depend on the code measured.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bbsdata/bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

int failures = 0;

// Makes the directory and any missing parents.
void MakeDir(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0777);
  }
  mkdir(path.c_str(), 0777);
}

// Appends to a file opened once per kind: generators of 100,000 items
// write through stdio's buffer.
struct Out {
  FILE* f = nullptr;
  explicit Out(const std::string& path) {
    f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
      std::perror(path.c_str());
      ++failures;
    }
  }
  ~Out() {
    if (f != nullptr && std::fclose(f) != 0) ++failures;
  }
  void Put(const Bytes& b) {
    if (f != nullptr && std::fwrite(b.data(), 1, b.size(), f) != b.size()) ++failures;
  }
  void Put(const std::string& s) {
    if (f != nullptr && std::fwrite(s.data(), 1, s.size(), f) != s.size()) ++failures;
  }
};

void PutCounted(Bytes& b, size_t offset, size_t capacity, const std::string& text) {
  bbs::PutCounted(b.data() + offset, capacity, text);
}

void PutZeroText(Bytes& b, size_t offset, size_t width, const std::string& text) {
  for (size_t i = 0; i + 1 < width && i < text.size(); ++i) b[offset + i] = static_cast<uint8_t>(text[i]);
}

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// CONFIG.BB# (1226 bytes): address at 52/54/75/82, mail directory at 214.
Bytes ConfigRecord() {
  Bytes b(1226, 0);
  bbs::PutU16(b.data() + 52, 56);
  bbs::PutU16(b.data() + 54, 234);
  bbs::PutU16(b.data() + 75, 1);
  PutCounted(b, 214, 80, "MAIL");
  return b;
}

// SECTION.BB# record (74 bytes).
Bytes SectionRecord(const std::string& name, int16_t number, int16_t externalMark, char kind,
                    char drive = 'C') {
  Bytes b(74, 0);
  b[0] = static_cast<uint8_t>(drive);
  bbs::PutI16(b.data() + 1, number);
  PutCounted(b, 7, 12, name);
  PutCounted(b, 20, 50, "Area " + name);
  b[71] = static_cast<uint8_t>(kind);
  bbs::PutI16(b.data() + 72, externalMark);
  return b;
}

// Record 0 of a store's data file: free chain head -1, `allocated`
// records, record length, key count, closed.
Bytes StoreHeader(size_t length, int32_t allocated, int16_t keys) {
  Bytes b(length, 0);
  bbs::PutI32(b.data() + 0, -1);
  bbs::PutI32(b.data() + 4, 0);
  bbs::PutI32(b.data() + 8, allocated);
  bbs::PutU16(b.data() + 12, static_cast<uint16_t>(length));
  bbs::PutU16(b.data() + 16, static_cast<uint16_t>(keys));
  return b;
}

// Summary record (188 bytes).
Bytes SummaryRecord(uint16_t number, uint8_t area, uint16_t flags, uint32_t textOffset,
                    uint16_t textLength) {
  Bytes b(188, 0);
  bbs::PutU16(b.data() + 4, number);
  b[6] = area;
  PutCounted(b, 7, 35, "JOHN PUBLIC");
  PutCounted(b, 43, 35, number % 3 == 0 ? "SYSOP" : "ALL");
  const uint8_t stamp[6] = {30, 7, 14, 5, 1, 90};
  for (int i = 0; i < 6; ++i) b[79 + i] = stamp[i];
  PutCounted(b, 85, 71, "Message number " + std::to_string(number));
  bbs::PutU16(b.data() + 157, flags);
  b[159] = 3;
  bbs::PutI16(b.data() + 162, 56);   // origNode
  bbs::PutI16(b.data() + 164, 234);  // origNet
  bbs::PutI16(b.data() + 168, 1);    // destZone
  bbs::PutU32(b.data() + 182, textOffset);
  bbs::PutU16(b.data() + 186, textLength);
  return b;
}

std::string MessageText(int n) {
  return "This is message " + std::to_string(n) +
         " of the benchmark.\r\nIt has a second line of text.\r\n";
}

void WriteEchoBbs(const std::string& dir) {
  MakeDir(dir);
  Out(dir + "/CONFIG.BB#").Put(ConfigRecord());
  Out section(dir + "/SECTION.BB#");
  section.Put(SectionRecord("FILES", 0, 0, 'F'));
  section.Put(SectionRecord("NETMAIL", 1, 0, 'M'));
  section.Put(SectionRecord("ECHO1", 2, 100, 'M'));
  Bytes user = Bytes(392, 0x5A);
  bbs::PutI32(user.data(), -1);
  Out(dir + "/user.dat").Put(user);
  MakeDir(dir + "/MAIL");
  MakeDir(dir + "/MAIL/ECHO1");
  // keyfill's own run is measured on its own.
  Out(dir + "/keyfill").Put(std::string("#!/bin/sh\nexit 0\n"));
  chmod((dir + "/keyfill").c_str(), 0755);
}

void WriteBase(const std::string& dir, int count, bool unsent) {
  Out summary(dir + "/summary.dat");
  Out text(dir + "/message.bb#");
  summary.Put(StoreHeader(188, unsent ? 0 : count, 4));
  text.Put(Bytes{0});
  uint32_t offset = 1;
  for (int n = 1; n <= count; ++n) {
    std::string t = MessageText(n);
    summary.Put(SummaryRecord(static_cast<uint16_t>(n), 2, unsent ? 0 : 0x0008, offset,
                              static_cast<uint16_t>(t.size())));
    text.Put(t);
    offset += static_cast<uint32_t>(t.size());
  }
}

// A stored message: 190-byte header, then the text and a zero.
Bytes StoredMessage(int n) {
  Bytes b(190, 0);
  PutZeroText(b, 0, 36, "Joe Bloggs");
  PutZeroText(b, 36, 36, "All");
  PutZeroText(b, 72, 72, "Subject of message " + std::to_string(n));
  PutZeroText(b, 144, 20, "12 Dec 26  10:00:00");
  std::string text = "Text of message " + std::to_string(n) +
                     "\r\n--- X\r\n * Origin: The Bench (1:234/56)\r\nSEEN-BY: 234/56\r\n";
  b.insert(b.end(), text.begin(), text.end());
  b.push_back(0);
  return b;
}

void Import(const std::string& dir, int count, bool lower) {
  WriteEchoBbs(dir);
  WriteBase(dir, 0, false);
  for (int n = 1; n <= count; ++n) {
    std::string name = std::to_string(n) + (lower ? ".msg" : ".MSG");
    Out(dir + "/MAIL/ECHO1/" + name).Put(StoredMessage(n));
  }
}

void Export(const std::string& dir, int count) {
  WriteEchoBbs(dir);
  WriteBase(dir, count, true);
}

// Threads of about ten messages each, their members spread over the whole
// base as replies arrive in real life, in both linked areas.
void Link(const std::string& dir, int count) {
  WriteEchoBbs(dir);
  Out summary(dir + "/summary.dat");
  Out text(dir + "/message.bb#");
  summary.Put(StoreHeader(188, count, 4));
  text.Put(Bytes{0});
  const int threads = count / 10 + 1;
  uint32_t offset = 1;
  for (int n = 1; n <= count; ++n) {
    std::string t = MessageText(n);
    Bytes r = SummaryRecord(static_cast<uint16_t>(n), static_cast<uint8_t>(1 + n % 2), 0x0008,
                            offset, static_cast<uint16_t>(t.size()));
    const int thread = static_cast<int>((static_cast<long>(n) * 7919) % threads);
    PutCounted(r, 85, 71, (n % 3 == 0 ? "Re: topic " : "topic ") + std::to_string(thread));
    summary.Put(r);
    text.Put(t);
    offset += static_cast<uint32_t>(t.size());
  }
}

void Keyfill(const std::string& dir, int count) {
  MakeDir(dir);
  WriteBase(dir, count, false);
}

std::string FileName(int n, bool lower) {
  char name[16];
  std::snprintf(name, sizeof name, "F%07d.ZIP", n);
  return lower ? Lower(name) : std::string(name);
}

// NEWIN record (162 bytes).
Bytes NewinRecord(const std::string& file, const std::string& area, int n) {
  Bytes b(162, 0);
  const uint8_t stamp[6] = {12, 34, 13, 22, 10, 89};
  for (int i = 0; i < 6; ++i) b[4 + i] = stamp[i];
  b[10] = 3;
  PutCounted(b, 11, 12, file);
  PutCounted(b, 24, 35, "Sysop");
  PutCounted(b, 60, 12, area);
  PutCounted(b, 73, 78, "Description of file number " + std::to_string(n));
  return b;
}

void WriteNewin(const std::string& path, int count, const std::string& area) {
  Out newin(path);
  newin.Put(StoreHeader(162, count, 1));
  for (int n = 1; n <= count; ++n) newin.Put(NewinRecord(FileName(n, false), area, n));
}

void Vlmfile(const std::string& dir, int count, bool lower) {
  MakeDir(dir);
  MakeDir(dir + "/c");
  const std::string bbs = dir + "/c/BBS";
  MakeDir(bbs);
  Out(bbs + "/SECTION.BB#").Put(SectionRecord("UTILS", 0, 0, 'F'));
  MakeDir(bbs + "/UTILS");
  // Every tenth description has lost its file, every tenth file has no
  // description yet.
  for (int n = 1; n <= count; ++n) {
    if (n % 10 == 3) continue;
    Out(bbs + "/UTILS/" + FileName(n, lower)).Put(std::string("contents"));
  }
  Out newin(bbs + "/NEWIN.DAT");
  int described = 0;
  for (int n = 1; n <= count; ++n) described += n % 10 != 7;
  newin.Put(StoreHeader(162, described, 1));
  for (int n = 1; n <= count; ++n) {
    if (n % 10 == 7) continue;
    newin.Put(NewinRecord(FileName(n, false), "UTILS", n));
  }
}

// 5.x files: a header record whose word at 12 is the record length.
Bytes OldHeader(size_t length) {
  Bytes b(length, 0);
  bbs::PutU16(b.data() + 12, static_cast<uint16_t>(length));
  return b;
}

void Vlmconv(const std::string& dir, int count) {
  MakeDir(dir);
  std::string config;
  for (int i = 1; i <= 37; ++i) {
    int v = i == 27 ? 120 : i == 28 ? 5030 : i == 33 ? 2 : i == 37 ? 0 : i * 3;
    config += std::to_string(v);
    config += i < 37 ? (i % 10 == 0 ? "\r\n" : " ") : "";
  }
  config += " TFTFTFTFTFTFT P;A;S;NEWIN;G;B\r\n";
  const char* lines[] = {"Jim Smith", "C:\\MAIL", "Bench board", "C:\\BBS\\TEXT", "abc",
                         "C:\\BBS\\DOORS", "Welcome", "Goodbye", "News", "Bulletins", "Files",
                         "Help", "Line 13", "Line 14", "Line 15", "C:\\BBS\\UPLOAD", "ALPHA",
                         "BETA", "GAMMA", "Sample text 20", "bench board"};
  for (const char* l : lines) config += std::string(l) + "\r\n";
  Out(dir + "/CONFIG.BB#").Put(config);
  Bytes log(66, 0x5A);
  bbs::PutU16(log.data() + 7, 120);
  Out(dir + "/LOG.BB#").Put(log);

  Out users(dir + "/USERDAT.BB#");
  users.Put(OldHeader(285));
  for (int n = 1; n <= count; ++n) {
    Bytes b(285, 0);
    PutCounted(b, 4, 10, "USER" + std::to_string(n));
    PutCounted(b, 15, 15, "SURNAME" + std::to_string(n % 977));
    for (size_t i = 31; i < 285; ++i) b[i] = static_cast<uint8_t>(n + i);
    users.Put(b);
  }
  Out(dir + "/USERIDX.BB#").Put(OldHeader(1977));

  Out newin(dir + "/NEWIN.BB#");
  newin.Put(OldHeader(124));
  for (int n = 1; n <= count; ++n) {
    Bytes b(124, 0);
    const uint8_t made[6] = {0, 30, 12, 2, 4, 90};
    for (int i = 0; i < 6; ++i) b[i] = made[i];
    b[6] = 3;
    PutCounted(b, 7, 12, FileName(n, false));
    bbs::PutU16(b.data() + 20, static_cast<uint16_t>(1 + n % count));
    PutCounted(b, 22, 12, n % 2 ? "GAMES" : "UTILS");
    PutCounted(b, 35, 78, "Description of file number " + std::to_string(n));
    newin.Put(b);
  }

  Out section(dir + "/SECTION.BB#");
  auto old = [](char kind, int16_t number, const std::string& name) {
    Bytes b(72, 0);
    b[0] = 'C';
    bbs::PutI16(b.data() + 1, number);
    PutCounted(b, 7, 12, name);
    PutCounted(b, 20, 50, "Area " + name);
    b[71] = static_cast<uint8_t>(kind);
    return b;
  };
  section.Put(old('M', 0, "SYSTEM"));
  section.Put(old('M', 1, "GENERAL"));
  section.Put(old('F', 7, "GAMES"));
  section.Put(old('F', 0, "UTILS"));

  Out summary(dir + "/SUMMARY.BB#");
  summary.Put(OldHeader(79));
  Bytes s(79, 0);
  const uint8_t written[6] = {0, 15, 10, 1, 4, 90};
  for (int i = 0; i < 6; ++i) s[i] = written[i];
  s[6] = 3;
  s[7] = 1;
  bbs::PutI16(s.data() + 14, 1);
  PutCounted(s, 18, 56, "Hello all");
  bbs::PutU16(s.data() + 75, 0);
  bbs::PutU16(s.data() + 77, 1);
  summary.Put(s);
  Bytes line(73, 0);
  PutCounted(line, 0, 72, "Hello everybody on the board.");
  Out(dir + "/MESSAGE.BB#").Put(line);
}

// The same nodes in two forms: blank-separated for VLMNCOMP, the usual
// comma form for another compiler.
void Nodelist(const std::string& dir, int count) {
  MakeDir(dir);
  MakeDir(dir + "/nodelist");
  Out own(dir + "/NODELIST.BBS");
  Out usual(dir + "/nodelist/NODELIST.000");
  own.Put(std::string(";A benchmark nodelist\r\n"));
  usual.Put(std::string(";A benchmark nodelist\r\n"));
  int lines = 1, zone = 0, net = 0, node = 0;
  auto line = [&](const std::string& keyword, int number, const std::string& name) {
    std::string sysop = "Sysop_" + std::to_string(lines);
    std::string phone = "1-555-" + std::to_string(1000 + lines % 9000);
    own.Put((keyword.empty() ? "" : keyword + " ") + std::to_string(number) + " 0 " + name + " " +
            sysop + " " + phone + " 9600 CM XA\r\n");
    usual.Put(keyword + "," + std::to_string(number) + "," + name + ",Somewhere," + sysop + "," +
              phone + ",9600,CM,XA\r\n");
    ++lines;
  };
  while (lines < count) {
    if (node == 0 && net % 200 == 0) {
      ++zone;
      net = zone;
      line("Zone", zone, "Zone_" + std::to_string(zone));
      continue;
    }
    if (node == 0) {
      line("Host", net, "Net_" + std::to_string(net));
      node = 1;
      continue;
    }
    line(node % 50 == 1 ? "Hub" : "", node, "Node_" + std::to_string(node));
    if (++node > 120) {
      node = 0;
      net += 1;
    }
  }
  own.Put(std::string("\x1A"));
  usual.Put(std::string("\x1A"));
  Out(dir + "/nodelist/cmnodelist.prefs").Put(std::string("NODELIST.000\n"));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: vlm-benchgen KIND COUNT DIR [lower|upper]\n");
    return 2;
  }
  const std::string kind = argv[1];
  const int count = std::atoi(argv[2]);
  const std::string dir = argv[3];
  const bool lower = argc > 4 && std::string(argv[4]) == "lower";
  if (kind == "import") {
    Import(dir, count, lower);
  } else if (kind == "export") {
    Export(dir, count);
  } else if (kind == "link") {
    Link(dir, count);
  } else if (kind == "keyfill") {
    Keyfill(dir, count);
  } else if (kind == "vlmfile") {
    Vlmfile(dir, count, lower);
  } else if (kind == "newin") {
    MakeDir(dir);
    WriteNewin(dir + "/NEWIN.DAT", count, "UTILS");
  } else if (kind == "vlmconv") {
    Vlmconv(dir, count);
  } else if (kind == "nodelist") {
    Nodelist(dir, count);
  } else {
    std::fprintf(stderr, "vlm-benchgen: unknown kind %s\n", kind.c_str());
    return 2;
  }
  if (failures != 0) {
    std::fprintf(stderr, "vlm-benchgen: could not write everything into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
