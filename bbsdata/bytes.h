// Little-endian integers and counted strings: the one place where the bytes
// of the BBS's records are taken apart and put together.  Every record layout
// goes through these; none shifts bytes by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bbs {

// REQUIRES: p points at 1/2/4 readable bytes.
inline uint8_t GetU8(const uint8_t* p) { return p[0]; }
inline uint16_t GetU16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline int16_t GetI16(const uint8_t* p) { return static_cast<int16_t>(GetU16(p)); }
inline uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t GetI32(const uint8_t* p) { return static_cast<int32_t>(GetU32(p)); }

// REQUIRES: p points at 1/2/4 writable bytes.
inline void PutU8(uint8_t* p, uint8_t v) { p[0] = v; }
inline void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutI16(uint8_t* p, int16_t v) { PutU16(p, static_cast<uint16_t>(v)); }
inline void PutU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
inline void PutI32(uint8_t* p, int32_t v) { PutU32(p, static_cast<uint32_t>(v)); }

// Counted string of capacity N: a length byte, then N character bytes of
// which only the first `length` mean anything.
//
// Returns the meaningful text.  A length byte above the capacity (a damaged
// record) is taken as the capacity, so a read never leaves the field.
// REQUIRES: p points at capacity + 1 readable bytes.
inline std::string GetCounted(const uint8_t* p, size_t capacity) {
  size_t length = p[0] <= capacity ? p[0] : capacity;
  return std::string(reinterpret_cast<const char*>(p + 1), length);
}

// Stores text, cut to the capacity.  The bytes after the new length are left
// as they were: writers never clear them.
// REQUIRES: p points at capacity + 1 writable bytes; capacity <= 255.
inline void PutCounted(uint8_t* p, size_t capacity, const std::string& text) {
  size_t length = text.size() < capacity ? text.size() : capacity;
  p[0] = static_cast<uint8_t>(length);
  for (size_t i = 0; i < length; ++i) p[1 + i] = static_cast<uint8_t>(text[i]);
}

}  // namespace bbs
