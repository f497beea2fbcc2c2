/*
 * Provides the byte writers that the fixture builders share. PutLE and PutCountedString grow the
 * buffer to fit before writing, and WriteBytes truncates the target file and aborts the process if
 * the write fails.
 */
#include "tests/support/fixture_files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace testsupport {

void PutLE(Bytes& b, size_t offset, uint64_t value, int width) {
  if (b.size() < offset + static_cast<size_t>(width)) b.resize(offset + static_cast<size_t>(width));
  // Bytes go lowest first: value 0x1234 with width 2 stores 34, then 12.
  for (int i = 0; i < width; ++i) b[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

void PutCountedString(Bytes& b, size_t offset, size_t capacity, const std::string& text) {
  if (b.size() < offset + capacity + 1) b.resize(offset + capacity + 1);
  // Longer text is cut to capacity, and the length byte holds the count actually kept.
  size_t n = std::min(text.size(), capacity);
  b[offset] = static_cast<uint8_t>(n);
  std::memcpy(b.data() + offset + 1, text.data(), n);
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  f.close();
  if (!f) {
    std::fprintf(stderr, "cannot write the fixture %s\n", path.c_str());
    std::abort();
  }
}

void WriteText(const std::string& path, const std::string& text) {
  WriteBytes(path, Bytes(text.begin(), text.end()));
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

}  // namespace testsupport
