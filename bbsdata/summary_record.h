// The SUMMARY store's record: one per message of the message base, 188
// bytes.  The text lies in message.bb# at textOffset, textLength bytes long.
//
// OFFSET  WIDTH  FIELD
//      0      4  storeLink   32-bit signed, 0 while the record is in use
//      4      2  number      16-bit unsigned message number, unique, >= 1
//      6      1  area        message area number 0 to 99
//      7     36  fromName    counted string, capacity 35, upper case
//     43     36  toName      counted string, capacity 35, upper case
//     79      6  written     DateStamp
//     85     72  subject     counted string, capacity 71
//    157      2  flags       attribute word (bits below)
//    159      1  visibility  2 private, 3 public, 0 unset
//    160      2  origZone    16-bit signed
//    162      2  origNode
//    164      2  origNet
//    166      2  origPoint
//    168      2  destZone
//    170      2  destNode
//    172      2  destNet
//    174      2  destPoint
//    176      2  cost        carried between stored message and base
//    178      2  replyTo     previous message of the thread, 0 = none
//    180      2  nextReply   next message of the thread, 0 = none
//    182      4  textOffset  32-bit unsigned offset in message.bb#
//    186      2  textLength  16-bit unsigned
//
// The address groups keep node before net.  Flag bits 0 to 11 and 15 are
// the stored-message attribute bits; 12 to 14 belong to the BBS alone.
//
// The store "SUMMARY" has four keys:
//   key 1  length 2,  unique      number, high byte first
//   key 2  length 2,  duplicates  area, high byte (0) first
//   key 3  length 36, duplicates  fromName
//   key 4  length 36, duplicates  toName
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "bbsdata/bytes.h"

namespace bbs {

constexpr size_t kSummaryRecordSize = 188;
constexpr const char* kSummaryStoreName = "SUMMARY";
constexpr const char* kSummaryDataFileName = "summary.dat";
constexpr const char* kSummaryIndexFileName = "summary.ix";
constexpr const char* kMessageTextFileName = "message.bb#";
constexpr int kMessageAreaCount = 100;  // areas 0 to 99

constexpr int kSummaryKeyCount = 4;
// Key k (1 to 4) is at index k - 1.
constexpr uint8_t kSummaryKeyLength[kSummaryKeyCount] = {2, 2, 36, 36};
constexpr bool kSummaryKeyDuplicates[kSummaryKeyCount] = {false, true, true, true};

// flags
constexpr uint16_t kMsgPrivate = 0x0001;
constexpr uint16_t kMsgCrash = 0x0002;
constexpr uint16_t kMsgReceived = 0x0004;
constexpr uint16_t kMsgSent = 0x0008;
constexpr uint16_t kMsgFileAttached = 0x0010;
constexpr uint16_t kMsgInTransit = 0x0020;
constexpr uint16_t kMsgOrphan = 0x0040;
constexpr uint16_t kMsgKillSent = 0x0080;
constexpr uint16_t kMsgLocal = 0x0100;
constexpr uint16_t kMsgHold = 0x0200;
constexpr uint16_t kMsgReserved = 0x0400;
constexpr uint16_t kMsgFileRequest = 0x0800;
constexpr uint16_t kMsgNoExport = 0x1000;  // the BBS's own: never exported
constexpr uint16_t kMsgBbs13 = 0x2000;     // the BBS's own
constexpr uint16_t kMsgBbs14 = 0x4000;     // the BBS's own
constexpr uint16_t kMsgUpdateRequest = 0x8000;
// The bits that never come from the network.
constexpr uint16_t kMsgBbsBits = kMsgNoExport | kMsgBbs13 | kMsgBbs14;

// visibility
constexpr uint8_t kVisibilityPrivate = 2;
constexpr uint8_t kVisibilityPublic = 3;

constexpr size_t kSumStoreLink = 0;
constexpr size_t kSumNumber = 4;
constexpr size_t kSumArea = 6;
constexpr size_t kSumFromName = 7;
constexpr size_t kSumToName = 43;
constexpr size_t kSumWritten = 79;
constexpr size_t kSumSubject = 85;
constexpr size_t kSumFlags = 157;
constexpr size_t kSumVisibility = 159;
constexpr size_t kSumOrigZone = 160;
constexpr size_t kSumOrigNode = 162;
constexpr size_t kSumOrigNet = 164;
constexpr size_t kSumOrigPoint = 166;
constexpr size_t kSumDestZone = 168;
constexpr size_t kSumDestNode = 170;
constexpr size_t kSumDestNet = 172;
constexpr size_t kSumDestPoint = 174;
constexpr size_t kSumCost = 176;
constexpr size_t kSumReplyTo = 178;
constexpr size_t kSumNextReply = 180;
constexpr size_t kSumTextOffset = 182;
constexpr size_t kSumTextLength = 186;

struct SummaryRecord {
  std::array<uint8_t, kSummaryRecordSize> bytes{};

  int32_t storeLink() const { return GetI32(&bytes[kSumStoreLink]); }
  void setStoreLink(int32_t v) { PutI32(&bytes[kSumStoreLink], v); }
  uint16_t number() const { return GetU16(&bytes[kSumNumber]); }
  void setNumber(uint16_t v) { PutU16(&bytes[kSumNumber], v); }
  uint8_t area() const { return GetU8(&bytes[kSumArea]); }
  void setArea(uint8_t v) { PutU8(&bytes[kSumArea], v); }
  std::string fromName() const { return GetCounted(&bytes[kSumFromName], 35); }
  void setFromName(const std::string& t) { PutCounted(&bytes[kSumFromName], 35, t); }
  std::string toName() const { return GetCounted(&bytes[kSumToName], 35); }
  void setToName(const std::string& t) { PutCounted(&bytes[kSumToName], 35, t); }
  // The DateStamp's six bytes: second, minute, hour, day, month, year - 1900.
  const uint8_t* written() const { return &bytes[kSumWritten]; }
  uint8_t* written() { return &bytes[kSumWritten]; }
  std::string subject() const { return GetCounted(&bytes[kSumSubject], 71); }
  void setSubject(const std::string& t) { PutCounted(&bytes[kSumSubject], 71, t); }
  uint16_t flags() const { return GetU16(&bytes[kSumFlags]); }
  void setFlags(uint16_t v) { PutU16(&bytes[kSumFlags], v); }
  uint8_t visibility() const { return GetU8(&bytes[kSumVisibility]); }
  void setVisibility(uint8_t v) { PutU8(&bytes[kSumVisibility], v); }

  int16_t origZone() const { return GetI16(&bytes[kSumOrigZone]); }
  void setOrigZone(int16_t v) { PutI16(&bytes[kSumOrigZone], v); }
  int16_t origNode() const { return GetI16(&bytes[kSumOrigNode]); }
  void setOrigNode(int16_t v) { PutI16(&bytes[kSumOrigNode], v); }
  int16_t origNet() const { return GetI16(&bytes[kSumOrigNet]); }
  void setOrigNet(int16_t v) { PutI16(&bytes[kSumOrigNet], v); }
  int16_t origPoint() const { return GetI16(&bytes[kSumOrigPoint]); }
  void setOrigPoint(int16_t v) { PutI16(&bytes[kSumOrigPoint], v); }
  int16_t destZone() const { return GetI16(&bytes[kSumDestZone]); }
  void setDestZone(int16_t v) { PutI16(&bytes[kSumDestZone], v); }
  int16_t destNode() const { return GetI16(&bytes[kSumDestNode]); }
  void setDestNode(int16_t v) { PutI16(&bytes[kSumDestNode], v); }
  int16_t destNet() const { return GetI16(&bytes[kSumDestNet]); }
  void setDestNet(int16_t v) { PutI16(&bytes[kSumDestNet], v); }
  int16_t destPoint() const { return GetI16(&bytes[kSumDestPoint]); }
  void setDestPoint(int16_t v) { PutI16(&bytes[kSumDestPoint], v); }

  uint16_t cost() const { return GetU16(&bytes[kSumCost]); }
  void setCost(uint16_t v) { PutU16(&bytes[kSumCost], v); }
  uint16_t replyTo() const { return GetU16(&bytes[kSumReplyTo]); }
  void setReplyTo(uint16_t v) { PutU16(&bytes[kSumReplyTo], v); }
  uint16_t nextReply() const { return GetU16(&bytes[kSumNextReply]); }
  void setNextReply(uint16_t v) { PutU16(&bytes[kSumNextReply], v); }
  uint32_t textOffset() const { return GetU32(&bytes[kSumTextOffset]); }
  void setTextOffset(uint32_t v) { PutU32(&bytes[kSumTextOffset], v); }
  uint16_t textLength() const { return GetU16(&bytes[kSumTextLength]); }
  void setTextLength(uint16_t v) { PutU16(&bytes[kSumTextLength], v); }
};

// The two-character text a 16-bit number is keyed by: high byte first, so
// the texts sort in the order of the numbers.
std::string NumberKeyText(uint16_t value);

// Key text k (1 to 4) of a summary record, as the store holds it; the empty
// text for any other k.  The second form reads the record's bytes where
// they lie (kSummaryRecordSize of them), without a copy.
std::string SummaryKey(const SummaryRecord& record, int k);
std::string SummaryKey(const uint8_t* record, int k);

}  // namespace bbs
