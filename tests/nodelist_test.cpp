// VLMNCOMP run as the sysop runs it: NODELIST.BBS in a temporary BBS
// directory, NODELIST.VLM and NETLIST.VLM compared byte for byte with
// records laid out here by hand from the file format.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/e2e.h"

namespace {

using testsupport::Bytes;
using testsupport::PutLE;

constexpr size_t kRecord = 67;
constexpr char kSignature[] = "VLMNCOMP Version 6.1";

// A fixed character field: the text, then zero bytes up to the width.
void PutField(Bytes& b, size_t offset, size_t width, const std::string& text) {
  ASSERT_LE(text.size(), width);
  for (size_t i = 0; i < width; ++i) b[offset + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : 0;
}

// NodeRecord: node @0 (2), net @2 (2), zone @4 (1), figure @5 (2),
// name @7 (20), remainder @27 (40).
Bytes Node(int node, int net, int zone, int figure, const std::string& name,
           const std::string& remainder) {
  Bytes b(kRecord, 0xEE);
  PutLE(b, 0, static_cast<uint16_t>(node), 2);
  PutLE(b, 2, static_cast<uint16_t>(net), 2);
  PutLE(b, 4, static_cast<uint8_t>(zone), 1);
  PutLE(b, 5, static_cast<uint16_t>(figure), 2);
  PutField(b, 7, 20, name);
  PutField(b, 27, 40, remainder);
  return b;
}

Bytes SignatureNode() { return Node(0, 0, 0, 0, kSignature, ""); }

// NetRecord: zone @0 (1), net @1 (2), name @3 (20), remainder @23 (40),
// first @63 (2), count @65 (2).
Bytes Net(int zone, int net, const std::string& name, const std::string& remainder, int first,
          int count) {
  Bytes b(kRecord, 0xEE);
  PutLE(b, 0, static_cast<uint8_t>(zone), 1);
  PutLE(b, 1, static_cast<uint16_t>(net), 2);
  PutField(b, 3, 20, name);
  PutField(b, 23, 40, remainder);
  PutLE(b, 63, static_cast<uint16_t>(first), 2);
  PutLE(b, 65, static_cast<uint16_t>(count), 2);
  return b;
}

Bytes SignatureNet(int count) { return Net(0, 0, kSignature, "", 0, count); }

Bytes Join(const std::vector<Bytes>& records) {
  Bytes all;
  for (const Bytes& r : records) all.insert(all.end(), r.begin(), r.end());
  return all;
}

std::string Hex(const Bytes& b) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < b.size(); ++i) {
    if (i % kRecord == 0) s += "\n";
    s += digits[b[i] >> 4];
    s += digits[b[i] & 15];
  }
  return s;
}

struct Compiled {
  testsupport::RunResult run;
  Bytes nodes;
  Bytes nets;
};

Compiled Compile(const testsupport::TempDir& dir, const std::string& nodelist) {
  testsupport::WriteText(dir / "NODELIST.BBS", nodelist);
  Compiled c;
  c.run = testsupport::RunProgram("VLMNCOMP", {}, dir.path());
  EXPECT_EQ(c.run.exitCode, 0) << c.run.output;
  EXPECT_EQ(c.run.errors, "");
  c.nodes = testsupport::ReadBytes(dir / "NODELIST.VLM");
  c.nets = testsupport::ReadBytes(dir / "NETLIST.VLM");
  return c;
}

#define EXPECT_RECORDS(actual, ...) EXPECT_EQ(Hex(actual), Hex(Join({__VA_ARGS__})))

TEST(NodelistCompiler, CompilesZonesRegionsNetsHubsAndOddLines) {
  testsupport::TempDir dir;
  const std::string text =
      ";A Sample nodelist for testing\r\n"
      "Zone 2 10 Europe Zone_Coord 32-3-1 9600 CM XA\r\n"
      "Region 24 0 Germany Region_Coord 49-40-1 9600 CM\r\n"
      "HOST 2400 0 Net2400 Hamburg_Host 49-40-2 2400 XA\r\n"
      "HUB 100 5 Hub100 Hub_Sysop 49-40-3 9600 CM\r\n"
      "1 0 Node_One First_Sysop 49-40-4 2400 XA\r\n"
      "Pvt 7 0 Private Pvt_Sysop -Unpublished- 300\r\n"
      "Down 8 0 Gone Down_Sysop 49-40-5 300\r\n"
      "2 $1F Node_Two Second_Sysop 49-40-6 9600 V32_V42B\r\n"
      "Zone 3 0 Asia Zone_Three 61-2-1 9600 CM\r\n"
      "5 0 Node_Five Fifth_Sysop 61-2-2 9600 CM\r\n"
      "\x1A";
  Compiled c = Compile(dir, text);
  EXPECT_RECORDS(c.nodes,
                 SignatureNode(),
                 // A comment: its first token counts as the number, 0.
                 Node(0, 0, 0, 0, "for", "testing"),
                 Node(0, 2, 2, 10, "Zone Coord", "9600 CM XA"),
                 // Region 24 is no zone: zone 2 stays.
                 Node(0, 24, 2, 0, "Region Coord", "9600 CM"),
                 Node(0, 2400, 2, 0, "Hamburg Host", "2400 XA"),
                 Node(100, 2400, 2, 5, "Hub Sysop", "9600 CM"),
                 Node(1, 2400, 2, 0, "First Sysop", "2400 XA"),
                 // Pvt and Down keep their keyword, read as the number 0.
                 Node(0, 2400, 2, 7, "Private", "-Unpublished- 300"),
                 Node(0, 2400, 2, 8, "Gone", "49-40-5 300"),
                 Node(2, 2400, 2, 31, "Second Sysop", "9600 V32 V42B"),
                 Node(0, 3, 3, 0, "Zone Three", "9600 CM"),
                 Node(5, 3, 3, 0, "Fifth Sysop", "9600 CM"));
  EXPECT_RECORDS(c.nets,
                 SignatureNet(1),
                 Net(0, 0, "for", "testing", 1, 1),
                 Net(2, 2, "Zone Coord", "9600 CM XA", 2, 1),
                 Net(2, 24, "Region Coord", "9600 CM", 3, 1),
                 Net(2, 2400, "Hamburg Host", "2400 XA", 4, 3),
                 Net(2, 2400, "Private", "-Unpublished- 300", 7, 1),
                 Net(2, 2400, "Gone", "49-40-5 300", 8, 2),
                 Net(3, 3, "Zone Three", "9600 CM", 10, 2));
  // The console without a terminal: one line per positioned message, the
  // net display as a whole row (a zone line also sets the region shown).
  EXPECT_EQ(c.run.output,
            "\n"
            "VLMNCOMP   -  A Nodelist Compiler for Velmora  -   Version 6.1 as of 02/10/90.\n"
            "\n"
            "Zone:            Region:              Net: \n"
            "Zone: 2          Region: 2            Net: 2\n"
            "Zone: 2          Region: 24           Net: 24\n"
            "Zone: 2          Region: 24           Net: 2400\n"
            "Zone: 3          Region: 3            Net: 3\n"
            "Creating index file...\n"
            "Process completed. New NODELIST.VLM and NETLIST.VLM created.\n"
            "\n");
}

TEST(NodelistCompiler, EmptyNodelistGivesTheSignatureAndReplacesOldFiles) {
  testsupport::TempDir dir;
  testsupport::WriteBytes(dir / "NODELIST.VLM", Bytes(1000, 0x55));
  testsupport::WriteBytes(dir / "NETLIST.VLM", Bytes(700, 0x55));
  Compiled c = Compile(dir, "");
  EXPECT_RECORDS(c.nodes, SignatureNode());
  EXPECT_RECORDS(c.nets, SignatureNet(1));
}

// One line after the signature record.  `net` and `zone` carry 0 from the
// signature; a line whose node is 0 starts a group of its own.
struct LineCase {
  const char* what;
  std::string line;
  Bytes record;
};

TEST(NodelistCompiler, ReadsEachKindOfLine) {
  const std::string name25 = "ABCDEFGHIJKLMNOPQRSTUVWXY";
  const std::string long50 = "0123456789abcdefghijklmnopqrstuvwxyz_ABCDEFGHIJKLM";
  const LineCase cases[] = {
      {"HU is a hub: 4 characters go, the number is the node",
       "HUB 5 1 x Hub_Name y rest of it", Node(5, 0, 0, 1, "Hub Name", "rest of it")},
      {"H and another letter is a host: 5 characters go",
       "Host 250 2 x Host_Name y rest", Node(0, 250, 0, 2, "Host Name", "rest")},
      {"a mixed-case Hub is a hub as well, its number whole",
       "Hub 1234 0 x Name y r", Node(1234, 0, 0, 0, "Name", "r")},
      {"a host numbered 1 to 9 sets the zone", "HOST 7 0 x Seven y r", Node(0, 7, 7, 0, "Seven", "r")},
      {"a region numbered 1 to 9 sets the zone", "Region 4 0 x Four y r",
       Node(0, 4, 4, 0, "Four", "r")},
      {"zone 10 is out of range", "Zone 10 0 x Ten y r", Node(0, 10, 0, 0, "Ten", "r")},
      {"a keyword of another letter stays: it is the number, 0",
       "Xyz 9 3 a b c d", Node(0, 0, 0, 9, "a", "c d")},
      {"numbers that are not numbers count 0", "12a 3x a Name b r", Node(0, 0, 0, 0, "Name", "r")},
      {"signed, hexadecimal and wide numbers: low 16 bits",
       "-1 70000 a $7FFF b r", Node(-1, 0, 0, 4464, "$7FFF", "r")},
      {"underscores become blanks in name and remainder", "1 0 a __Big_Name__ b x_y_z",
       Node(1, 0, 0, 0, "  Big Name  ", "x y z")},
      {"name cut to 20, remainder to 40", "1 0 a " + name25 + " b " + long50,
       Node(1, 0, 0, 0, name25.substr(0, 20), "0123456789abcdefghijklmnopqrstuvwxyz ABC")},
      {"the last field is never a token", "1 2", Node(1, 0, 0, 0, "", "2")},
      {"two blanks give an empty token", "1  5 a N b r", Node(1, 0, 0, 0, "a", "b r")},
      {"an empty line", "", Node(0, 0, 0, 0, "", "")},
      {"a one-character line is an ordinary line", "H", Node(0, 0, 0, 0, "", "H")},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir;
    Compiled got = Compile(dir, c.line + "\r\n");
    EXPECT_RECORDS(got.nodes, SignatureNode(), c.record);
    // The one line joins the signature's group unless its node is 0.
    Bytes first(c.record.begin(), c.record.begin() + 2);
    if (first == Bytes{0, 0}) {
      // zone @4, net @2, name and remainder @7: taken from the expected record.
      Bytes head(c.record.begin() + 7, c.record.end());
      Bytes net = Net(0, 0, "", "", 1, 1);
      net[0] = c.record[4];
      net[1] = c.record[2];
      net[2] = c.record[3];
      std::copy(head.begin(), head.end(), net.begin() + 3);
      EXPECT_RECORDS(got.nets, SignatureNet(1), net);
    } else {
      EXPECT_RECORDS(got.nets, SignatureNet(2));
    }
  }
}

TEST(NodelistCompiler, CarriesNetAndZoneIntoTheLinesThatFollow) {
  testsupport::TempDir dir;
  Compiled c = Compile(dir,
                       "Zone 2 0 x Z2 y r\r\n"
                       "Host 250 0 x H250 y r\r\n"
                       "1 0 x N1 y r\r\n"
                       "HUB 2 0 x N2 y r\r\n"
                       "3 0 x N3 y r\r\n"
                       "Region 12 0 x R12 y r\r\n"
                       "4 0 x N4 y r\r\n");
  EXPECT_RECORDS(c.nodes, SignatureNode(),
                 Node(0, 2, 2, 0, "Z2", "r"),
                 Node(0, 250, 2, 0, "H250", "r"),
                 Node(1, 250, 2, 0, "N1", "r"),
                 Node(2, 250, 2, 0, "N2", "r"),
                 Node(3, 250, 2, 0, "N3", "r"),
                 Node(0, 12, 2, 0, "R12", "r"),
                 Node(4, 12, 2, 0, "N4", "r"));
  EXPECT_RECORDS(c.nets, SignatureNet(1),
                 Net(2, 2, "Z2", "r", 1, 1),
                 Net(2, 250, "H250", "r", 2, 4),
                 Net(2, 12, "R12", "r", 6, 2));
}

TEST(NodelistCompiler, ReadsTheTextAsDosTextLines) {
  testsupport::TempDir dir;
  // The remainder of line 5 starts at character 171: only 10 of its
  // characters lie within the first 180 of the line.
  const std::string cut = "5 0 a E " + std::string(161, 'y') + " abcdefghijklmnopqrstuvwxyz";
  ASSERT_EQ(cut.find("abc"), 170u);
  Compiled c = Compile(dir,
                       "1 0 a A b lf\n"
                       "2 0 a B b cr\r"
                       "3 0 a C b r3" + std::string(5000, 'x') + "\r\n" +
                       cut + "\r\n"
                       "6 0 a F b x\x1Ay\r\n"
                       "7 0 a G b last\x1A");
  EXPECT_RECORDS(c.nodes, SignatureNode(),
                 Node(1, 0, 0, 0, "A", "lf"),
                 Node(2, 0, 0, 0, "B", "cr"),
                 Node(3, 0, 0, 0, "C", "r3" + std::string(38, 'x')),
                 Node(5, 0, 0, 0, "E", "abcdefghij"),
                 // Ctrl-Z inside the text is a character; at the end it is the mark.
                 Node(6, 0, 0, 0, "F", "x\x1Ay"),
                 Node(7, 0, 0, 0, "G", "last"));
  EXPECT_RECORDS(c.nets, SignatureNet(7));
}

TEST(NodelistCompiler, StopsWhenTheNodelistIsMissing) {
  testsupport::TempDir dir;
  testsupport::RunResult run = testsupport::RunProgram("VLMNCOMP", {}, dir.path());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output,
            "\n"
            "VLMNCOMP   -  A Nodelist Compiler for Velmora  -   Version 6.1 as of 02/10/90.\n"
            "\n"
            "Couldn't find file 'NODELIST.BBS'\n"
            "Program aborted.\n");
  EXPECT_TRUE(testsupport::ListDir(dir.path()).empty());
}

TEST(NodelistCompiler, ReportsAnOutputFileItCannotCreate) {
  struct Case {
    const char* readOnly;
    const char* report;
  };
  const Case cases[] = {
      {"NETLIST.VLM", "Runtime error 5 at create NETLIST.VLM.\n"},
      {"NODELIST.VLM", "Runtime error 5 at create NODELIST.VLM.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.readOnly);
    testsupport::TempDir dir;
    testsupport::WriteText(dir / "NODELIST.BBS", "1 0 a B c d\r\n");
    testsupport::WriteBytes(dir / c.readOnly, Bytes(kRecord, 0x55));
    ASSERT_EQ(chmod((dir / c.readOnly).c_str(), 0444), 0);
    testsupport::RunResult run = testsupport::RunProgram("VLMNCOMP", {}, dir.path());
    EXPECT_EQ(run.exitCode, 5);
    ASSERT_GE(run.output.size(), std::string(c.report).size());
    EXPECT_EQ(run.output.substr(run.output.size() - std::string(c.report).size()), c.report);
    EXPECT_EQ(testsupport::ReadBytes(dir / c.readOnly), Bytes(kRecord, 0x55));
  }
}

// ---------------------------------------------------------------------------
// Real nodelists, turned into NODELIST.BBS form: the leading comma of an
// ordinary line dropped, the other commas made blanks.

std::string ToNodelistBbs(const std::string& distributed) {
  std::string out;
  bool lineStart = true;
  for (char ch : distributed) {
    if (ch == ',') {
      if (!lineStart) out += ' ';
    } else {
      out += ch;
    }
    lineStart = ch == '\n';
  }
  return out;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      size_t end = i > start && text[i - 1] == '\r' ? i - 1 : i;
      lines.push_back(text.substr(start, end - start));
      start = i + 1;
    }
  }
  return lines;  // what follows the last line end is the Ctrl-Z mark
}

bool IsNetLine(const std::string& line) {
  if (line.size() < 2) return false;
  return (line[0] == 'H' && line[1] != 'U' && line[1] != 'u') || line[0] == 'R' || line[0] == 'Z';
}

TEST(NodelistCompiler, CompilesRealNodelists) {
  const std::string dir = std::string(VLM_REALDATA_DIR) + "/nodelist";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no real nodelists in " << dir;
  int compiled = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    SCOPED_TRACE(entry.path().string());
    std::string text = ToNodelistBbs(testsupport::ReadText(entry.path().string()));
    ASSERT_EQ(text.back(), '\x1A');
    std::vector<std::string> lines = SplitLines(text);
    testsupport::TempDir bbs;
    Compiled c = Compile(bbs, text);
    ++compiled;

    ASSERT_EQ(c.nodes.size(), (lines.size() + 1) * kRecord);
    ASSERT_EQ(c.nets.size() % kRecord, 0u);
    auto node = [&](size_t n) { return static_cast<int16_t>(c.nodes[n * kRecord] | c.nodes[n * kRecord + 1] << 8); };
    auto nodeNet = [&](size_t n) { return static_cast<int16_t>(c.nodes[n * kRecord + 2] | c.nodes[n * kRecord + 3] << 8); };
    auto zone = [&](size_t n) { return c.nodes[n * kRecord + 4]; };

    // Groups follow one another from record 0 to the last record; each is
    // a record with node 0 and the non-zero records after it, and copies its
    // first record's zone, net, name and remainder.
    size_t expectedFirst = 0;
    std::vector<bool> startsGroup(lines.size() + 1, false);
    for (size_t g = 0; g < c.nets.size() / kRecord; ++g) {
      const uint8_t* net = &c.nets[g * kRecord];
      size_t first = static_cast<uint16_t>(net[63] | net[64] << 8);
      size_t count = static_cast<uint16_t>(net[65] | net[66] << 8);
      ASSERT_EQ(first, expectedFirst) << "group " << g;
      ASSERT_GE(count, 1u);
      startsGroup[first] = true;
      EXPECT_EQ(node(first), 0);
      for (size_t n = first + 1; n < first + count; ++n) EXPECT_NE(node(n), 0) << "record " << n;
      const uint8_t* head = &c.nodes[first * kRecord];
      EXPECT_EQ(net[0], head[4]);
      EXPECT_EQ(net[1], head[2]);
      EXPECT_EQ(net[2], head[3]);
      EXPECT_TRUE(std::equal(net + 3, net + 63, head + 7)) << "group " << g;
      expectedFirst = first + count;
    }
    EXPECT_EQ(expectedFirst, lines.size() + 1);

    // Every net line starts a group; the zone changes only at a net line,
    // and a Zone line numbered 1 to 9 sets it.
    EXPECT_EQ(zone(0), 0);
    for (size_t i = 0; i < lines.size(); ++i) {
      size_t n = i + 1;
      if (IsNetLine(lines[i])) {
        EXPECT_TRUE(startsGroup[n]) << lines[i];
      } else {
        EXPECT_EQ(zone(n), zone(n - 1)) << lines[i];
      }
      if (lines[i].rfind("Zone ", 0) == 0) {
        int number = std::stoi(lines[i].substr(5));
        EXPECT_EQ(nodeNet(n), static_cast<int16_t>(number)) << lines[i];
        if (number >= 1 && number <= 9) {
          EXPECT_EQ(zone(n), number) << lines[i];
        }
      }
    }
  }
  if (compiled == 0) GTEST_SKIP() << "no real nodelists in " << dir;
}

}  // namespace
