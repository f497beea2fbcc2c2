// CONFIG.BB#: the BBS's settings, one record of 1226 bytes at offset 0.
//
// OFFSET  WIDTH  FIELD
//      0      4  settings 0, 1            2 x 16-bit signed
//      4      2  minFreeSpace (setting 2) 16-bit signed: import stops below it
//      6     46  settings 3 to 25         23 x 16-bit signed
//     52      2  node (setting 26)        16-bit signed
//     54      2  net (setting 27)         16-bit signed
//     56      4  settings 28, 29          2 x 16-bit signed
//     60      1  setting31                byte
//     61      8  portAddress 1 to 4       4 x 16-bit unsigned
//     69      4  portInterrupt 1 to 4     4 x byte
//     73      2  setting32                16-bit signed
//     75      2  zone                     16-bit signed
//     77      2  setting34                16-bit signed
//     79      1  choice                   byte, 0/1/2
//     80      2  setting36                16-bit signed
//     82      2  point                    16-bit signed, 0 when not a point
//     84     10  switches 1 to 10         boolean bytes
//     94      1  seenBySwitch (switch 11) boolean byte
//     95      2  switches 12, 13          boolean bytes
//     97     81  menuList                 counted string, capacity 80
//    178     36  sysopName                counted string, capacity 35
//    214     81  mailDirectory            counted string, capacity 80
//    295     81  text3                    counted string, capacity 80
//    376     73  text4                    counted string, capacity 72
//    449      9  scrambledWord            counted string, capacity 8, scrambled
//    458     81  text6                    counted string, capacity 80
//    539    306  text7 to text12          6 x counted string, capacity 50
//    845    153  text13 to text15         3 x counted string, capacity 50
//    998     51  text21                   counted string, capacity 50
//   1049     81  text16                   counted string, capacity 80
//   1130     45  text17 to text19         3 x counted string, capacity 14
//   1175     51  text20                   counted string, capacity 50
//
// The settings 0 to 29 lie back to back from offset 0, so setting i is the
// word at 2 * i.  text21 stands before text16 in the record.
//
// scrambledWord keeps each of its characters XOR kScrambleByte; the length
// byte stays plain, and a word of length 0 or 1 is stored as it is.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "bbsdata/bytes.h"

namespace bbs {

constexpr size_t kConfigRecordSize = 1226;
// The leading part of the record the echomail bridge reads.
constexpr size_t kConfigReadSize = 1190;
constexpr const char* kConfigFileName = "CONFIG.BB#";

// The one constant every program that reads or writes the plain value of
// scrambledWord uses.
constexpr uint8_t kScrambleByte = 0xAA;

constexpr int kConfigSettingCount = 30;  // settings 0 to 29
constexpr int kConfigPortCount = 4;
constexpr int kConfigSwitchCount = 13;   // switches 1 to 13

// Field offsets.
constexpr size_t kCfgSettings = 0;
constexpr size_t kCfgMinFreeSpace = 4;
constexpr size_t kCfgNode = 52;
constexpr size_t kCfgNet = 54;
constexpr size_t kCfgSetting31 = 60;
constexpr size_t kCfgPortAddress = 61;
constexpr size_t kCfgPortInterrupt = 69;
constexpr size_t kCfgSetting32 = 73;
constexpr size_t kCfgZone = 75;
constexpr size_t kCfgSetting34 = 77;
constexpr size_t kCfgChoice = 79;
constexpr size_t kCfgSetting36 = 80;
constexpr size_t kCfgPoint = 82;
constexpr size_t kCfgSwitches = 84;
constexpr size_t kCfgSeenBySwitch = 94;
constexpr size_t kCfgMenuList = 97;
constexpr size_t kCfgSysopName = 178;
constexpr size_t kCfgMailDirectory = 214;
constexpr size_t kCfgText3 = 295;
constexpr size_t kCfgText4 = 376;
constexpr size_t kCfgScrambledWord = 449;
constexpr size_t kCfgText6 = 458;
constexpr size_t kCfgText7 = 539;   // text7 .. text15, 51 bytes apart
constexpr size_t kCfgText21 = 998;
constexpr size_t kCfgText16 = 1049;
constexpr size_t kCfgText17 = 1130;  // text17 .. text19, 15 bytes apart
constexpr size_t kCfgText20 = 1175;

// Flips every character of a stored or plain scrambled word (the rule is
// its own inverse).  Texts of length 0 or 1 come back unchanged.
std::string ScrambleWord(const std::string& word);

struct ConfigRecord {
  std::array<uint8_t, kConfigRecordSize> bytes{};

  // Setting i, 0 <= i < 30 (minFreeSpace, node and net are among them).
  int16_t setting(int i) const { return GetI16(&bytes[kCfgSettings + 2 * i]); }
  void setSetting(int i, int16_t v) { PutI16(&bytes[kCfgSettings + 2 * i], v); }

  int16_t minFreeSpace() const { return GetI16(&bytes[kCfgMinFreeSpace]); }
  void setMinFreeSpace(int16_t v) { PutI16(&bytes[kCfgMinFreeSpace], v); }
  int16_t node() const { return GetI16(&bytes[kCfgNode]); }
  void setNode(int16_t v) { PutI16(&bytes[kCfgNode], v); }
  int16_t net() const { return GetI16(&bytes[kCfgNet]); }
  void setNet(int16_t v) { PutI16(&bytes[kCfgNet], v); }

  uint8_t setting31() const { return GetU8(&bytes[kCfgSetting31]); }
  void setSetting31(uint8_t v) { PutU8(&bytes[kCfgSetting31], v); }

  // Serial port k, 1 <= k <= 4.
  uint16_t portAddress(int k) const { return GetU16(&bytes[kCfgPortAddress + 2 * (k - 1)]); }
  void setPortAddress(int k, uint16_t v) { PutU16(&bytes[kCfgPortAddress + 2 * (k - 1)], v); }
  uint8_t portInterrupt(int k) const { return GetU8(&bytes[kCfgPortInterrupt + (k - 1)]); }
  void setPortInterrupt(int k, uint8_t v) { PutU8(&bytes[kCfgPortInterrupt + (k - 1)], v); }

  int16_t setting32() const { return GetI16(&bytes[kCfgSetting32]); }
  void setSetting32(int16_t v) { PutI16(&bytes[kCfgSetting32], v); }
  int16_t zone() const { return GetI16(&bytes[kCfgZone]); }
  void setZone(int16_t v) { PutI16(&bytes[kCfgZone], v); }
  int16_t setting34() const { return GetI16(&bytes[kCfgSetting34]); }
  void setSetting34(int16_t v) { PutI16(&bytes[kCfgSetting34], v); }
  uint8_t choice() const { return GetU8(&bytes[kCfgChoice]); }
  void setChoice(uint8_t v) { PutU8(&bytes[kCfgChoice], v); }
  int16_t setting36() const { return GetI16(&bytes[kCfgSetting36]); }
  void setSetting36(int16_t v) { PutI16(&bytes[kCfgSetting36], v); }
  int16_t point() const { return GetI16(&bytes[kCfgPoint]); }
  void setPoint(int16_t v) { PutI16(&bytes[kCfgPoint], v); }

  // Switch k, 1 <= k <= 13, as its stored byte (0 off, 1 on); switch 11 is
  // the SEEN-BY switch.
  uint8_t switchByte(int k) const { return GetU8(&bytes[kCfgSwitches + (k - 1)]); }
  void setSwitchByte(int k, uint8_t v) { PutU8(&bytes[kCfgSwitches + (k - 1)], v); }
  bool seenBySwitch() const { return bytes[kCfgSeenBySwitch] != 0; }
  void setSeenBySwitch(bool on) { bytes[kCfgSeenBySwitch] = on ? 1 : 0; }

  std::string menuList() const { return GetCounted(&bytes[kCfgMenuList], 80); }
  void setMenuList(const std::string& t) { PutCounted(&bytes[kCfgMenuList], 80, t); }
  std::string sysopName() const { return GetCounted(&bytes[kCfgSysopName], 35); }
  void setSysopName(const std::string& t) { PutCounted(&bytes[kCfgSysopName], 35, t); }
  std::string mailDirectory() const { return GetCounted(&bytes[kCfgMailDirectory], 80); }
  void setMailDirectory(const std::string& t) { PutCounted(&bytes[kCfgMailDirectory], 80, t); }

  // The scrambled word as stored, and its plain value.
  std::string scrambledWord() const { return GetCounted(&bytes[kCfgScrambledWord], 8); }
  void setScrambledWord(const std::string& stored) {
    PutCounted(&bytes[kCfgScrambledWord], 8, stored);
  }
  std::string plainWord() const { return ScrambleWord(scrambledWord()); }
  void setPlainWord(const std::string& plain) {
    setScrambledWord(ScrambleWord(plain.substr(0, 8)));
  }

  // The numbered setting texts: k is 3, 4 or 6 to 21.
  std::string text(int k) const;
  void setText(int k, const std::string& t);
};

// Offset and capacity of setting text k (3, 4, 6 to 21); false for any
// other k.
bool ConfigTextField(int k, size_t* offset, size_t* capacity);

}  // namespace bbs
