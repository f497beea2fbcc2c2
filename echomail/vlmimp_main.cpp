#include <string>
#include <vector>

#include "bbsdata/cmdline.h"
#include "dos/dos.h"
#include "echomail/vlmimp.h"

int main(int argc, char** argv) {
  // Every argument with a dash is VLMIMP's own: it reads only the letter
  // after the dash (-export is -e), so only --help, -h, /? and --version
  // are answered here and the rest goes to its own parse.
  const bbs::CommandLine line = bbs::ReadCommandLine({argv + 1, argv + argc}, {}, true);
  int code = bbs::AnswerCommandRequest(line, echomail::kProgramName, echomail::WriteVlmimpUsage);
  if (code < 0) code = echomail::RunVlmimp(line.arguments);
  dos::Flush();
  return code;
}
