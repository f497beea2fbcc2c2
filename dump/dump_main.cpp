// VLMDUMP FILE...: shows the records of the BBS's files, one line each.
#include <string>
#include <vector>

#include "bbsdata/cmdline.h"
#include "dos/dos.h"
#include "dump/dump.h"

namespace {

void Usage() {
  dos::WriteLine("Usage: VLMDUMP [-t] FILE...");
  dos::WriteLine("Shows the records of the BBS's files, one line per record:");
  dos::WriteLine("  NEWIN.DAT (and NEWIN.BAK, OLD.BB#), summary.dat, user.dat, SECTION.BB#,");
  dos::WriteLine("  CONFIG.BB#, NODELIST.VLM, NETLIST.VLM, LCALR#, and a store's index");
  dos::WriteLine("  file (NEWIN.IX, summary.ix, ...) as its entries in key order.");
  dos::WriteLine("  -t  with summary.dat: each message's text from message.bb# beside it.");
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const bbs::CommandLine line = bbs::ReadCommandLine(arguments, {"-t", "--texts"});
  // A code of zero or more means the command line was answered here, and it is the exit status; a
  // negative one lets the dump go on.
  int code = bbs::AnswerCommandRequest(line, "VLMDUMP", Usage);
  if (code >= 0) return code;
  dump::DumpOptions options;
  std::vector<std::string> files;
  bool optionsEnded = false;
  // Every argument is read before any file is dumped, so -t applies to all files wherever it
  // stands; after "--", even "-t" is taken as a file name.
  for (const std::string& a : arguments) {
    if (!optionsEnded && a == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && (a == "-t" || a == "--texts")) {
      options.withTexts = true;
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) {
    bbs::WriteCommandLineError("VLMDUMP", "no file named");
    Usage();
    dos::Flush();
    return bbs::kUsageExit;
  }
  int status = 0;
  // A file that fails does not stop the rest; it only makes the run's status 1.
  for (const auto& f : files) {
    if (dump::DumpFile(f, options) != 0) status = 1;
  }
  // The console output is flushed before exit so no line is lost.
  dos::Flush();
  return status;
}
