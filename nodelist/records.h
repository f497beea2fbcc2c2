// The two lookup files the BBS reads: NODELIST.VLM, one NodeRecord per line
// of the text nodelist after a signature record 0, and NETLIST.VLM, one
// NetRecord per group of NodeRecords (a net line and the node lines after
// it).  Both are files of 67-byte records, little-endian, no padding.
//
// NodeRecord (67 bytes)
//
//   OFFSET  WIDTH  FIELD
//        0      2  node       16-bit signed; the line's number, 0 for a net line
//        2      2  net        16-bit signed; number of the latest net line
//        4      1  zone       byte; latest net-line number that lay in 1..9
//        5      2  figure     16-bit signed; number of the second token
//                             after the keyword
//        7     20  name       characters, zero-filled, no length byte
//       27     40  remainder  characters, zero-filled, no length byte
//
// NetRecord (67 bytes)
//
//   OFFSET  WIDTH  FIELD
//        0      1  zone       byte; from the group's first NodeRecord
//        1      2  net        16-bit signed; from the group's first NodeRecord
//        3     20  name       characters; from the group's first NodeRecord
//       23     40  remainder  characters; from the group's first NodeRecord
//       63      2  first      16-bit signed; record number of the group's
//                             first NodeRecord in NODELIST.VLM
//       65      2  count      16-bit signed; records in the group, the first
//                             one included
//
// `name` and `remainder` are fixed character fields: they end at the first
// zero byte or at their width.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "bbsdata/bytes.h"

namespace nodelist {

constexpr size_t kRecordSize = 67;
constexpr size_t kNameWidth = 20;
constexpr size_t kRemainderWidth = 40;

// NodeRecord field offsets.
constexpr size_t kNodeNodeOffset = 0;
constexpr size_t kNodeNetOffset = 2;
constexpr size_t kNodeZoneOffset = 4;
constexpr size_t kNodeFigureOffset = 5;
constexpr size_t kNodeNameOffset = 7;
constexpr size_t kNodeRemainderOffset = 27;

// NetRecord field offsets.
constexpr size_t kNetZoneOffset = 0;
constexpr size_t kNetNetOffset = 1;
constexpr size_t kNetNameOffset = 3;
constexpr size_t kNetRemainderOffset = 23;
constexpr size_t kNetFirstOffset = 63;
constexpr size_t kNetCountOffset = 65;

// The 20 characters of record 0's name: the program's name, filled up to the
// full width so that the field holds no zero byte.
constexpr char kSignature[] = "VLMNCOMP Version 6.1";
static_assert(sizeof kSignature - 1 == kNameWidth);

struct NodeRecord {
  std::array<uint8_t, kRecordSize> bytes{};
};

struct NetRecord {
  std::array<uint8_t, kRecordSize> bytes{};
};

// A fixed character field: zero bytes first, then at most `width` characters
// of text.
// REQUIRES: p points at `width` writable bytes.
void PutFixedText(uint8_t* p, size_t width, const std::string& text);
// The characters up to the first zero byte or the field's width.
// REQUIRES: p points at `width` readable bytes.
std::string GetFixedText(const uint8_t* p, size_t width);

inline int16_t GetNode(const NodeRecord& r) { return bbs::GetI16(&r.bytes[kNodeNodeOffset]); }
inline void SetNode(NodeRecord& r, int16_t v) { bbs::PutI16(&r.bytes[kNodeNodeOffset], v); }
inline int16_t GetNet(const NodeRecord& r) { return bbs::GetI16(&r.bytes[kNodeNetOffset]); }
inline void SetNet(NodeRecord& r, int16_t v) { bbs::PutI16(&r.bytes[kNodeNetOffset], v); }
inline uint8_t GetZone(const NodeRecord& r) { return bbs::GetU8(&r.bytes[kNodeZoneOffset]); }
inline void SetZone(NodeRecord& r, uint8_t v) { bbs::PutU8(&r.bytes[kNodeZoneOffset], v); }
inline int16_t GetFigure(const NodeRecord& r) { return bbs::GetI16(&r.bytes[kNodeFigureOffset]); }
inline void SetFigure(NodeRecord& r, int16_t v) { bbs::PutI16(&r.bytes[kNodeFigureOffset], v); }
inline std::string GetName(const NodeRecord& r) {
  return GetFixedText(&r.bytes[kNodeNameOffset], kNameWidth);
}
inline void SetName(NodeRecord& r, const std::string& text) {
  PutFixedText(&r.bytes[kNodeNameOffset], kNameWidth, text);
}
inline std::string GetRemainder(const NodeRecord& r) {
  return GetFixedText(&r.bytes[kNodeRemainderOffset], kRemainderWidth);
}
inline void SetRemainder(NodeRecord& r, const std::string& text) {
  PutFixedText(&r.bytes[kNodeRemainderOffset], kRemainderWidth, text);
}

inline uint8_t GetZone(const NetRecord& r) { return bbs::GetU8(&r.bytes[kNetZoneOffset]); }
inline int16_t GetNet(const NetRecord& r) { return bbs::GetI16(&r.bytes[kNetNetOffset]); }
inline int16_t GetFirst(const NetRecord& r) { return bbs::GetI16(&r.bytes[kNetFirstOffset]); }
inline void SetFirst(NetRecord& r, int16_t v) { bbs::PutI16(&r.bytes[kNetFirstOffset], v); }
inline int16_t GetCount(const NetRecord& r) { return bbs::GetI16(&r.bytes[kNetCountOffset]); }
inline void SetCount(NetRecord& r, int16_t v) { bbs::PutI16(&r.bytes[kNetCountOffset], v); }

// The signature record 0 of NODELIST.VLM: numbers 0, name the signature,
// remainder all zero bytes.
NodeRecord SignatureRecord();

// Starts a NetRecord from a group's first NodeRecord: zone, net, name and
// remainder copied byte for byte, `first` and `count` as given.
NetRecord StartNetRecord(const NodeRecord& head, int16_t first, int16_t count);

}  // namespace nodelist
