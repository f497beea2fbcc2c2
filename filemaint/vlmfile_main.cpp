// VLMFILE: keeps the file descriptions of the NEWIN store in step with the
// files of the file areas.  Takes no arguments; run from the BBS directory.
#include <string>
#include <vector>

#include "bbsdata/cmdline.h"
#include "dos/dos.h"
#include "filemaint/driver.h"

namespace {

void Usage() {
  dos::WriteLine("Usage: VLMFILE");
  dos::WriteLine("Run it in the BBS directory while no node runs.  It lists the descriptions");
  dos::WriteLine("whose files have gone (MISSING.FIL), adds a description for every file");
  dos::WriteLine("that has none, keeps the old NEWIN.DAT as NEWIN.BAK and rebuilds the index.");
}

}  // namespace

int main(int argc, char** argv) {
  const bbs::CommandLine line = bbs::ReadCommandLine({argv + 1, argv + argc});
  int answered = bbs::AnswerCommandRequest(line, "VLMFILE", Usage);
  if (answered >= 0) return answered;
  if (!line.arguments.empty()) {
    bbs::WriteCommandLineError("VLMFILE", "takes no arguments: " + line.arguments[0]);
    Usage();
    dos::Flush();
    return bbs::kUsageExit;
  }
  return filemaint::RunVlmfile();
}
