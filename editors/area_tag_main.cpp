/*
 * Runs AREA-TAG unless AnswerCommandRequest answered the line itself (a negative code means it did
 * not); flushes output before exiting.
 */
#include <string>
#include <vector>

#include "bbsdata/cmdline.h"
#include "dos/dos.h"
#include "editors/area_tag.h"

int main(int argc, char** argv) {
  const bbs::CommandLine line = bbs::ReadCommandLine({argv + 1, argv + argc});
  int code = bbs::AnswerCommandRequest(line, "AREA-TAG", editors::WriteAreaTagUsage);
  if (code < 0) code = editors::RunAreaTag(line.arguments);
  dos::Flush();
  return code;
}
