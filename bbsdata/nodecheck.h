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
// Exit status of a program that refuses to run beside a node.
constexpr int kNodeActiveExit = 1;

// True when the current directory holds at least one entry matching the
// DOS pattern under the search attribute mask.
bool AnyFileMatches(const std::string& pattern, uint8_t attributes);

// The name of the first entry matching the pattern, spelt as it is on
// disk; "" when there is none.
std::string FirstFileMatching(const std::string& pattern, uint8_t attributes);

// The line after the refusal that names the marker found: a node that
// crashed leaves its marker behind, and the sysop must be able to tell
// which file keeps every maintenance run out.
std::string NodeMarkerLine(const std::string& marker);

// The standard check: when a node marker exists, writes kNodeActiveMessage
// and NodeMarkerLine as failure lines and ends the program with exit
// status kNodeActiveExit.  Returns otherwise.
void CheckNoActiveNode();

}  // namespace bbs
