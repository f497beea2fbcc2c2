/*
 * Puts text into and takes it out of the records' fixed character fields, and builds the signature
 * record 0 and a NetRecord from a group's first NodeRecord, the two records the compiler starts
 * from.
 */
#include "nodelist/records.h"

#include <algorithm>

namespace nodelist {

void PutFixedText(uint8_t* p, size_t width, const std::string& text) {
  std::fill(p, p + width, uint8_t{0});
  // A text of `width` characters or more fills the field with no zero byte, and GetFixedText then
  // stops at `width`, so the 20-character signature reads back whole.
  size_t length = std::min(text.size(), width);
  for (size_t i = 0; i < length; ++i) p[i] = static_cast<uint8_t>(text[i]);
}

std::string GetFixedText(const uint8_t* p, size_t width) {
  size_t length = 0;
  while (length < width && p[length] != 0) ++length;
  return std::string(reinterpret_cast<const char*>(p), length);
}

NodeRecord SignatureRecord() {
  NodeRecord r;  // every byte 0
  SetName(r, kSignature);
  return r;
}

NetRecord StartNetRecord(const NodeRecord& head, int16_t first, int16_t count) {
  NetRecord r;
  const uint8_t* from = head.bytes.data();
  uint8_t* to = r.bytes.data();
  bbs::PutU8(to + kNetZoneOffset, bbs::GetU8(from + kNodeZoneOffset));
  bbs::PutI16(to + kNetNetOffset, bbs::GetI16(from + kNodeNetOffset));
  // name and remainder lie side by side in both layouts: 60 bytes as stored.
  std::copy(from + kNodeNameOffset, from + kNodeNameOffset + kNameWidth + kRemainderWidth,
            to + kNetNameOffset);
  SetFirst(r, first);
  SetCount(r, count);
  return r;
}

}  // namespace nodelist
