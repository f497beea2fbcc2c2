// The suite's version, as the build sets it (CMakeLists.txt, project()).
#pragma once

#ifndef VLM_VERSION
#define VLM_VERSION "unknown"
#endif

namespace bbsdata {

inline constexpr const char* kSuiteVersion = VLM_VERSION;

}  // namespace bbsdata
