// VLMNODE: looks FidoNet addresses up in NETLIST.VLM and NODELIST.VLM of
// the current directory, as the BBS does.  Exit code 0 when every address
// was found, 1 when one was not, 2 when the compiled files are missing or
// damaged or the command line is wrong.
#include <algorithm>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "nodelist/command_line.h"
#include "nodelist/lookup.h"

int main(int argc, char** argv) {
  nodelist::LookupCommand command =
      nodelist::ParseLookupCommand(std::vector<std::string>(argv + 1, argv + argc));
  switch (command.action) {
    case nodelist::CommandAction::kHelp:
      nodelist::ShowLookupUsage();
      return 0;
    case nodelist::CommandAction::kVersion:
      nodelist::ShowVersion("VLMNODE");
      return 0;
    case nodelist::CommandAction::kUsageError:
      return nodelist::ShowUsageError(command.problem, nodelist::ShowLookupUsage);
    case nodelist::CommandAction::kRun:
      break;
  }
  nodelist::CompiledFiles files;
  if (!nodelist::OpenCompiledFiles(&files)) {
    nodelist::CloseCompiledFiles(&files);
    return static_cast<int>(nodelist::LookupResult::kDamaged);
  }
  int status = 0;
  for (const nodelist::LookupRequest& request : command.requests) {
    int result = static_cast<int>(nodelist::LookUp(&files, request));
    status = std::max(status, result);
    if (result == static_cast<int>(nodelist::LookupResult::kDamaged)) break;
  }
  nodelist::CloseCompiledFiles(&files);
  return status;
}
