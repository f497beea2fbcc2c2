// VLMDUMP as a sysop runs it: lines for records written by hand.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/e2e.h"
#include "tests/support/newin_fixture.h"

namespace testsupport {
namespace {

Bytes StoreHeader(size_t recordLength, int32_t allocated, int keys) {
  Bytes b(recordLength, 0);
  PutLE(b, 0, static_cast<uint32_t>(-1), 4);  // no free record
  PutLE(b, 8, static_cast<uint32_t>(allocated), 4);
  PutLE(b, 12, recordLength, 4);
  PutLE(b, 16, static_cast<uint32_t>(keys), 4);
  return b;
}

TEST(Dump, NewinRecordsAndIndexInKeyOrder) {
  TempDir dir;
  Bytes data = StoreHeader(162, 2, 1);
  NewinFields f;
  f.fileName = "B.ZIP";
  f.areaName = "UTILS";
  f.uploader = "Sam";
  f.description = "Say \"hi\"";
  Bytes r1 = NewinRecordBytes(f);
  f.fileName = "A.TXT";
  f.fileState = 0;
  f.description = "";
  f.storeLink = 0;
  Bytes r2 = NewinRecordBytes(f);
  data.insert(data.end(), r1.begin(), r1.end());
  data.insert(data.end(), r2.begin(), r2.end());
  WriteBytes(dir / "NEWIN.DAT", data);

  // One key of length 12: pages of 6 + 62 * 21 = 1308 bytes; the root leaf
  // in row 1 holds A.TXT (record 2) then B.ZIP (record 1).
  Bytes index(2 * 1308, 0);
  PutLE(index, 0, static_cast<uint32_t>(-1), 4);
  PutLE(index, 8, 1, 4);
  PutLE(index, 12, 1308, 4);
  PutLE(index, 16, 1, 4);
  PutLE(index, 22, 2, 4);
  PutLE(index, 1308, 2, 2);
  PutLE(index, 1308 + 6, 2, 4);
  PutCountedString(index, 1308 + 6 + 8, 12, "A.TXT");
  PutLE(index, 1308 + 6 + 21, 1, 4);
  PutCountedString(index, 1308 + 6 + 21 + 8, 12, "B.ZIP");
  WriteBytes(dir / "NEWIN.IX", index);

  RunResult r = RunProgram("VLMDUMP", {"newin.dat", "NEWIN.IX"}, dir.path());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output,
            "newin.dat 0: header firstFree=-1 freeCount=0 allocated=2 recordLength=162 keys=1 "
            "openFlag=0\n"
            "newin.dat 1: link=0 made=1989-10-22_13:34:12 state=3 file=\"B.ZIP\" area=\"UTILS\" "
            "uploader=\"Sam\" description=\"Say \\x22hi\\x22\"\n"
            "newin.dat 2: link=0 made=1989-10-22_13:34:12 state=0 file=\"A.TXT\" area=\"UTILS\" "
            "uploader=\"Sam\" description=\"\"\n"
            "NEWIN.IX key 1: header keyLength=12 entries=2 root=1 pages=1 freePages=0 duplicates=0\n"
            "NEWIN.IX key 1: \"A.TXT\" record=2\n"
            "NEWIN.IX key 1: \"B.ZIP\" record=1\n");
  EXPECT_EQ(r.errors, "");
}

TEST(Dump, SummaryWithTexts) {
  TempDir dir;
  Bytes data = StoreHeader(188, 1, 4);
  Bytes m(188, 0);
  PutLE(m, 4, 1000, 2);
  m[6] = 3;
  PutCountedString(m, 7, 35, "JOHN SMITH");
  PutCountedString(m, 43, 35, "ALL");
  const uint8_t when[6] = {5, 4, 3, 2, 1, 90};
  std::copy(when, when + 6, m.begin() + 79);
  PutCountedString(m, 85, 71, "Hello");
  PutLE(m, 157, 0x0108, 2);
  m[159] = 3;
  PutLE(m, 160, 1, 2);    // orig zone
  PutLE(m, 162, 56, 2);   // orig node
  PutLE(m, 164, 234, 2);  // orig net
  PutLE(m, 182, 1, 4);
  PutLE(m, 186, 12, 2);
  data.insert(data.end(), m.begin(), m.end());
  WriteBytes(dir / "summary.dat", data);
  WriteText(dir / "message.bb#", "xLine one\r\nTwo\r\n");

  RunResult r = RunProgram("VLMDUMP", {"-t", "SUMMARY.DAT"}, dir.path());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output,
            "SUMMARY.DAT 0: header firstFree=-1 freeCount=0 allocated=1 recordLength=188 keys=4 "
            "openFlag=0\n"
            "SUMMARY.DAT 1: link=0 number=1000 area=3 from=\"JOHN SMITH\" to=\"ALL\" "
            "written=1990-01-02_03:04:05 subject=\"Hello\" flags=0x0108 visibility=3 "
            "orig=1:234/56.0 dest=0:0/0.0 cost=0 replyTo=0 nextReply=0 textOffset=1 "
            "textLength=12\n"
            "SUMMARY.DAT 1: | Line one\n"
            "SUMMARY.DAT 1: | Tw\n");
}

TEST(Dump, AreasUsersAndNodelistRecords) {
  TempDir dir;
  // SECTION.BB#: drive 0, number 1, setting3 3, new files 5, name 7,
  // title 20, kind 71, external mark 72; 74 bytes, no header.
  Bytes area(74, 0);
  area[0] = 'D';
  PutLE(area, 1, 2, 2);
  PutLE(area, 3, 7, 2);
  PutLE(area, 5, static_cast<uint16_t>(-1), 2);
  PutCountedString(area, 7, 12, "FIDO");
  PutCountedString(area, 20, 50, "Fido chat");
  area[71] = 'M';
  PutLE(area, 72, 100, 2);
  WriteBytes(dir / "SECTION.BB#", area);

  // user.dat: a 392-byte header, then a user named at 4 with last-read
  // numbers for areas 0 and 99 at 172 + 2k.
  Bytes users = StoreHeader(392, 1, 1);
  Bytes user(392, 0);
  PutCountedString(user, 4, 35, "JOHN SMITH");
  PutLE(user, 172, 12, 2);
  PutLE(user, 172 + 2 * 99, 65535, 2);
  users.insert(users.end(), user.begin(), user.end());
  WriteBytes(dir / "user.dat", users);

  // NODELIST.VLM: node 0, net 2, zone 4, figure 5, name 7 (20), remainder 27
  // (40); NETLIST.VLM: zone 0, net 1, name 3, remainder 23, first 63, count 65.
  Bytes node(67, 0);
  PutLE(node, 0, 56, 2);
  PutLE(node, 2, 234, 2);
  node[4] = 1;
  PutLE(node, 5, static_cast<uint16_t>(-2), 2);
  for (size_t i = 0; i < 20; ++i) node[7 + i] = static_cast<uint8_t>('A' + i);  // full width
  node[27] = 'x';
  WriteBytes(dir / "NODELIST.VLM", node);
  Bytes net(67, 0);
  net[0] = 2;
  PutLE(net, 1, 5030, 2);
  net[3] = 'N';
  PutLE(net, 63, 1, 2);
  PutLE(net, 65, 3, 2);
  WriteBytes(dir / "NETLIST.VLM", net);

  RunResult r = RunProgram("VLMDUMP", {"SECTION.BB#", "user.dat", "NODELIST.VLM", "NETLIST.VLM"},
                           dir.path());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output,
            "SECTION.BB# 0: kind=\"M\" name=\"FIDO\" number=2 drive=\"D\" newFiles=-1 external=100 "
            "setting3=7 title=\"Fido chat\"\n"
            "user.dat 0: header firstFree=-1 freeCount=0 allocated=1 recordLength=392 keys=1 "
            "openFlag=0\n"
            "user.dat 1: link=0 name=\"JOHN SMITH\" lastRead=0:12,99:65535\n"
            "NODELIST.VLM 0: node=56 net=234 zone=1 figure=-2 name=\"ABCDEFGHIJKLMNOPQRST\" "
            "remainder=\"x\"\n"
            "NETLIST.VLM 0: zone=2 net=5030 name=\"N\" remainder=\"\" first=1 count=3\n");
}

TEST(Dump, RefusalsAndUsage) {
  TempDir dir;
  WriteText(dir / "README.TXT", "hello");
  RunResult unknown = RunProgram("VLMDUMP", {"README.TXT", "NEWIN.DAT"}, dir.path());
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_EQ(unknown.output,
            "README.TXT: no known layout for this file name\nNEWIN.DAT: cannot be read\n");

  RunResult usage = RunProgram("VLMDUMP", {}, dir.path());
  EXPECT_EQ(usage.exitCode, 2);
  EXPECT_EQ(usage.output.rfind("VLMDUMP: no file named\nUsage: VLMDUMP [-t] FILE...\n", 0), 0u)
      << usage.output;
}

// Names that are no readable files: each gets its line, the files after it
// are still shown, and the run ends with 1.  A FIFO must not keep VLMDUMP
// waiting for a writer; should it wait all the same, a writer comes after
// a few seconds and the test fails on the output instead of hanging.
TEST(Dump, NamesThatAreNoReadableFiles) {
  struct Case {
    const char* what;
    const char* file;
    void (*make)(const std::string& path);
    const char* line;
  };
  const Case cases[] = {
      {"directory", "NEWIN.DAT",
       [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0755), 0); },
       "NEWIN.DAT: is a directory, not a file"},
      {"FIFO", "summary.dat",
       [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); },
       "summary.dat: is not a regular file"},
      {"unreadable", "user.dat",
       [](const std::string& p) {
         WriteBytes(p, StoreHeader(392, 0, 1));
         ASSERT_EQ(chmod(p.c_str(), 0), 0);
       },
       "user.dat: cannot be read: Permission denied"},
  };
  for (const Case& c : cases) {
    if (std::string(c.what) == "unreadable" && geteuid() == 0) continue;  // root reads it
    TempDir dir;
    c.make(dir / c.file);
    WriteBytes(dir / "LCALR#", {'4', '2'});

    std::atomic<bool> done{false};
    std::thread watchdog([&] {
      for (int i = 0; i < 100 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      while (!done) {
        int fd = open((dir / c.file).c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
    RunResult r = RunProgram("VLMDUMP", {c.file, "LCALR#"}, dir.path());
    done = true;
    watchdog.join();
    EXPECT_EQ(r.exitCode, 1) << c.what;
    EXPECT_EQ(r.output, std::string(c.line) + "\nLCALR# 0: callers=\"42\"\n") << c.what;
  }
}

// The files are read a block at a time and each text on its own: records
// on both sides of a block's edge, texts far into message.bb#, a text
// running past its end and the piece after the last record must all show
// as they would from a file read whole.
TEST(Dump, FilesLongerThanOneReadShowEveryRecordAndText) {
  TempDir dir;
  constexpr int kMessages = 600;  // 113 KB of summary.dat
  Bytes data = StoreHeader(188, kMessages, 4);
  std::string texts = "x";
  std::string expected =
      "summary.dat 0: header firstFree=-1 freeCount=0 allocated=600 recordLength=188 keys=4 "
      "openFlag=0\n";
  for (int n = 1; n <= kMessages; ++n) {
    std::string text = "Message " + std::to_string(n) + "\r\nend";
    size_t offset = texts.size();
    size_t length = text.size();
    if (n == kMessages) {
      offset = texts.size() - 2;  // past the end of message.bb#
    } else {
      texts += text;
    }
    Bytes m(188, 0);
    PutLE(m, 4, static_cast<uint32_t>(n), 2);
    PutLE(m, 182, static_cast<uint32_t>(offset), 4);
    PutLE(m, 186, static_cast<uint32_t>(length), 2);
    data.insert(data.end(), m.begin(), m.end());
    std::string at = "summary.dat " + std::to_string(n) + ":";
    expected += at + " link=0 number=" + std::to_string(n) +
                " area=0 from=\"\" to=\"\" written=1900-00-00_00:00:00 subject=\"\" flags=0x0000 "
                "visibility=0 orig=0:0/0.0 dest=0:0/0.0 cost=0 replyTo=0 nextReply=0 "
                "textOffset=" + std::to_string(offset) + " textLength=" +
                std::to_string(length) + "\n";
    if (n == kMessages) {
      expected += at + " text outside message.bb#\n";
    } else {
      expected += at + " | Message " + std::to_string(n) + "\n" + at + " | end\n";
    }
  }
  data.insert(data.end(), {1, 2, 3, 4, 5});
  expected += "summary.dat: 5 bytes after the last whole record\n";
  WriteBytes(dir / "summary.dat", data);
  WriteText(dir / "message.bb#", texts);

  // LCALR#'s counter as it should never be: 70,000 bytes with a quote mark
  // at the edge of a block.
  std::string callers(70000, '7');
  callers[32767] = '"';
  WriteText(dir / "LCALR#", callers);
  std::string shown = callers.substr(0, 32767) + "\\x22" + callers.substr(32768);

  RunResult r = RunProgram("VLMDUMP", {"-t", "summary.dat", "LCALR#"}, dir.path());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.output == expected + "LCALR# 0: callers=\"" + shown + "\"\n")
      << r.output.substr(0, 2000);
  EXPECT_EQ(r.errors, "");
}

}  // namespace
}  // namespace testsupport
