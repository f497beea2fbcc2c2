/*
 * Builds echomail bridge records byte by byte at fixed offsets from plain field structs. PutLE
 * writes little-endian numbers, PutCountedString writes length-prefixed text, and PutZeroText
 * writes the stored message's fixed text fields. Each builder starts from a buffer of the record's
 * size, either zeroed or laid with a filler pattern, and overwrites only the listed fields.
 */
#include "tests/support/echomail_fixture.h"

namespace testsupport {
namespace {

void PutZeroText(Bytes& b, size_t offset, size_t width, const std::string& text) {
  // Copies at most width bytes and adds no terminator: a shorter text ends in zero only because
  // the buffer starts zeroed, and a 40-character from keeps 36 characters with no zero.
  for (size_t i = 0; i < width && i < text.size(); ++i) b[offset + i] = static_cast<uint8_t>(text[i]);
}

}  // namespace

Bytes ConfigBytes(const ConfigFields& f) {
  Bytes b(1226, 0);
  // Every byte not set below keeps the pattern 0x30 + i % 7; for example, byte 10 holds 0x33.
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(0x30 + i % 7);
  // Signed fields are cast to uint16_t, so -1 is written as FF FF.
  PutLE(b, 4, static_cast<uint16_t>(f.minFreeSpace), 2);
  PutLE(b, 52, static_cast<uint16_t>(f.node), 2);
  PutLE(b, 54, static_cast<uint16_t>(f.net), 2);
  PutLE(b, 75, static_cast<uint16_t>(f.zone), 2);
  PutLE(b, 82, static_cast<uint16_t>(f.point), 2);
  b[94] = f.seenBy;
  PutCountedString(b, 214, 80, f.mailDirectory);
  return b;
}

Bytes SectionBytes(const std::string& name, int16_t number, int16_t externalMark, char kind) {
  Bytes b(74, 0);
  b[0] = 'C';
  PutLE(b, 1, static_cast<uint16_t>(number), 2);
  PutCountedString(b, 7, 12, name);
  PutCountedString(b, 20, 50, "Title of " + name);
  b[71] = static_cast<uint8_t>(kind);
  PutLE(b, 72, static_cast<uint16_t>(externalMark), 2);
  return b;
}

Bytes SummaryBytes(const SummaryFields& f) {
  Bytes b(188, 0);
  PutLE(b, 4, f.number, 2);
  b[6] = f.area;
  PutCountedString(b, 7, 35, f.fromName);
  PutCountedString(b, 43, 35, f.toName);
  for (int i = 0; i < 6; ++i) b[79 + i] = f.stamp[i];
  PutCountedString(b, 85, 71, f.subject);
  PutLE(b, 157, f.flags, 2);
  b[159] = f.visibility;
  const int16_t words[] = {f.origZone, f.origNode, f.origNet, f.origPoint,
                           f.destZone, f.destNode, f.destNet, f.destPoint};
  // The eight words sit back to back: destZone, the fifth, lands at 160 + 2 * 4 = 168.
  for (int i = 0; i < 8; ++i) PutLE(b, 160 + 2 * i, static_cast<uint16_t>(words[i]), 2);
  PutLE(b, 176, f.cost, 2);
  PutLE(b, 178, f.replyTo, 2);
  PutLE(b, 180, f.nextReply, 2);
  PutLE(b, 182, f.textOffset, 4);
  PutLE(b, 186, f.textLength, 2);
  return b;
}

Bytes SummaryHeaderBytes(uint16_t lastNumberWord) {
  Bytes b(188, 0);
  for (size_t i = 26; i < b.size(); ++i) b[i] = static_cast<uint8_t>(0xA0 + i % 16);
  PutLE(b, 0, 0xFFFFFFFF, 4);  // no free record
  // Written four bytes wide, so bytes 6 and 7 are cleared as well.
  PutLE(b, 4, lastNumberWord, 4);
  PutLE(b, 12, 188, 2);
  PutLE(b, 16, 4, 2);
  return b;
}

Bytes UserBytes(const std::string& name, const std::map<int, uint16_t>& lastRead) {
  Bytes b(392, 0);
  PutCountedString(b, 4, 35, name);
  for (size_t i = 40; i < 136; ++i) b[i] = static_cast<uint8_t>(i);  // settings carried along
  PutCountedString(b, 146, 12, "POST");
  PutCountedString(b, 159, 12, "LOGIN");
  // The number for area n lands at 172 + 2n; area 3 goes to 178.
  for (const auto& [area, number] : lastRead) PutLE(b, 172 + 2 * area, number, 2);
  return b;
}

Bytes UserHeaderBytes() {
  Bytes b(392, 0x5A);
  PutLE(b, 0, 0xFFFFFFFF, 4);
  return b;
}

Bytes StoredMessageHeaderBytes(const StoredMessage& m) {
  Bytes b(190, 0);
  PutZeroText(b, 0, 36, m.from);
  PutZeroText(b, 36, 36, m.to);
  PutZeroText(b, 72, 72, m.subject);
  PutZeroText(b, 144, 20, m.date);
  PutLE(b, 164, m.timesRead, 2);
  PutLE(b, 166, static_cast<uint16_t>(m.destNode), 2);
  PutLE(b, 168, static_cast<uint16_t>(m.origNode), 2);
  PutLE(b, 170, m.cost, 2);
  PutLE(b, 172, static_cast<uint16_t>(m.origNet), 2);
  PutLE(b, 174, static_cast<uint16_t>(m.destNet), 2);
  PutLE(b, 184, m.replyTo, 2);
  PutLE(b, 186, m.attribute, 2);
  PutLE(b, 188, m.nextReply, 2);
  return b;
}

Bytes StoredMessageBytes(const StoredMessage& m) {
  Bytes b = StoredMessageHeaderBytes(m);
  // The text follows the header directly, with no length or terminator added.
  b.insert(b.end(), m.text.begin(), m.text.end());
  return b;
}

}  // namespace testsupport
