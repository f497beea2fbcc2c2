// The command-line conventions every program of the suite shares beside
// its own arguments: --help (also -h and /?) shows the usage and ends with
// exit status 0 before anything is looked at, --version names the program
// and the suite's version, and an option the program does not know is
// named, followed by the usage, and ends with exit status 2.  "--" ends the
// options: what follows is taken as it is, a name beginning with "-"
// included.
#pragma once

#include <string>
#include <vector>

namespace bbs {

// Exit status of a command line the program cannot take: an unknown
// option, a missing or surplus argument.
constexpr int kUsageExit = 2;

enum class CommandRequest {
  kRun,      // none of the shared options: the program parses the rest itself
  kHelp,     // --help, -h or /?
  kVersion,  // --version
  kUnknown,  // an option this program does not take
};

struct CommandLine {
  CommandRequest request = CommandRequest::kRun;
  std::string unknown;                 // the option named, for kUnknown
  std::vector<std::string> arguments;  // the rest, "--" taken out
};

// Reads the shared options from the arguments (argv[1] on).  `ownOptions`
// lists the options the program takes itself (they stay in arguments);
// with `letterOptions` set, every argument beginning with "-" is the
// program's own business (VLMIMP reads only the letter after the dash).
// The first of --help, -h, /? and --version decides; otherwise the first
// argument that looks like an option ("-" and more, before any "--") and is
// not the program's is unknown.
CommandLine ReadCommandLine(const std::vector<std::string>& arguments,
                            const std::vector<std::string>& ownOptions = {},
                            bool letterOptions = false);

// "PROGRAM (Velmora 6.x maintenance suite) VERSION" as a console line.
void WriteVersion(const std::string& program);

// The line that names what the program could not take, as a failure line:
// "PROGRAM: unknown option -x" and the like.
void WriteCommandLineError(const std::string& program, const std::string& problem);

// Handles the shared requests: writes the help (through `usage`), the
// version or the error and the usage, and returns the exit status; returns
// -1 for kRun.
int AnswerCommandRequest(const CommandLine& line, const std::string& program, void (*usage)());

}  // namespace bbs
