// VLMNCOMP [NODELIST]: compiles the text nodelist (NODELIST.BBS when none is
// named) of the current directory into NODELIST.VLM and NETLIST.VLM.  Exit
// code 0 when both are complete; 1 when the nodelist is missing or too long
// for NETLIST.VLM to list every net; 2 for a bad command line; the DOS error
// number after a run-time error report.
#include <string>
#include <vector>

#include "bbsdata/runlock.h"
#include "nodelist/command_line.h"
#include "nodelist/passes.h"
#include "nodelist/screen.h"
#include "nodelist/textfile.h"

int main(int argc, char** argv) {
  nodelist::CompilerCommand command =
      nodelist::ParseCompilerCommand(std::vector<std::string>(argv + 1, argv + argc));
  switch (command.action) {
    case nodelist::CommandAction::kHelp:
      nodelist::ShowCompilerUsage();
      return 0;
    case nodelist::CommandAction::kVersion:
      nodelist::ShowVersion("VLMNCOMP");
      return 0;
    case nodelist::CommandAction::kUsageError:
      return nodelist::ShowUsageError(command.problem, nodelist::ShowCompilerUsage);
    case nodelist::CommandAction::kRun:
      break;
  }
  if (nodelist::IsAnOutputFile(command.input)) {
    return nodelist::ShowUsageError(
        "VLMNCOMP: '" + command.input + "' is a compiled file VLMNCOMP writes, not a nodelist",
        nodelist::ShowCompilerUsage);
  }
  bbs::HoldBbsDirectory();
  nodelist::StartScreen();
  static nodelist::TextFile text;
  if (nodelist::OpenText(command.input, &text) != 0) {
    // Nothing was compiled: a script must not take the old files for new.
    nodelist::ShowMissingNodelist(command.input);
    return 1;
  }
  nodelist::NetListTally tally = nodelist::WriteCompiledFiles(&text);
  nodelist::CloseText(&text);
  return nodelist::ShowCompleted(tally) ? 0 : 1;
}
