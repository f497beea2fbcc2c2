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
                 // Pvt and Down lose their keyword and stay nodes of net 2400.
                 Node(7, 2400, 2, 0, "Pvt Sysop", "300"),
                 Node(8, 2400, 2, 0, "Down Sysop", "300"),
                 Node(2, 2400, 2, 31, "Second Sysop", "9600 V32 V42B"),
                 Node(0, 3, 3, 0, "Zone Three", "9600 CM"),
                 Node(5, 3, 3, 0, "Fifth Sysop", "9600 CM"));
  EXPECT_RECORDS(c.nets,
                 SignatureNet(1),
                 Net(0, 0, "for", "testing", 1, 1),
                 Net(2, 2, "Zone Coord", "9600 CM XA", 2, 1),
                 Net(2, 24, "Region Coord", "9600 CM", 3, 1),
                 Net(2, 2400, "Hamburg Host", "2400 XA", 4, 6),
                 Net(3, 3, "Zone Three", "9600 CM", 10, 2));
  // The console without a terminal: one line per positioned message, and
  // the net display as a whole row only where the zone changes.
  EXPECT_EQ(c.run.output,
            "\n"
            "VLMNCOMP   -  A Nodelist Compiler for Velmora  -   Version 6.1 as of 02/10/90.\n"
            "\n"
            // the console keeps a redrawn display to the line it shows last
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
      {"Hold is a node line, not a host: its number is the node",
       "Hold 3 2 x Held y r", Node(3, 0, 0, 2, "Held", "r")},
      {"Pvt and Down are node lines too, in any letter case", "pVT 4 0 x P y r",
       Node(4, 0, 0, 0, "P", "r")},
      {"DOWN in capitals", "DOWN 5 0 x D y r", Node(5, 0, 0, 0, "D", "r")},
      {"a word that only begins like Hold is a host", "Holding 5 0 x N y r",
       Node(0, 0, 0, 5, "x", "y r")},
      {"the distributed form: commas, an ordinary line starts with one",
       ",105,0,x,Comma_Name,y,r,s", Node(105, 0, 0, 0, "Comma Name", "r s")},
      {"a status line in the distributed form", "Hold,6,0,x,H,y,r", Node(6, 0, 0, 0, "H", "r")},
      {"a blank before the first comma: the commas are characters", "7 0 x N,a y r,s",
       Node(7, 0, 0, 0, "N,a", "r,s")},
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
  // The same line in the distributed form is one character longer; it keeps
  // as much of its remainder.
  const std::string cutWithCommas = ",5,0,a,F," + std::string(161, 'y') + ",abcdefghijklmnopqrstuvwxyz";
  Compiled c = Compile(dir,
                       "1 0 a A b lf\n"
                       "2 0 a B b cr\r"
                       "3 0 a C b r3" + std::string(5000, 'x') + "\r\n" +
                       cut + "\r\n" +
                       cutWithCommas + "\r\n"
                       "6 0 a F b x\x1Ay\r\n"
                       "7 0 a G b last\x1A");
  EXPECT_RECORDS(c.nodes, SignatureNode(),
                 Node(1, 0, 0, 0, "A", "lf"),
                 Node(2, 0, 0, 0, "B", "cr"),
                 Node(3, 0, 0, 0, "C", "r3" + std::string(38, 'x')),
                 Node(5, 0, 0, 0, "E", "abcdefghij"),
                 Node(5, 0, 0, 0, "F", "abcdefghij"),
                 // Ctrl-Z inside the text is a character; at the end it is the mark.
                 Node(6, 0, 0, 0, "F", "x\x1Ay"),
                 Node(7, 0, 0, 0, "G", "last"));
  EXPECT_RECORDS(c.nets, SignatureNet(8));
}

TEST(NodelistCompiler, StopsWhenTheNodelistIsMissing) {
  struct Case {
    std::vector<std::string> arguments;
    const char* name;
  };
  const Case cases[] = {
      {{}, "NODELIST.BBS"},
      {{"NODELIST.345"}, "NODELIST.345"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    // A list under the other name is not taken instead.
    testsupport::WriteText(dir / (c.arguments.empty() ? "NODELIST.345" : "NODELIST.BBS"),
                           "1 0 a B c d\r\n");
    std::vector<std::string> before = testsupport::ListDir(dir.path());
    testsupport::RunResult run = testsupport::RunProgram("VLMNCOMP", c.arguments, dir.path());
    // Nothing was compiled: a script must not read success.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output,
              "\n"
              "VLMNCOMP   -  A Nodelist Compiler for Velmora  -   Version 6.1 as of 02/10/90.\n"
              "\n"
              "Couldn't find file '" + std::string(c.name) + "'\n"
              "Program aborted.\n");
    // A job that throws standard output away still hears of it.
    EXPECT_EQ(run.errors, "Couldn't find file '" + std::string(c.name) + "'\nProgram aborted.\n");
    EXPECT_EQ(testsupport::ListDir(dir.path()), before);
  }
}

TEST(NodelistCompiler, CompilesTheNodelistNamedOnTheCommandLine) {
  testsupport::TempDir dir;
  testsupport::WriteText(dir / "NODELIST.BBS", "1 0 x Old y r\r\n");
  testsupport::WriteText(dir / "nodelist.345", ",2,0,x,New,y,r\r\n\x1A");
  testsupport::RunResult run = testsupport::RunProgram("VLMNCOMP", {"NODELIST.345"}, dir.path());
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_RECORDS(testsupport::ReadBytes(dir / "NODELIST.VLM"), SignatureNode(),
                 Node(2, 0, 0, 0, "New", "r"));
  EXPECT_RECORDS(testsupport::ReadBytes(dir / "NETLIST.VLM"), SignatureNet(2));
}

// --help, -h and /? show the usage, --version the version; neither reads or
// makes a file.  An unknown option or a second name is named, then the
// usage follows.
TEST(NodelistCompiler, AnswersHelpAndVersionAndRefusesWhatItDoesNotKnow) {
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    const char* firstLine;
  };
  const Case cases[] = {
      {{"--help"}, 0, "Usage: VLMNCOMP [NODELIST]"},
      {{"-h"}, 0, "Usage: VLMNCOMP [NODELIST]"},
      {{"/?"}, 0, "Usage: VLMNCOMP [NODELIST]"},
      {{"--version"}, 0, "VLMNCOMP (Velmora 6.x maintenance suite) " VLM_VERSION},
      {{"-x"}, 2, "VLMNCOMP: unknown option '-x'"},
      {{"--quiet", "NODELIST.BBS"}, 2, "VLMNCOMP: unknown option '--quiet'"},
      {{"NODELIST.BBS", "NODELIST.345"}, 2,
       "VLMNCOMP: one nodelist at a time ('NODELIST.BBS' and 'NODELIST.345')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstLine);
    testsupport::TempDir dir;
    testsupport::WriteText(dir / "NODELIST.BBS", "1 0 a B c d\r\n");
    testsupport::WriteText(dir / "NODELIST.345", "1 0 a B c d\r\n");
    testsupport::RunResult run = testsupport::RunProgram("VLMNCOMP", c.arguments, dir.path());
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.output.substr(0, run.output.find('\n')), c.firstLine);
    if (c.exitCode != 0) {
      EXPECT_NE(run.output.find("\nUsage: VLMNCOMP [NODELIST]\n"), std::string::npos) << run.output;
      EXPECT_EQ(run.errors, std::string(c.firstLine) + "\n");
    } else {
      EXPECT_EQ(run.errors, "");
    }
    EXPECT_EQ(testsupport::ListDir(dir.path()), (std::vector<std::string>{"NODELIST.345", "NODELIST.BBS"}));
  }
}

TEST(NodelistCompiler, RefusesToReadAFileItWouldWrite) {
  testsupport::TempDir dir;
  Compile(dir, "1 0 a B c d\r\n");
  const Bytes nodes = testsupport::ReadBytes(dir / "NODELIST.VLM");
  const Bytes nets = testsupport::ReadBytes(dir / "NETLIST.VLM");
  for (const char* name : {"nodelist.vlm", "./NETLIST.VLM"}) {
    SCOPED_TRACE(name);
    testsupport::RunResult run = testsupport::RunProgram("VLMNCOMP", {name}, dir.path());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.output.substr(0, run.output.find('\n')),
              "VLMNCOMP: '" + std::string(name) + "' is a compiled file VLMNCOMP writes, not a nodelist");
    EXPECT_EQ(testsupport::ReadBytes(dir / "NODELIST.VLM"), nodes);
    EXPECT_EQ(testsupport::ReadBytes(dir / "NETLIST.VLM"), nets);
  }
}

TEST(NodelistCompiler, ReportsAnOutputFileItCannotCreate) {
  struct Case {
    const char* readOnly;
    const char* report;
  };
  const Case cases[] = {
      {"NETLIST.VLM", "Runtime error 5 at create NETLIST.VLM.\nNETLIST.VLM cannot be made: its directory is read-only or not yours, a read-only file or a "
       "directory holds the name, or the disk is full; check permissions, owner and free space.\n"},
      {"NODELIST.VLM", "Runtime error 5 at create NODELIST.VLM.\nNODELIST.VLM cannot be made: its directory is read-only or not yours, a read-only file or a "
       "directory holds the name, or the disk is full; check permissions, owner and free space.\n"},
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
// The weekly list as the network distributes it: commas between the fields,
// ordinary lines starting with a comma.

// One small list in both forms, each written out by hand.
const char kDistributed[] =
    ";A Weekly list, day 123\r\n"
    "Zone,2,Europe,Brussels,Zone_Coord,32-1,9600,CM\r\n"
    "Region,24,Germany,Hamburg,Region_Coord,49-1,9600\r\n"
    "Host,2400,Net2400,Hamburg,Host_Sysop,49-2,2400,XA\r\n"
    ",1,Node_One,Hamburg,First_Sysop,49-3,2400,XA\r\n"
    "Hold,2,Held,Kiel,Held_Sysop,-Unpublished-,300\r\n"
    "Hub,100,Hub100,Bremen,Hub_Sysop,49-4,9600,CM\r\n"
    "Pvt,3,Private,Lubeck,Pvt_Sysop,-Unpublished-,300\r\n"
    "Down,4,Gone,Celle,Down_Sysop,49-5,300\r\n"
    ",5,Five,Ulm,Fifth_Sysop,49-6,9600,V32\r\n"
    "\x1A";
const char kBlank[] =
    ";A Weekly list, day 123\r\n"
    "Zone 2 Europe Brussels Zone_Coord 32-1 9600 CM\r\n"
    "Region 24 Germany Hamburg Region_Coord 49-1 9600\r\n"
    "Host 2400 Net2400 Hamburg Host_Sysop 49-2 2400 XA\r\n"
    "1 Node_One Hamburg First_Sysop 49-3 2400 XA\r\n"
    "Hold 2 Held Kiel Held_Sysop -Unpublished- 300\r\n"
    "Hub 100 Hub100 Bremen Hub_Sysop 49-4 9600 CM\r\n"
    "Pvt 3 Private Lubeck Pvt_Sysop -Unpublished- 300\r\n"
    "Down 4 Gone Celle Down_Sysop 49-5 300\r\n"
    "5 Five Ulm Fifth_Sysop 49-6 9600 V32\r\n"
    "\x1A";

TEST(NodelistCompiler, ReadsTheDistributedFormAsTheBlankForm) {
  // The comment keeps its comma: a blank comes first, so it is a blank-form
  // line.  The second field of a published line is the system's name, no
  // number: figure 0.
  const Bytes nodes = Join({SignatureNode(),
                            Node(0, 0, 0, 0, "day", "123"),
                            Node(0, 2, 2, 0, "Zone Coord", "9600 CM"),
                            Node(0, 24, 2, 0, "Region Coord", "9600"),
                            Node(0, 2400, 2, 0, "Host Sysop", "2400 XA"),
                            Node(1, 2400, 2, 0, "First Sysop", "2400 XA"),
                            Node(2, 2400, 2, 0, "Held Sysop", "300"),
                            Node(100, 2400, 2, 0, "Hub Sysop", "9600 CM"),
                            Node(3, 2400, 2, 0, "Pvt Sysop", "300"),
                            Node(4, 2400, 2, 0, "Down Sysop", "300"),
                            Node(5, 2400, 2, 0, "Fifth Sysop", "9600 V32")});
  const Bytes nets = Join({SignatureNet(1),
                           Net(0, 0, "day", "123", 1, 1),
                           Net(2, 2, "Zone Coord", "9600 CM", 2, 1),
                           Net(2, 24, "Region Coord", "9600", 3, 1),
                           Net(2, 2400, "Host Sysop", "2400 XA", 4, 7)});
  struct Case {
    const char* form;
    const char* file;
    const char* text;
  };
  const Case cases[] = {
      {"distributed, named", "NODELIST.123", kDistributed},
      {"distributed as NODELIST.BBS", "NODELIST.BBS", kDistributed},
      {"blank", "NODELIST.BBS", kBlank},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    testsupport::TempDir dir;
    testsupport::WriteText(dir / c.file, c.text);
    std::vector<std::string> arguments;
    if (std::string(c.file) != "NODELIST.BBS") arguments.push_back(c.file);
    testsupport::RunResult run = testsupport::RunProgram("VLMNCOMP", arguments, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Hex(testsupport::ReadBytes(dir / "NODELIST.VLM")), Hex(nodes));
    EXPECT_EQ(Hex(testsupport::ReadBytes(dir / "NETLIST.VLM")), Hex(nets));
  }
}

// ---------------------------------------------------------------------------
// Past record 32,767: NETLIST.VLM's `first` is a signed 16-bit record number.

std::string NodeLines(int count, int firstNumber) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += std::to_string(firstNumber + i % 30000) + " 0 x S y r\r\n";
  }
  return text;
}

TEST(NodelistCompiler, ListsOnlyTheNetsNetlistCanReachAndSaysSo) {
  struct Case {
    const char* what;
    std::string text;
    int64_t lines;
    std::vector<Bytes> nets;  // NETLIST.VLM as it must be
    const char* report;       // the line that says what is missing
    Bytes last;               // the last record of NODELIST.VLM
  };
  // Record 1 is the zone line, records 2 to 32766 its nodes: the host at
  // record 32767 is the last group NETLIST.VLM can hold.
  const std::string boundary = "Zone 1 0 x Z y r\r\n" + NodeLines(32765, 1) +
                               "Host 100 0 x H100 y r\r\n"   // record 32767
                               "Host 200 0 x H200 y r\r\n"   // record 32768
                               "Host 300 0 x H300 y r\r\n" + NodeLines(2, 1);
  const std::string oneBigNet = "Zone 1 0 x Z y r\r\n" + NodeLines(32767, 1);
  const Case cases[] = {
      {"groups that start after record 32767", boundary, 32771,
       {SignatureNet(1), Net(1, 1, "Z", "r", 1, 32766), Net(1, 100, "H100", "r", 32767, 1)},
       "2 nets left out of NETLIST.VLM: they start after record 32767, beyond the 16-bit record "
       "numbers it holds.",
       Node(2, 300, 1, 0, "S", "r")},
      {"a group of more records than its count can say", oneBigNet, 32768,
       {SignatureNet(1), Net(1, 1, "Z", "r", 1, 32767)},
       "1 net of more than 32767 records listed as 32767 records long: its 16-bit count can say "
       "no more.",
       Node(2767, 1, 1, 0, "S", "r")},  // node numbers run 1 to 30000, then again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir;
    testsupport::WriteText(dir / "NODELIST.BBS", c.text);
    testsupport::RunResult run = testsupport::RunProgram("VLMNCOMP", {}, dir.path());
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.output.find(std::string("\n") + c.report + "\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Process completed"), std::string::npos);
    EXPECT_NE(run.errors.find(std::string(c.report) + "\n"), std::string::npos) << run.errors;
    // NODELIST.VLM whole: every line, the last one included.
    Bytes nodes = testsupport::ReadBytes(dir / "NODELIST.VLM");
    ASSERT_EQ(nodes.size(), static_cast<size_t>(c.lines + 1) * kRecord);
    Bytes last(nodes.end() - kRecord, nodes.end());
    EXPECT_EQ(Hex(last), Hex(c.last));
    EXPECT_EQ(Hex(testsupport::ReadBytes(dir / "NETLIST.VLM")), Hex(Join(c.nets)));
  }
}

// ---------------------------------------------------------------------------
// VLMNODE: addresses looked up in the compiled files.

// A small compiled nodelist, written through VLMNCOMP from a text whose
// records are known from the tests above.
void CompileSample(const testsupport::TempDir& dir) {
  testsupport::WriteText(dir / "NODELIST.BBS",
                         "Zone 2 0 x Zone_Coord y 9600 CM\r\n"
                         "Host 2400 0 x Host_Sysop y 2400 XA\r\n"
                         "1 0 x First_Sysop y 2400\r\n"
                         "Hold 2 0 x Held_Sysop y 300\r\n"
                         "Pvt 3 0 x Pvt_Sysop y 300\r\n"
                         "Host 2401 0 x Other_Host y 9600\r\n"
                         "1 0 x Other_One y 300\r\n");
  testsupport::RunResult run = testsupport::RunProgram("VLMNCOMP", {}, dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.output;
}

TEST(NodeLookup, FindsAddressesAndNetsAndSaysWhatItDoesNotFind) {
  testsupport::TempDir dir;
  CompileSample(dir);
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    std::string output;
  };
  const Case cases[] = {
      {{"2:2400/1"}, 0, "2:2400/1\tFirst Sysop\t2400\n"},
      {{"2:2400/0", "2:2400/2", "2:2400/3"}, 0,
       "2:2400/0\tHost Sysop\t2400 XA\n2:2400/2\tHeld Sysop\t300\n2:2400/3\tPvt Sysop\t300\n"},
      {{"2:2401/1"}, 0, "2:2401/1\tOther One\t300\n"},  // the same node number, another net
      {{"2:2/0"}, 0, "2:2/0\tZone Coord\t9600 CM\n"},
      {{"2:2400/4", "2:2400/1"}, 1, "2:2400/4\tnot found\n2:2400/1\tFirst Sysop\t2400\n"},
      {{"1:2400/1"}, 1, "1:2400/1\tnot found\n"},      // zone 1 has no net 2400
      {{"2:2402/1"}, 1, "2:2402/1\tnot found\n"},
      {{"2:2/1"}, 1, "2:2/1\tnot found\n"},            // net 2 ends at net 2400
      {{"2:2400/70000"}, 1, "2:2400/70000\tnot found\n"},
      {{"300:2400/1"}, 1, "300:2400/1\tnot found\n"},
      {{"-n", "2:2400"}, 0,
       "2:2400/0\tHost Sysop\t2400 XA\n2:2400/1\tFirst Sysop\t2400\n"
       "2:2400/2\tHeld Sysop\t300\n2:2400/3\tPvt Sysop\t300\n"},
      {{"-n", "2:2401", "2:2400/2"}, 0,
       "2:2401/0\tOther Host\t9600\n2:2401/1\tOther One\t300\n2:2400/2\tHeld Sysop\t300\n"},
      {{"-n", "2:9999"}, 1, "2:9999\tnot found\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    testsupport::RunResult run = testsupport::RunProgram("VLMNODE", c.arguments, dir.path());
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.output, c.output);
  }
}

TEST(NodeLookup, ShowsTheStoredTextsAsUtf8) {
  testsupport::TempDir dir;
  // "M\x81ller" is Müller in code page 437.
  testsupport::WriteText(dir / "NODELIST.BBS", "Zone 2 0 x Z y r\r\n7 0 x M\x81ller y K\x94ln\r\n");
  ASSERT_EQ(testsupport::RunProgram("VLMNCOMP", {}, dir.path()).exitCode, 0);
  testsupport::RunResult run = testsupport::RunProgram("VLMNODE", {"2:2/7"}, dir.path());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "2:2/7\tM\xC3\xBCller\tK\xC3\xB6ln\n");
}

// Without usable compiled files VLMNODE says what is wrong in one line and
// exits 2; it never reads outside the files.
TEST(NodeLookup, RefusesMissingOrDamagedFiles) {
  struct Case {
    const char* what;
    void (*damage)(const testsupport::TempDir& dir);
    const char* line;
  };
  const Case cases[] = {
      {"no NODELIST.VLM", [](const testsupport::TempDir& d) { std::filesystem::remove(d / "NODELIST.VLM"); },
       "VLMNODE: NODELIST.VLM not found; compile the nodelist with VLMNCOMP first.\n"},
      {"no NETLIST.VLM", [](const testsupport::TempDir& d) { std::filesystem::remove(d / "NETLIST.VLM"); },
       "VLMNODE: NETLIST.VLM not found; compile the nodelist with VLMNCOMP first.\n"},
      {"NODELIST.VLM cut inside a record",
       [](const testsupport::TempDir& d) { std::filesystem::resize_file(d / "NODELIST.VLM", 5 * kRecord + 10); },
       "VLMNODE: NODELIST.VLM is damaged: 345 bytes is not a whole number of 67-byte records; "
       "compile the nodelist again with VLMNCOMP.\n"},
      {"NODELIST.VLM without its signature",
       [](const testsupport::TempDir& d) {
         Bytes b = testsupport::ReadBytes(d / "NODELIST.VLM");
         b[7] = 'X';
         testsupport::WriteBytes(d / "NODELIST.VLM", b);
       },
       "VLMNODE: NODELIST.VLM is not a compiled nodelist: its record 0 lacks the VLMNCOMP "
       "signature; compile the nodelist again with VLMNCOMP.\n"},
      {"an empty NETLIST.VLM", [](const testsupport::TempDir& d) { testsupport::WriteBytes(d / "NETLIST.VLM", {}); },
       "VLMNODE: NETLIST.VLM is empty; compile the nodelist again with VLMNCOMP.\n"},
      {"NODELIST.VLM shorter than the group NETLIST.VLM points at",
       [](const testsupport::TempDir& d) { std::filesystem::resize_file(d / "NODELIST.VLM", 4 * kRecord); },
       "VLMNODE: NETLIST.VLM does not fit NODELIST.VLM: its record 2 points at records 2 to 5 "
       "of 4; compile the nodelist again with VLMNCOMP.\n"},
      {"a group whose first record is not its net line",
       [](const testsupport::TempDir& d) {
         // Net 2400's NetRecord (record 2) made to start one record later.
         Bytes b = testsupport::ReadBytes(d / "NETLIST.VLM");
         PutLE(b, 2 * kRecord + 63, 3, 2);
         PutLE(b, 2 * kRecord + 65, 3, 2);
         testsupport::WriteBytes(d / "NETLIST.VLM", b);
       },
       "VLMNODE: NETLIST.VLM does not match NODELIST.VLM: record 3 is not the net line of "
       "2:2400; compile the nodelist again with VLMNCOMP.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir;
    CompileSample(dir);
    c.damage(dir);
    testsupport::RunResult run = testsupport::RunProgram("VLMNODE", {"2:2400/1"}, dir.path());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.output, c.line);
    EXPECT_EQ(run.errors, c.line);
  }
}

TEST(NodeLookup, AnswersHelpAndVersionAndRefusesABadCommandLine) {
  testsupport::TempDir dir;
  CompileSample(dir);
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    const char* firstLine;
  };
  const Case cases[] = {
      {{"--help"}, 0, "Usage: VLMNODE ADDRESS..."},
      {{"-h"}, 0, "Usage: VLMNODE ADDRESS..."},
      {{"/?"}, 0, "Usage: VLMNODE ADDRESS..."},
      {{"--version"}, 0, "VLMNODE (Velmora 6.x maintenance suite) " VLM_VERSION},
      {{}, 2, "VLMNODE: no address given"},
      {{"-x", "2:2400/1"}, 2, "VLMNODE: unknown option '-x'"},
      {{"2:2400"}, 2, "VLMNODE: '2:2400' is not an address of the form zone:net/node"},
      {{"-n"}, 2, "VLMNODE: -n needs a net, as zone:net"},
      {{"-n", "2:2400/1"}, 2, "VLMNODE: '2:2400/1' is not a net of the form zone:net"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstLine);
    testsupport::RunResult run = testsupport::RunProgram("VLMNODE", c.arguments, dir.path());
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.output.substr(0, run.output.find('\n')), c.firstLine);
    if (c.exitCode != 0) {
      EXPECT_NE(run.output.find("\nUsage: VLMNODE ADDRESS...\n"), std::string::npos) << run.output;
      EXPECT_EQ(run.errors, std::string(c.firstLine) + "\n");
    } else {
      EXPECT_EQ(run.errors, "");
    }
  }
  // Nothing was looked up, so nothing could be changed either.
  EXPECT_EQ(testsupport::ListDir(dir.path()),
            (std::vector<std::string>{"NETLIST.VLM", "NODELIST.BBS", "NODELIST.VLM"}));
}

// ---------------------------------------------------------------------------
// Real nodelists, read in place.  The test reads each list by itself, field
// by field as published (keyword, number, system, place, sysop, phone, speed,
// flags), and asks VLMNODE for every address it finds.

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

std::vector<std::string> SplitFields(const std::string& line, char separator) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t at = line.find(separator, start);
    fields.push_back(line.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return fields;
    start = at + 1;
  }
}

// The blank form as a sysop makes it from the distributed list, line by
// line: a line whose first comma comes before its first blank loses a
// leading comma and has its other commas made blanks.  Comment lines that
// are prose (";A ... Friday, May 2, 2014") stay as they are.
std::string ToBlankForm(const std::string& distributed) {
  std::string out;
  size_t start = 0;
  while (start < distributed.size()) {
    size_t end = distributed.find('\n', start);
    end = end == std::string::npos ? distributed.size() : end + 1;
    std::string line = distributed.substr(start, end - start);
    size_t comma = line.find(',');
    size_t blank = line.find(' ');
    if (comma != std::string::npos && (blank == std::string::npos || comma < blank)) {
      if (comma == 0) line.erase(0, 1);
      for (char& ch : line) {
        if (ch == ',') ch = ' ';
      }
    }
    out += line;
    start = end;
  }
  return out;
}

std::string Blanks(std::string text) {
  for (char& ch : text) {
    if (ch == '_') ch = ' ';
  }
  return text;
}

// One line of a published list that names a system.
struct ListedSystem {
  bool netLine = false;
  long zone = 0, net = 0, node = 0;
  std::string name;       // the fourth field after the keyword, cut to 20
  std::string remainder;  // the fields after the fifth, blank-separated, cut to 40
};

std::string AddressOf(const ListedSystem& s) {
  return std::to_string(s.zone) + ":" + std::to_string(s.net) + "/" + std::to_string(s.node);
}

TEST(NodelistCompiler, EveryNodeOfARealNodelistIsFoundAtItsAddress) {
  const std::string dir = std::string(VLM_REALDATA_DIR) + "/nodelist";
  struct RealList {
    const char* file;
    size_t systems;  // lines naming a system (zone, region, host or node)
    size_t fitting;  // of them, those whose address the compiled files can hold
  };
  // tqwNet is zone 1337: the one-byte zone field knows zones only as the
  // numbers 1 to 9, so none of its addresses can be looked up.
  const RealList lists[] = {
      {"NODELIST.122", 2687, 2687},
      {"tqwnet.233", 167, 0},
  };
  int checked = 0;
  for (const RealList& list : lists) {
    SCOPED_TRACE(list.file);
    const std::string path = dir + "/" + list.file;
    if (!std::filesystem::exists(path)) continue;
    const std::string distributed = testsupport::ReadText(path);
    const std::string blank = ToBlankForm(distributed);
    ++checked;

    // Both forms compile to the same files; the distributed one is named.
    testsupport::TempDir named, bbs;
    testsupport::WriteText(named / list.file, distributed);
    testsupport::RunResult run = testsupport::RunProgram("VLMNCOMP", {list.file}, named.path());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    Compiled c = Compile(bbs, blank);
    EXPECT_EQ(testsupport::ReadBytes(named / "NODELIST.VLM"), c.nodes);
    EXPECT_EQ(testsupport::ReadBytes(named / "NETLIST.VLM"), c.nets);

    // The list read here: the zone from Zone lines, the net from net lines.
    std::vector<std::string> lines = SplitLines(distributed);
    ASSERT_EQ(c.nodes.size(), (lines.size() + 1) * kRecord);
    std::vector<ListedSystem> systems;
    std::vector<size_t> recordOf;  // NODELIST.VLM record of each system
    long zone = 0, net = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      if (line.empty() || line[0] == ';') continue;
      std::vector<std::string> f = SplitFields(line, ',');
      ASSERT_GE(f.size(), 7u) << line;
      ASSERT_LE(line.size(), 180u) << "the reading here assumes no line is cut: " << line;
      ListedSystem s;
      long number = std::stol(f[1]);
      if (f[0] == "Zone") {
        zone = net = number;
        s.netLine = true;
      } else if (f[0] == "Region" || f[0] == "Host") {
        net = number;
        s.netLine = true;
      } else {
        ASSERT_TRUE(f[0] == "" || f[0] == "Hub" || f[0] == "Pvt" || f[0] == "Hold" || f[0] == "Down")
            << line;
      }
      s.zone = zone;
      s.net = net;
      s.node = s.netLine ? 0 : number;
      s.name = Blanks(f[4]).substr(0, 20);
      std::string rest;
      for (size_t k = 6; k < f.size(); ++k) rest += (k > 6 ? " " : "") + f[k];
      s.remainder = Blanks(rest).substr(0, 40);
      systems.push_back(s);
      recordOf.push_back(i + 1);
    }
    EXPECT_EQ(systems.size(), list.systems);

    // Every net line, and nothing else, starts a group in NETLIST.VLM.
    std::vector<bool> startsGroup(lines.size() + 1, false);
    for (size_t g = 0; g < c.nets.size() / kRecord; ++g) {
      const uint8_t* r = &c.nets[g * kRecord];
      startsGroup[static_cast<uint16_t>(r[63] | r[64] << 8)] = true;
    }
    for (size_t k = 0; k < systems.size(); ++k) {
      EXPECT_EQ(startsGroup[recordOf[k]], systems[k].netLine) << lines[recordOf[k] - 1];
    }

    // Every fitting address, looked up in one run, gives the line's name and
    // the rest of its line.
    std::vector<std::string> addresses, nets;
    std::string expectedNodes;
    std::vector<std::string> expectedListing;
    for (const ListedSystem& s : systems) {
      if (s.zone < 1 || s.zone > 9) continue;
      const std::string line = AddressOf(s) + "\t" + s.name + "\t" + s.remainder;
      addresses.push_back(AddressOf(s));
      expectedNodes += line + "\n";
      expectedListing.push_back(line);
      if (s.netLine) {
        nets.push_back("-n");
        nets.push_back(std::to_string(s.zone) + ":" + std::to_string(s.net));
      }
    }
    EXPECT_EQ(addresses.size(), list.fitting);
    if (!addresses.empty()) {
      testsupport::RunResult found = testsupport::RunProgram("VLMNODE", addresses, bbs.path());
      EXPECT_EQ(found.exitCode, 0);
      EXPECT_EQ(found.output, expectedNodes);

      // -n of every net lists its lines in order.  A comment line is a
      // record of node 0 in the net it lies in; those are the only other
      // lines the listing may hold.
      size_t commentsInNets = 0;
      long shownZone = 0;
      bool inNet = false;
      for (const std::string& line : lines) {
        if (line.empty() || line[0] == ';') {
          if (inNet && shownZone >= 1 && shownZone <= 9) ++commentsInNets;
          continue;
        }
        std::vector<std::string> f = SplitFields(line, ',');
        if (f[0] == "Zone") shownZone = std::stol(f[1]);
        if (f[0] == "Zone" || f[0] == "Region" || f[0] == "Host") inNet = true;
      }
      testsupport::RunResult listed = testsupport::RunProgram("VLMNODE", nets, bbs.path());
      EXPECT_EQ(listed.exitCode, 0);
      std::vector<std::string> got = SplitLines(listed.output);
      size_t next = 0, comments = 0;
      for (const std::string& line : got) {
        if (next < expectedListing.size() && line == expectedListing[next]) {
          ++next;
        } else if (next > 0 &&
                   line.rfind(expectedListing[next - 1].substr(
                                  0, expectedListing[next - 1].find('/')) + "/0\t", 0) == 0) {
          ++comments;  // a comment record of the net just listed
        } else {
          ADD_FAILURE() << "unexpected line " << line;
          break;
        }
      }
      EXPECT_EQ(next, expectedListing.size());
      EXPECT_EQ(comments, commentsInNets);
    }
    if (addresses.size() < systems.size()) {
      // An address the files cannot hold is not found, never found wrong.
      const ListedSystem& s = systems.back();
      testsupport::RunResult missing = testsupport::RunProgram("VLMNODE", {AddressOf(s)}, bbs.path());
      EXPECT_EQ(missing.exitCode, 1);
      EXPECT_EQ(missing.output, AddressOf(s) + "\tnot found\n");
    }
  }
  if (checked == 0) GTEST_SKIP() << "no real nodelists in " << dir;
}

}  // namespace
