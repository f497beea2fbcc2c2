// The guard against working on the data files while the BBS is running:
// every running node keeps a marker file VLMUP<n>.BB# in the BBS directory.
#pragma once

#include <cstdint>
#include <string>

namespace bbs {

constexpr char kNodeMarkerPattern[] = "VLMUP???.BB#";
// Normal, read-only, hidden, system and archive files; never directories.
constexpr uint8_t kNodeMarkerAttributes = 0x27;
constexpr char kNodeActiveMessage[] = "A Velmora node is currently active. Can't run this program.";

// True when the current directory holds at least one entry matching the
// DOS pattern under the search attribute mask.
bool AnyFileMatches(const std::string& pattern, uint8_t attributes);

// The standard check: when a node marker exists, writes kNodeActiveMessage
// as a line and ends the program with exit code 0.  Returns otherwise.
void CheckNoActiveNode();

}  // namespace bbs
