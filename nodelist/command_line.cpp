/*
 * Turns the argument lists of VLMNCOMP and VLMNODE into a CompilerCommand or a LookupCommand, and
 * writes their usage, version and usage-error texts through dos. Both parsers walk the arguments
 * left to right and stop at the first help, version or problem, so an earlier bad argument wins
 * over a later --help. A "--" ends option handling for every argument after it. ParseAddress reads
 * VLMNODE's zone:net/node and zone:net forms with ReadDecimal, and ShowUsageError pairs a problem
 * line with whichever usage text the caller passes.
 */
#include "nodelist/command_line.h"

#include "bbsdata/cmdline.h"
#include "dos/dos.h"

namespace nodelist {
namespace {

bool IsHelp(const std::string& a) { return a == "--help" || a == "-h" || a == "/?"; }

// "-" alone is a name, not an option.
bool LooksLikeOption(const std::string& a) { return a.size() > 1 && a[0] == '-'; }

// Decimal digits only, at most 9 of them: more cannot be a number any
// record holds, and must not overflow.
bool ReadDecimal(const std::string& text, size_t from, size_t to, long long* value) {
  // The nine-digit cap keeps the value below 10^9, far inside long long, so the loop needs no
  // overflow check. An empty range, as the zone of ":292/1" gives, fails too.
  if (from >= to || to - from > 9) return false;
  long long v = 0;
  for (size_t i = from; i < to; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  *value = v;
  return true;
}

}  // namespace

// A second name is an error rather than a replacement: "A B" stops at B with both names in the
// problem. An empty argument is refused even after "--", while "-" alone, or "-odd" after "--",
// becomes the input. With no name, the NODELIST.BBS default stays.
CompilerCommand ParseCompilerCommand(const std::vector<std::string>& arguments) {
  CompilerCommand command;
  bool named = false;
  bool optionsEnded = false;
  for (const std::string& a : arguments) {
    if (!optionsEnded && IsHelp(a)) {
      command.action = CommandAction::kHelp;
      return command;
    }
    if (!optionsEnded && a == "--version") {
      command.action = CommandAction::kVersion;
      return command;
    }
    if (!optionsEnded && a == "--") {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && LooksLikeOption(a)) {
      command.action = CommandAction::kUsageError;
      command.problem = "VLMNCOMP: unknown option '" + a + "'";
      return command;
    }
    if (named) {
      command.action = CommandAction::kUsageError;
      command.problem = "VLMNCOMP: one nodelist at a time ('" + command.input + "' and '" + a + "')";
      return command;
    }
    if (a.empty()) {
      command.action = CommandAction::kUsageError;
      command.problem = "VLMNCOMP: the nodelist's name is empty";
      return command;
    }
    command.input = a;
    named = true;
  }
  return command;
}

bool ParseAddress(const std::string& text, bool wholeNet, Address* address) {
  size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  Address a;
  // The numbers go into the local `a`, so on any failure *address keeps what it held. Node stays 0
  // for a whole net, so "2:292" with wholeNet gives 2, 292, 0.
  if (!ReadDecimal(text, 0, colon, &a.zone)) return false;
  if (wholeNet) {
    if (!ReadDecimal(text, colon + 1, text.size(), &a.net)) return false;
  } else {
    // The slash is searched only after the colon. For "2:292/854.1" the node range holds "854.1",
    // and the dot fails it.
    size_t slash = text.find('/', colon + 1);
    if (slash == std::string::npos) return false;
    if (!ReadDecimal(text, colon + 1, slash, &a.net)) return false;
    if (!ReadDecimal(text, slash + 1, text.size(), &a.node)) return false;
  }
  *address = a;
  return true;
}

LookupCommand ParseLookupCommand(const std::vector<std::string>& arguments) {
  LookupCommand command;
  // Clearing requests means a usage error never carries the addresses read before it. The lambda
  // returns a copy of command for the caller to pass on.
  auto fail = [&command](const std::string& problem) {
    command.action = CommandAction::kUsageError;
    command.problem = "VLMNODE: " + problem;
    command.requests.clear();
    return command;
  };
  bool optionsEnded = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (!optionsEnded && IsHelp(a)) {
      command.action = CommandAction::kHelp;
      command.requests.clear();
      return command;
    }
    if (!optionsEnded && a == "--version") {
      command.action = CommandAction::kVersion;
      command.requests.clear();
      return command;
    }
    if (!optionsEnded && a == "--") {
      optionsEnded = true;
      continue;
    }
    // Each request starts fresh. After "--", "-n" and "-x" are read as addresses and fail as such.
    LookupRequest request;
    if (!optionsEnded && a == "-n") {
      // With "-n" as the last argument there is no net to take. Otherwise the next argument is
      // consumed here, so "-n 1:1" makes one request.
      if (i + 1 == arguments.size()) return fail("-n needs a net, as zone:net");
      const std::string& net = arguments[++i];
      if (!ParseAddress(net, true, &request.address)) {
        return fail("'" + net + "' is not a net of the form zone:net");
      }
      request.wholeNet = true;
    } else if (!optionsEnded && LooksLikeOption(a)) {
      return fail("unknown option '" + a + "'");
    } else if (!ParseAddress(a, false, &request.address)) {
      return fail("'" + a + "' is not an address of the form zone:net/node");
    }
    command.requests.push_back(request);
  }
  // An empty list, "--" alone included, is a usage error; VLMNCOMP instead falls back on its
  // default name.
  if (command.requests.empty()) return fail("no address given");
  return command;
}

void ShowCompilerUsage() {
  dos::WriteLine("Usage: VLMNCOMP [NODELIST]");
  dos::WriteLine("Compiles the text nodelist NODELIST (NODELIST.BBS when none is named) of the");
  dos::WriteLine("current directory into NODELIST.VLM and NETLIST.VLM, the lookup files the BBS");
  dos::WriteLine("reads.  The list may have blanks between its fields or be the weekly list as");
  dos::WriteLine("the network distributes it, with commas (NODELIST.nnn).");
  dos::WriteLine("  -h, --help   show this text");
  dos::WriteLine("  --version    show the version");
  dos::WriteLine("Exit status: 0 compiled; 1 the nodelist is missing, or it is too long for");
  dos::WriteLine("NETLIST.VLM to list every net; 2 a bad command line; another number after a");
  dos::WriteLine("\"Runtime error\" line: the DOS error that stopped the run.");
}

void ShowLookupUsage() {
  dos::WriteLine("Usage: VLMNODE ADDRESS...");
  dos::WriteLine("       VLMNODE -n ZONE:NET");
  dos::WriteLine("Looks FidoNet addresses (zone:net/node) up in NETLIST.VLM and NODELIST.VLM of");
  dos::WriteLine("the current directory, as the BBS does, and prints one line per address: the");
  dos::WriteLine("address, the system's name and the rest of its nodelist line, separated by");
  dos::WriteLine("tabs, or the address and \"not found\".  Node 0 is the net's own line.");
  dos::WriteLine("  -n ZONE:NET  list every record of that net, one line each");
  dos::WriteLine("  -h, --help   show this text");
  dos::WriteLine("  --version    show the version");
  dos::WriteLine("Exit status: 0 every address found; 1 one or more not found; 2 the compiled");
  dos::WriteLine("files are missing or damaged, or a bad command line.");
}

void ShowVersion(const std::string& program) { bbs::WriteVersion(program); }

// The problem line comes before the usage text, and the caller exits with the returned kUsageExit
// (2).
int ShowUsageError(const std::string& problem, void (*usage)()) {
  dos::WriteFailureLine(problem);
  usage();
  return kUsageExit;
}

}  // namespace nodelist
