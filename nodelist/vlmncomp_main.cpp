// VLMNCOMP: compiles NODELIST.BBS of the current directory into NODELIST.VLM
// and NETLIST.VLM.  No arguments; exit code 0, or the DOS error number after
// a run-time error report.
#include "nodelist/passes.h"
#include "nodelist/screen.h"
#include "nodelist/textfile.h"

int main() {
  nodelist::StartScreen();
  static nodelist::TextFile text;
  if (nodelist::OpenText("NODELIST.BBS", &text) != 0) {
    nodelist::ShowMissingNodelist();
    return 0;
  }
  int netlist = nodelist::CompileNodes(&text);
  nodelist::BuildNetList(netlist);
  nodelist::CloseText(&text);
  nodelist::ShowCompleted();
  return 0;
}
