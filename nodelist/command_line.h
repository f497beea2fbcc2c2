// The command lines of VLMNCOMP and VLMNODE: what the sysop asked for, the
// usage texts, and the version line.  Nothing here touches a file.
#pragma once

#include <string>
#include <vector>

namespace nodelist {

enum class CommandAction {
  kRun,         // do the program's work
  kHelp,        // --help, -h or /?: the usage text, exit 0
  kVersion,     // --version: the version line, exit 0
  kUsageError,  // an unknown option or a bad argument: named, usage, exit 2
};

constexpr int kUsageExit = 2;

// VLMNCOMP [NODELIST]: the text nodelist to compile, NODELIST.BBS when none
// is named.
struct CompilerCommand {
  CommandAction action = CommandAction::kRun;
  std::string input = "NODELIST.BBS";
  std::string problem;  // for kUsageError: what was wrong, one line
};

CompilerCommand ParseCompilerCommand(const std::vector<std::string>& arguments);

// A FidoNet address as typed: zone:net/node, or zone:net after -n.  The
// numbers are kept wide so that an address no record can hold is simply
// not found.
struct Address {
  long long zone = 0;
  long long net = 0;
  long long node = 0;
};

struct LookupRequest {
  bool wholeNet = false;  // -n zone:net: every record of the net
  Address address;
};

// VLMNODE ADDRESS... and VLMNODE -n ZONE:NET, in any mix, in order.
struct LookupCommand {
  CommandAction action = CommandAction::kRun;
  std::vector<LookupRequest> requests;
  std::string problem;
};

LookupCommand ParseLookupCommand(const std::vector<std::string>& arguments);

// "zone:net/node" (wholeNet false) or "zone:net" (wholeNet true): decimal
// digits only.  Returns false for any other text.
bool ParseAddress(const std::string& text, bool wholeNet, Address* address);

// Writes the program's usage text.
void ShowCompilerUsage();
void ShowLookupUsage();

// Writes "PROGRAM VERSION".
void ShowVersion(const std::string& program);

// Writes the problem line of a usage error, then the usage text; returns the
// exit code for it.
int ShowUsageError(const std::string& problem, void (*usage)());

}  // namespace nodelist
