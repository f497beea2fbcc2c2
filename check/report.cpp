/*
 * Keeps the run's report in file-scope state that StartReport resets and every other call builds
 * on, so StartReport has to come first. Problem and Unreadable print their line at once and count
 * it against the file, Repair gathers distinct repair texts for each file, and Checked and Note
 * only print. FinishReport then writes one mend line for each file with problems, in the order the
 * files first came up, followed by the verdict, and it returns the exit status. Past 100 lines for
 * one file, further problems are still counted but are no longer printed.
 */
#include "check/report.h"

#include <map>
#include <vector>

#include "dos/dos.h"

namespace check {

namespace {

// A badly damaged file could give thousands of lines; past this many the
// rest of a file's problems are counted, not listed.
constexpr int kLinesPerFile = 100;

// Per file: how many problems were counted, and the distinct repairs in the order they were given.
struct FileState {
  int problems = 0;
  std::vector<std::string> repairs;
};

// Set by StartReport; only Checked reads it.
bool verbose = false;
// Set by any Unreadable call; it decides both the incomplete-check wording and exit status 2.
bool unreadable = false;
// Counts every Checked call, verbose or not, for the count in the sound verdict.
int checks = 0;
// Files in the order their first problem or repair came up.
std::vector<std::string> order;
// Keyed by the file name as shown. A file named only by Repair also gets an entry here, but
// FinishReport skips it while its problem count is 0.
std::map<std::string, FileState> files;

// try_emplace inserts only when the name is new, so `order` gets each file once, at its first
// problem or repair.
FileState& StateOf(const std::string& file) {
  auto [it, fresh] = files.try_emplace(file);
  if (fresh) order.push_back(file);
  return it->second;
}

// Problems 1 to 100 are printed; the 101st prints a single notice instead; later ones are only
// counted, so the verdict totals stay exact.
void Count(const std::string& file, const std::string& line) {
  FileState& state = StateOf(file);
  ++state.problems;
  if (state.problems <= kLinesPerFile) {
    dos::WriteLine(file + ": " + line);
  } else if (state.problems == kLinesPerFile + 1) {
    dos::WriteLine(file + ": ... further problems of this file are not listed");
  }
}

}  // namespace

void StartReport(bool v) {
  verbose = v;
  unreadable = false;
  checks = 0;
  order.clear();
  files.clear();
}

bool Verbose() { return verbose; }

// Counted even when not verbose, so the verdict gives the true number of checks made.
void Checked(const std::string& file, const std::string& what) {
  ++checks;
  if (verbose) dos::WriteLine("checked " + file + ": " + what);
}

void Problem(const std::string& file, const std::string& text) { Count(file, text); }

// Also counts as a problem of the file through Count, so an unreadable file gets a mend line like
// any other.
void Unreadable(const std::string& file, const std::string& text) {
  unreadable = true;
  Count(file, text);
}

// Touches no state: a note adds no problem and does not change the exit status.
void Note(const std::string& file, const std::string& text) {
  dos::WriteLine("note: " + file + ": " + text);
}

// A repair already listed for this file is dropped, so the same cause met on many records gives
// one step in the mend line.
void Repair(const std::string& file, const std::string& repair) {
  FileState& state = StateOf(file);
  for (const std::string& r : state.repairs) {
    if (r == repair) return;
  }
  state.repairs.push_back(repair);
}

// Uses find, not StateOf, so asking about a file never adds it to the report.
int ProblemsOf(const std::string& file) {
  auto it = files.find(file);
  return it == files.end() ? 0 : it->second.problems;
}

// Two passes over `order`: the first totals problems and troubled files so one blank line goes
// before the mend lines only when there are any.
int FinishReport() {
  int problems = 0;
  int troubled = 0;
  for (const std::string& file : order) {
    const FileState& state = files[file];
    if (state.problems == 0) continue;
    problems += state.problems;
    ++troubled;
  }
  if (troubled > 0) dos::WriteLine("");
  for (const std::string& file : order) {
    const FileState& state = files[file];
    if (state.problems == 0) continue;
    std::string line = file + ": to mend: ";
    // With no repair given, the fallback is to restore the file from a backup.
    if (state.repairs.empty()) {
      line += "restore " + file + " from your last backup";
    } else {
      for (size_t i = 0; i < state.repairs.size(); ++i) {
        // Repairs are joined in the order they were given, e.g. "A" and "B" become "A; then B".
        line += (i == 0 ? "" : "; then ") + state.repairs[i];
      }
    }
    dos::WriteLine(line + ".");
  }
  // Sound only when no problem was counted and no file was unreadable.
  if (problems == 0 && !unreadable) {
    dos::WriteLine("VLMCHECK: the installation is sound (" + std::to_string(checks) +
                   " checks made, nothing changed).");
    dos::Flush();
    return kExitSound;
  }
  // The verdict is what a cron job must hear of: it reaches standard error
  // too when the output is not a terminal.
  dos::WriteFailureLine("VLMCHECK: " + std::to_string(problems) +
                        (problems == 1 ? " problem" : " problems") + " in " +
                        std::to_string(troubled) + (troubled == 1 ? " file" : " files") +
                        (unreadable ? "; some files could not be read, so the check is incomplete"
                                    : "") +
                        ".  Nothing was changed.");
  dos::Flush();
  // Unreadable wins over plain problems: one unreadable file among others with problems still
  // gives exit status 2.
  return unreadable ? kExitUnreadable : kExitProblems;
}

}  // namespace check
