// Round trips of the BBS's record layouts: every field is set on a record
// whose bytes all carry a filler pattern, and the whole record must then
// differ from the pattern exactly in that field's bytes, which are written
// out here by hand from the layout.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bbsdata/config_record.h"
#include "bbsdata/summary_record.h"
#include "bbsdata/user_record.h"

namespace bbs {
namespace {

// Byte i holds 0xC0 + i * 7 modulo 256; since 7 is odd, no value repeats within 256 consecutive
// bytes, so a field written at a wrong offset almost always changes a byte the expected image does
// not. For example, byte 0 is 0xC0, byte 1 is 0xC7 and byte 10 wraps to 0x06.
template <size_t N>
std::array<uint8_t, N> Filler() {
  std::array<uint8_t, N> b{};
  for (size_t i = 0; i < N; ++i) b[i] = static_cast<uint8_t>(0xC0 + i * 7);
  return b;
}

// One field's check: the bytes the field must hold after set, starting at offset, plus a predicate
// that the getter returns what set stored.
template <typename Record>
struct FieldCase {
  const char* name;
  size_t offset;
  std::vector<uint8_t> expected;            // the field's bytes after set
  std::function<void(Record&)> set;
  std::function<bool(const Record&)> readsBack;
};

// Each case starts from a freshly filled record, so no case sees another's writes. The record is
// compared whole against the filler with only the expected bytes overlaid, so a setter fails here
// if it spills past its field, writes at the wrong place, or clears a text field's tail beyond the
// new length.
template <typename Record, size_t N>
void CheckFields(const std::vector<FieldCase<Record>>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Record r;
    r.bytes = Filler<N>();
    c.set(r);
    std::array<uint8_t, N> want = Filler<N>();
    // Keeps the overlay below inside the array; as an ASSERT it returns from CheckFields and so
    // also skips the remaining cases.
    ASSERT_LE(c.offset + c.expected.size(), N);
    for (size_t i = 0; i < c.expected.size(); ++i) want[c.offset + i] = c.expected[i];
    EXPECT_EQ(r.bytes, want);
    EXPECT_TRUE(c.readsBack(r));
  }
}

// The image of a counted string is a length byte, then the characters; CheckFields expects the
// rest of the field to stay filler.
std::vector<uint8_t> Counted(const std::string& text) {
  std::vector<uint8_t> b(1 + text.size());
  b[0] = static_cast<uint8_t>(text.size());
  std::copy(text.begin(), text.end(), b.begin() + 1);
  return b;
}

using CC = FieldCase<ConfigRecord>;

// Settings are 16-bit words at offset 2 × index, low byte first. Setting 25 therefore sits at 50,
// and -32743 is 0x8019, stored as 19 80. minFreeSpace, node and net are the same words as settings
// 2, 26 and 27, which their read-back predicates confirm. 10000 is 0x2710, stored as 10 27.
TEST(ConfigRecordTest, EveryFieldAtItsOffset) {
  // Port n is a two-byte address at 61 + 2 × (n − 1), so port 4 is at 67. Interrupt n is one byte
  // at 68 + n. Switch n is one byte at 83 + n, and seenBySwitch is switch 11 at 94. The setter for
  // text 20 cuts 60 characters to 50, so its image is the length 50 and fifty bytes at 1175. The
  // size check then proves the record holds at least 1226 bytes.
  std::vector<CC> cases = {
      {"setting 0", 0, {0x34, 0x12}, [](ConfigRecord& r) { r.setSetting(0, 0x1234); },
       [](const ConfigRecord& r) { return r.setting(0) == 0x1234; }},
      {"setting 1", 2, {0xFF, 0xFF}, [](ConfigRecord& r) { r.setSetting(1, -1); },
       [](const ConfigRecord& r) { return r.setting(1) == -1; }},
      {"minFreeSpace", 4, {0x10, 0x27}, [](ConfigRecord& r) { r.setMinFreeSpace(10000); },
       [](const ConfigRecord& r) { return r.minFreeSpace() == 10000 && r.setting(2) == 10000; }},
      {"setting 3", 6, {0x03, 0x00}, [](ConfigRecord& r) { r.setSetting(3, 3); },
       [](const ConfigRecord& r) { return r.setting(3) == 3; }},
      {"setting 25", 50, {0x19, 0x80}, [](ConfigRecord& r) { r.setSetting(25, -32743); },
       [](const ConfigRecord& r) { return r.setting(25) == -32743; }},
      {"node", 52, {0x38, 0x00}, [](ConfigRecord& r) { r.setNode(56); },
       [](const ConfigRecord& r) { return r.node() == 56 && r.setting(26) == 56; }},
      {"net", 54, {0xEA, 0x00}, [](ConfigRecord& r) { r.setNet(234); },
       [](const ConfigRecord& r) { return r.net() == 234 && r.setting(27) == 234; }},
      {"setting 28", 56, {0x1C, 0x00}, [](ConfigRecord& r) { r.setSetting(28, 28); },
       [](const ConfigRecord& r) { return r.setting(28) == 28; }},
      {"setting 29", 58, {0x1D, 0x01}, [](ConfigRecord& r) { r.setSetting(29, 0x011D); },
       [](const ConfigRecord& r) { return r.setting(29) == 0x011D; }},
      {"setting31", 60, {0x1F}, [](ConfigRecord& r) { r.setSetting31(31); },
       [](const ConfigRecord& r) { return r.setting31() == 31; }},
      {"port 1", 61, {0xF8, 0x03}, [](ConfigRecord& r) { r.setPortAddress(1, 0x03F8); },
       [](const ConfigRecord& r) { return r.portAddress(1) == 0x03F8; }},
      {"port 4", 67, {0xE8, 0x02}, [](ConfigRecord& r) { r.setPortAddress(4, 0x02E8); },
       [](const ConfigRecord& r) { return r.portAddress(4) == 0x02E8; }},
      {"interrupt 1", 69, {0x04}, [](ConfigRecord& r) { r.setPortInterrupt(1, 4); },
       [](const ConfigRecord& r) { return r.portInterrupt(1) == 4; }},
      {"interrupt 4", 72, {0x03}, [](ConfigRecord& r) { r.setPortInterrupt(4, 3); },
       [](const ConfigRecord& r) { return r.portInterrupt(4) == 3; }},
      {"setting32", 73, {0x20, 0x00}, [](ConfigRecord& r) { r.setSetting32(32); },
       [](const ConfigRecord& r) { return r.setting32() == 32; }},
      {"zone", 75, {0x02, 0x00}, [](ConfigRecord& r) { r.setZone(2); },
       [](const ConfigRecord& r) { return r.zone() == 2; }},
      {"setting34", 77, {0x22, 0x00}, [](ConfigRecord& r) { r.setSetting34(34); },
       [](const ConfigRecord& r) { return r.setting34() == 34; }},
      {"choice", 79, {0x02}, [](ConfigRecord& r) { r.setChoice(2); },
       [](const ConfigRecord& r) { return r.choice() == 2; }},
      {"setting36", 80, {0x24, 0x00}, [](ConfigRecord& r) { r.setSetting36(36); },
       [](const ConfigRecord& r) { return r.setting36() == 36; }},
      {"point", 82, {0x07, 0x00}, [](ConfigRecord& r) { r.setPoint(7); },
       [](const ConfigRecord& r) { return r.point() == 7; }},
      {"switch 1", 84, {0x01}, [](ConfigRecord& r) { r.setSwitchByte(1, 1); },
       [](const ConfigRecord& r) { return r.switchByte(1) == 1; }},
      {"switch 10", 93, {0x01}, [](ConfigRecord& r) { r.setSwitchByte(10, 1); },
       [](const ConfigRecord& r) { return r.switchByte(10) == 1; }},
      {"seenBySwitch", 94, {0x01}, [](ConfigRecord& r) { r.setSeenBySwitch(true); },
       [](const ConfigRecord& r) { return r.seenBySwitch() && r.switchByte(11) == 1; }},
      {"switch 13", 96, {0x00}, [](ConfigRecord& r) { r.setSwitchByte(13, 0); },
       [](const ConfigRecord& r) { return r.switchByte(13) == 0; }},
      {"menuList", 97, Counted("P;A;S;NEWIN;G"),
       [](ConfigRecord& r) { r.setMenuList("P;A;S;NEWIN;G"); },
       [](const ConfigRecord& r) { return r.menuList() == "P;A;S;NEWIN;G"; }},
      {"sysopName", 178, Counted("JOHN PUBLIC"),
       [](ConfigRecord& r) { r.setSysopName("JOHN PUBLIC"); },
       [](const ConfigRecord& r) { return r.sysopName() == "JOHN PUBLIC"; }},
      {"mailDirectory", 214, Counted("C:\\MAIL"),
       [](ConfigRecord& r) { r.setMailDirectory("C:\\MAIL"); },
       [](const ConfigRecord& r) { return r.mailDirectory() == "C:\\MAIL"; }},
      {"text3", 295, Counted("t3"), [](ConfigRecord& r) { r.setText(3, "t3"); },
       [](const ConfigRecord& r) { return r.text(3) == "t3"; }},
      {"text4", 376, Counted("t4"), [](ConfigRecord& r) { r.setText(4, "t4"); },
       [](const ConfigRecord& r) { return r.text(4) == "t4"; }},
      {"text6", 458, Counted("t6"), [](ConfigRecord& r) { r.setText(6, "t6"); },
       [](const ConfigRecord& r) { return r.text(6) == "t6"; }},
      {"text7", 539, Counted("t7"), [](ConfigRecord& r) { r.setText(7, "t7"); },
       [](const ConfigRecord& r) { return r.text(7) == "t7"; }},
      {"text12", 794, Counted("t12"), [](ConfigRecord& r) { r.setText(12, "t12"); },
       [](const ConfigRecord& r) { return r.text(12) == "t12"; }},
      {"text13", 845, Counted("t13"), [](ConfigRecord& r) { r.setText(13, "t13"); },
       [](const ConfigRecord& r) { return r.text(13) == "t13"; }},
      {"text15", 947, Counted("t15"), [](ConfigRecord& r) { r.setText(15, "t15"); },
       [](const ConfigRecord& r) { return r.text(15) == "t15"; }},
      {"text21", 998, Counted("T21"), [](ConfigRecord& r) { r.setText(21, "T21"); },
       [](const ConfigRecord& r) { return r.text(21) == "T21"; }},
      {"text16", 1049, Counted("t16"), [](ConfigRecord& r) { r.setText(16, "t16"); },
       [](const ConfigRecord& r) { return r.text(16) == "t16"; }},
      {"text17", 1130, Counted("t17"), [](ConfigRecord& r) { r.setText(17, "t17"); },
       [](const ConfigRecord& r) { return r.text(17) == "t17"; }},
      {"text19", 1160, Counted("t19"), [](ConfigRecord& r) { r.setText(19, "t19"); },
       [](const ConfigRecord& r) { return r.text(19) == "t19"; }},
      {"text20 cut to 50", 1175, Counted(std::string(50, 'z')),
       [](ConfigRecord& r) { r.setText(20, std::string(60, 'z')); },
       [](const ConfigRecord& r) { return r.text(20) == std::string(50, 'z'); }},
  };
  // N is kConfigRecordSize, so Filler and the comparison cover the full record.
  CheckFields<ConfigRecord, kConfigRecordSize>(cases);
}

// The word at 449 keeps its length byte plain. With four characters, each is XORed with
// kScrambleByte. A one-character word is stored as it is, so plainWord and scrambledWord agree on
// it, and an empty word leaves only the length 0.
TEST(ConfigRecordTest, ScrambledWordKeepsLengthPlainAndShortWordsAsTheyAre) {
  const uint8_t k = kScrambleByte;
  std::vector<CC> cases = {
      {"word", 449, {4, uint8_t('S' ^ k), uint8_t('E' ^ k), uint8_t('C' ^ k), uint8_t('R' ^ k)},
       [](ConfigRecord& r) { r.setPlainWord("SECR"); },
       [](const ConfigRecord& r) { return r.plainWord() == "SECR"; }},
      {"one character", 449, {1, 'X'}, [](ConfigRecord& r) { r.setPlainWord("X"); },
       [](const ConfigRecord& r) { return r.plainWord() == "X" && r.scrambledWord() == "X"; }},
      {"empty", 449, {0}, [](ConfigRecord& r) { r.setPlainWord(""); },
       [](const ConfigRecord& r) { return r.plainWord().empty(); }},
  };
  CheckFields<ConfigRecord, kConfigRecordSize>(cases);
  // With a zero scramble byte the XORed image would equal the plain one, and the first case could
  // not tell that scrambling took place.
  EXPECT_NE(kScrambleByte, 0);
}

using UC = FieldCase<UserRecord>;

TEST(UserRecordTest, EveryFieldAtItsOffset) {
  // A store link of -1 is four 0xFF bytes. lastRead n is a 16-bit word at 172 + 2n, so entry 99
  // sits at 370 and 65535 is stored as FF FF.
  std::vector<UC> cases = {
      {"storeLink", 0, {0xFF, 0xFF, 0xFF, 0xFF}, [](UserRecord& r) { r.setStoreLink(-1); },
       [](const UserRecord& r) { return r.storeLink() == -1; }},
      {"userName", 4, Counted("JOHN PUBLIC"), [](UserRecord& r) { r.setUserName("JOHN PUBLIC"); },
       [](const UserRecord& r) { return r.userName() == "JOHN PUBLIC"; }},
      {"userWord136", 136, {0x00, 0x00}, [](UserRecord& r) { r.setUserWord136(0); },
       [](const UserRecord& r) { return r.userWord136() == 0; }},
      {"postSetting", 146, Counted("POST"), [](UserRecord& r) { r.setPostSetting("POST"); },
       [](const UserRecord& r) { return r.postSetting() == "POST"; }},
      {"loginSetting", 159, Counted("LOGIN"), [](UserRecord& r) { r.setLoginSetting("LOGIN"); },
       [](const UserRecord& r) { return r.loginSetting() == "LOGIN"; }},
      {"lastRead 0", 172, {0x07, 0x00}, [](UserRecord& r) { r.setLastRead(0, 7); },
       [](const UserRecord& r) { return r.lastRead(0) == 7; }},
      {"lastRead 99", 370, {0xFF, 0xFF}, [](UserRecord& r) { r.setLastRead(99, 65535); },
       [](const UserRecord& r) { return r.lastRead(99) == 65535; }},
  };
  CheckFields<UserRecord, kUserRecordSize>(cases);
  // The two user data blocks start at 40 and 138, and the reserved block ends exactly at the
  // record's end, which pins the layout's boundaries.
  EXPECT_EQ(kUserData, 40u);
  EXPECT_EQ(kUserData2, 138u);
  EXPECT_EQ(kUserReserved + kUserReservedSize, kUserRecordSize);
}

// NameKey puts the last word in front, then a space, then the text before that word's first
// occurrence, with its spaces. Whitespace around the name is dropped, a single word gets no space,
// and a blank name gives "". The last case comes out at 35 characters: the 22-character last word,
// a space, and the first 12 of the rest.
TEST(UserRecordTest, NameKeyPutsTheLastWordFirst) {
  struct {
    const char* name;
    const char* key;
  } cases[] = {
      {"JOHN PUBLIC", "PUBLIC JOHN "},
      {"JOHN Q PUBLIC", "PUBLIC JOHN Q "},
      {"SAM SAM", "SAM "},
      {"SYSOP", "SYSOP"},
      {"  ANN LEE \t ", "LEE ANN "},
      {"   ", ""},
      // The remainder ends where the last word first occurs, even inside
      // another word.
      {"BOBBY BOB", "BOB "},
      {"ANNA MARIA ANN", "ANN "},
      {"ABCDEFGHIJKLMNOPQRST UVWXYZABCDEFGHIJKLMNOP",
       "UVWXYZABCDEFGHIJKLMNOP ABCDEFGHIJKL"},
  };
  for (const auto& c : cases) {
    // The failure message names the input that gave the wrong key.
    EXPECT_EQ(NameKey(c.name), c.key) << c.name;
  }
}

using SC = FieldCase<SummaryRecord>;

TEST(SummaryRecordTest, EveryFieldAtItsOffset) {
  // Integers are low byte first: number 0x0102 is stored as 02 01, flags 0x8108 as 08 81, and
  // textOffset 0x81020304 as 04 03 02 81. fromName and toName take 36 bytes each, from 7 and 43,
  // and written takes six bytes at 79. Subject is cut from 80 to 71 characters at 85. Each address
  // is zone, node, net and point in two-byte words, the origin from 160 and the destination from
  // 168.
  std::vector<SC> cases = {
      {"storeLink", 0, {0, 0, 0, 0}, [](SummaryRecord& r) { r.setStoreLink(0); },
       [](const SummaryRecord& r) { return r.storeLink() == 0; }},
      {"number", 4, {0x02, 0x01}, [](SummaryRecord& r) { r.setNumber(0x0102); },
       [](const SummaryRecord& r) { return r.number() == 0x0102; }},
      {"area", 6, {99}, [](SummaryRecord& r) { r.setArea(99); },
       [](const SummaryRecord& r) { return r.area() == 99; }},
      {"fromName", 7, Counted("JOHN"), [](SummaryRecord& r) { r.setFromName("JOHN"); },
       [](const SummaryRecord& r) { return r.fromName() == "JOHN"; }},
      {"toName", 43, Counted("ALL"), [](SummaryRecord& r) { r.setToName("ALL"); },
       [](const SummaryRecord& r) { return r.toName() == "ALL"; }},
      {"written", 79, {1, 2, 3, 4, 5, 90},
       [](SummaryRecord& r) {
         const uint8_t s[6] = {1, 2, 3, 4, 5, 90};
         // written() gives the six bytes in place, so this case writes through it rather than
         // through a setter.
         for (int i = 0; i < 6; ++i) r.written()[i] = s[i];
       },
       [](const SummaryRecord& r) { return r.written()[5] == 90; }},
      {"subject cut to 71", 85, Counted(std::string(71, 's')),
       [](SummaryRecord& r) { r.setSubject(std::string(80, 's')); },
       [](const SummaryRecord& r) { return r.subject() == std::string(71, 's'); }},
      {"flags", 157, {0x08, 0x81}, [](SummaryRecord& r) { r.setFlags(kMsgSent | kMsgLocal | kMsgUpdateRequest); },
       [](const SummaryRecord& r) { return r.flags() == 0x8108; }},
      {"visibility", 159, {3}, [](SummaryRecord& r) { r.setVisibility(kVisibilityPublic); },
       [](const SummaryRecord& r) { return r.visibility() == 3; }},
      {"origZone", 160, {0xFE, 0xFF}, [](SummaryRecord& r) { r.setOrigZone(-2); },
       [](const SummaryRecord& r) { return r.origZone() == -2; }},
      {"origNode", 162, {0x38, 0x00}, [](SummaryRecord& r) { r.setOrigNode(56); },
       [](const SummaryRecord& r) { return r.origNode() == 56; }},
      {"origNet", 164, {0xEA, 0x00}, [](SummaryRecord& r) { r.setOrigNet(234); },
       [](const SummaryRecord& r) { return r.origNet() == 234; }},
      {"origPoint", 166, {0x07, 0x00}, [](SummaryRecord& r) { r.setOrigPoint(7); },
       [](const SummaryRecord& r) { return r.origPoint() == 7; }},
      {"destZone", 168, {0x01, 0x00}, [](SummaryRecord& r) { r.setDestZone(1); },
       [](const SummaryRecord& r) { return r.destZone() == 1; }},
      {"destNode", 170, {0x05, 0x00}, [](SummaryRecord& r) { r.setDestNode(5); },
       [](const SummaryRecord& r) { return r.destNode() == 5; }},
      {"destNet", 172, {0x10, 0x01}, [](SummaryRecord& r) { r.setDestNet(272); },
       [](const SummaryRecord& r) { return r.destNet() == 272; }},
      {"destPoint", 174, {0x00, 0x00}, [](SummaryRecord& r) { r.setDestPoint(0); },
       [](const SummaryRecord& r) { return r.destPoint() == 0; }},
      {"cost", 176, {0x2C, 0x01}, [](SummaryRecord& r) { r.setCost(300); },
       [](const SummaryRecord& r) { return r.cost() == 300; }},
      {"replyTo", 178, {0x14, 0x00}, [](SummaryRecord& r) { r.setReplyTo(20); },
       [](const SummaryRecord& r) { return r.replyTo() == 20; }},
      {"nextReply", 180, {0xFF, 0xFF}, [](SummaryRecord& r) { r.setNextReply(65535); },
       [](const SummaryRecord& r) { return r.nextReply() == 65535; }},
      {"textOffset", 182, {0x04, 0x03, 0x02, 0x81},
       [](SummaryRecord& r) { r.setTextOffset(0x81020304u); },
       [](const SummaryRecord& r) { return r.textOffset() == 0x81020304u; }},
      {"textLength", 186, {0xFF, 0xFF}, [](SummaryRecord& r) { r.setTextLength(65535); },
       [](const SummaryRecord& r) { return r.textLength() == 65535; }},
  };
  // The whole 0x8108 flags image also proves the three flag constants together make exactly that
  // word.
  CheckFields<SummaryRecord, kSummaryRecordSize>(cases);
}

TEST(SummaryRecordTest, KeyStrings) {
  SummaryRecord r;
  r.setNumber(0x0102);
  r.setArea(7);
  r.setFromName("JOHN PUBLIC");
  r.setToName("ALL");
  // Key 1 is the number high byte first, the reverse of its stored order, so keys compared byte by
  // byte sort by number; the 255-before-256 check relies on this.
  EXPECT_EQ(SummaryKey(r, 1), std::string("\x01\x02", 2));
  // Key 2 is the one-byte area widened to two bytes, high byte first, so area 7 gives 00 07.
  EXPECT_EQ(SummaryKey(r, 2), std::string("\x00\x07", 2));
  EXPECT_EQ(SummaryKey(r, 3), "JOHN PUBLIC");
  EXPECT_EQ(SummaryKey(r, 4), "ALL");
  EXPECT_LT(NumberKeyText(255), NumberKeyText(256));
  // The key tables are indexed from 0 while SummaryKey takes 1 to 4: index 0 is key 1, two bytes
  // long, and index 3 is key 4.
  EXPECT_EQ(kSummaryKeyLength[0], 2);
  EXPECT_EQ(kSummaryKeyLength[3], 36);
  // Key 1, the number, admits no duplicates; key 2, the area, does, so several records can share
  // an area.
  EXPECT_FALSE(kSummaryKeyDuplicates[0]);
  EXPECT_TRUE(kSummaryKeyDuplicates[1]);
}

}  // namespace
}  // namespace bbs
