// keyfill: brings the SUMMARY store's header and index in line with
// summary.dat after VLMIMP has appended to it or renumbered it.
#include <string>
#include <vector>

#include "bbsdata/cmdline.h"
#include "dos/dos.h"
#include "keyfill/keyfill.h"

int main(int argc, char** argv) {
  const bbs::CommandLine line = bbs::ReadCommandLine({argv + 1, argv + argc});
  int code = bbs::AnswerCommandRequest(line, "keyfill", keyfill::WriteKeyfillUsage);
  if (code < 0) code = keyfill::RunKeyfill(line.arguments);
  dos::Flush();
  return code;
}
