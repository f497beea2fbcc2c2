// VLMDUMP FILE...: shows the records of the BBS's files, one line each.
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dump/dump.h"

int main(int argc, char** argv) {
  dump::DumpOptions options;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-t" || a == "--texts") {
      options.withTexts = true;
    } else if (a == "-h" || a == "--help") {
      files.clear();
      break;
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) {
    dos::WriteLine("Usage: VLMDUMP [-t] FILE...");
    dos::WriteLine("Shows the records of the BBS's files, one line per record:");
    dos::WriteLine("  NEWIN.DAT (and NEWIN.BAK, OLD.BB#), summary.dat, user.dat, SECTION.BB#,");
    dos::WriteLine("  CONFIG.BB#, NODELIST.VLM, NETLIST.VLM, LCALR#, and a store's index");
    dos::WriteLine("  file (NEWIN.IX, summary.ix, ...) as its entries in key order.");
    dos::WriteLine("  -t  with summary.dat: each message's text from message.bb# beside it.");
    dos::Flush();
    return 2;
  }
  int status = 0;
  for (const auto& f : files) {
    if (dump::DumpFile(f, options) != 0) status = 1;
  }
  dos::Flush();
  return status;
}
