// Writing fixtures byte for byte: the byte builders and file writers that
// the fixture builders share.  Free of the test framework, so that tools
// such as make-sample-5x (the tour's 5.x installation) build without it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

using Bytes = std::vector<uint8_t>;

// Little-endian integer of `width` bytes at offset; grows b as needed.
void PutLE(Bytes& b, size_t offset, uint64_t value, int width);
// Counted string: length byte then text, within capacity + 1 bytes.
void PutCountedString(Bytes& b, size_t offset, size_t capacity, const std::string& text);

// A fixture that cannot be written leaves nothing worth testing or showing:
// both name the file on standard error and abort the process.
void WriteBytes(const std::string& path, const Bytes& bytes);
void WriteText(const std::string& path, const std::string& text);
bool Exists(const std::string& path);

}  // namespace testsupport
