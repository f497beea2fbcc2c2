/*
 * Separates the suite's shared help, version and unknown-option requests from a program's own
 * arguments, and answers them. ReadCommandLine makes two passes over the arguments. The first
 * copies every argument except the first "--" and records the first help or version request. The
 * second runs only when no such request was seen and looks for an unrecognised option before any
 * "--". AnswerCommandRequest turns the result into output and an exit status, or returns -1 so the
 * program carries on.
 */
#include "bbsdata/cmdline.h"

#include <algorithm>

#include "bbsdata/version.h"
#include "dos/dos.h"

namespace bbs {

namespace {

// "-?" is also taken as help, beside the three forms the header names.
bool IsHelp(const std::string& a) { return a == "--help" || a == "-h" || a == "/?" || a == "-?"; }

}  // namespace

CommandLine ReadCommandLine(const std::vector<std::string>& arguments,
                            const std::vector<std::string>& ownOptions, bool letterOptions) {
  CommandLine line;
  bool optionsEnded = false;
  for (const std::string& a : arguments) {
    if (!optionsEnded && a == "--") {
      optionsEnded = true;
      continue;
    }
    // Only the first help or version argument decides the request; later ones are still kept in
    // arguments.
    if (!optionsEnded && line.request == CommandRequest::kRun) {
      if (IsHelp(a)) {
        line.request = CommandRequest::kHelp;
      } else if (a == "--version") {
        line.request = CommandRequest::kVersion;
      }
    }
    line.arguments.push_back(a);
  }
  if (line.request != CommandRequest::kRun) return line;
  optionsEnded = false;
  for (const std::string& a : arguments) {
    if (a == "--") break;
    // A lone "-" or a name that does not start with a dash is not an option.
    if (a.size() < 2 || a[0] != '-') continue;
    if (std::find(ownOptions.begin(), ownOptions.end(), a) != ownOptions.end()) continue;
    // With letterOptions set, a single-dash argument such as "-x" belongs to the program, but a
    // "--word" it does not list is still unknown.
    if (letterOptions && a[1] != '-') continue;
    line.request = CommandRequest::kUnknown;
    line.unknown = a;
    break;
  }
  return line;
}

void WriteVersion(const std::string& program) {
  dos::WriteLine(program + " (Velmora 6.x maintenance suite) " + bbsdata::kSuiteVersion);
}

void WriteCommandLineError(const std::string& program, const std::string& problem) {
  dos::WriteFailureLine(program + ": " + problem);
}

int AnswerCommandRequest(const CommandLine& line, const std::string& program, void (*usage)()) {
  switch (line.request) {
    case CommandRequest::kRun:
      return -1;
    case CommandRequest::kHelp:
      usage();
      dos::Flush();
      return 0;
    case CommandRequest::kVersion:
      WriteVersion(program);
      dos::Flush();
      return 0;
    case CommandRequest::kUnknown:
      WriteCommandLineError(program, "unknown option " + line.unknown);
      usage();
      dos::Flush();
      return kUsageExit;
  }
  // Reached only for a request value outside the four enumerators.
  return -1;
}

}  // namespace bbs
