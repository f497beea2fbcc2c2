// The 5.x configuration text CONFIG.BB#, read item by item.
#include <cstddef>
#include <cstdint>
#include <string>

#include "convert/config_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  convert::OldConfigText config;
  (void)convert::ParseOldConfig(std::string(reinterpret_cast<const char*>(data), size), &config);
  return 0;
}
