// VLMCONV: converts a 5.x installation in the current directory to 6.0.
// No arguments; the sysop confirms with a typed YES.

#include <string>
#include <vector>

#include "bbsdata/cmdline.h"
#include "convert/convert.h"
#include "convert/legacy.h"
#include "dos/dos.h"
#include "store/store.h"

namespace {

void Usage() {
  dos::WriteLine("Usage: VLMCONV");
  dos::WriteLine("Run it once in the BBS directory of a 5.x installation, after a backup.");
  dos::WriteLine("It asks for a typed YES, converts every 5.x data file to its 6.0 form");
  dos::WriteLine("and erases the old files.");
}

}  // namespace

int main(int argc, char** argv) {
  const bbs::CommandLine line = bbs::ReadCommandLine({argv + 1, argv + argc});
  int answered = bbs::AnswerCommandRequest(line, "VLMCONV", Usage);
  if (answered >= 0) return answered;
  if (!line.arguments.empty()) {
    bbs::WriteCommandLineError("VLMCONV", "takes no arguments: " + line.arguments[0]);
    Usage();
    dos::Flush();
    return bbs::kUsageExit;
  }
  // The legacy layer takes its buffers before anything else; too little
  // memory ends the program here.
  convert::StartLegacyLayer();
  int code = convert::RunConversion();
  store::CloseAllStores();
  dos::Flush();
  return code;
}
