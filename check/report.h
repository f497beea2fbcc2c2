// What VLMCHECK found, as it tells the sysop: one line per problem (the
// file, the record or page, what is wrong), then one line per file with
// problems naming the repair, then a last line with the verdict.  With -v
// every check made is listed as well.
#pragma once

#include <string>

namespace check {

// Exit status of a run.
constexpr int kExitSound = 0;
constexpr int kExitProblems = 1;
constexpr int kExitUnreadable = 2;  // a file that had to be read could not be

// Starts a new report; verbose lists every check made.
void StartReport(bool verbose);
bool Verbose();

// -v only: a check made, and what it covered.
void Checked(const std::string& file, const std::string& what);
// A problem in `file` (its name as it stands in the BBS directory).
void Problem(const std::string& file, const std::string& text);
// A file that exists but cannot be read, or not as a whole: the check of it
// is incomplete.
void Unreadable(const std::string& file, const std::string& text);
// Worth knowing, but nothing is wrong: shown always, changes no exit status.
void Note(const std::string& file, const std::string& text);
// What mends the problems of `file`; a file may need more than one.  Only
// files with problems get their repair line.
void Repair(const std::string& file, const std::string& repair);

// Problems of a file so far.
int ProblemsOf(const std::string& file);

// Writes the repair lines and the verdict; the exit status.
int FinishReport();

}  // namespace check
