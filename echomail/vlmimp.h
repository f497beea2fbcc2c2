// VLMIMP, the echomail bridge: imports stored-message files into the
// message base, exports new messages as stored-message files, renumbers
// the base and links reply threads, then has keyfill bring the SUMMARY
// store's index in line.
//
// The phases share one run state, set up by the driver.  Each phase
// returns 0 to let the run go on, or the exit status of a stop (1); it has
// reported the stop on the console itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bbsdata/config_record.h"
#include "bbsdata/section_record.h"
#include "bbsdata/summary_record.h"

namespace echomail {

constexpr const char* kVlmimpTitle = "VLMImport v6.1";
// The name the command-line messages and --version give.
constexpr const char* kProgramName = "VLMIMP";
// Renumber and linking refuse a base of more records than this (the
// header included); the BBS's purge must shrink it first.
constexpr int64_t kMaxBaseRecords = 14000;

struct RunState {
  bool exportSwitch = false;    // -e
  bool importSwitch = false;    // -i
  bool killSwitch = false;      // -k: delete imported files
  bool renumberSwitch = false;  // -r
  int linkCount = 0;            // 1 per -l, 2 per -lf; 2 or more forces re-linking
  bool originSwitch = true;     // off with -o: echomail goes out bare
  bool keyfillFlag = false;     // something was imported or renumbered
  bool incomplete = false;      // a phase left part of its job undone: the run exits 1

  uint32_t freeSpace = 0;       // free bytes on the current drive, lowered by imports
  bbs::ConfigRecord config;     // its first 1190 bytes as read
  std::string mailDirectory;    // the configuration's mailDirectory
  std::string defaultOrigin;    // origin line built from the BBS directory's origin file
  // Slot k holds the netmail or external area numbered k; a slot whose
  // record has areaNumber 0 is empty.
  bbs::SectionRecord areas[bbs::kMessageAreaCount] = {};
};

// Parses the options from the last argument to the first.  False (show
// the usage text) for no arguments or any argument that is not one of
// -e -o -i -k -r -l -lf (further characters ignored: -export is -e).
// `refused`, when given, receives the argument that stopped the parse
// ("" for an empty command line).
bool ParseOptions(const std::vector<std::string>& arguments, RunState* run,
                  std::string* refused = nullptr);

// The usage text, as the bad or empty command line shows it after the banner.
void WriteVlmimpUsage();

// The whole run: banner, options, checks and readings, phases, keyfill.
// Returns the exit status (it only returns when keyfill is not started).
int RunVlmimp(const std::vector<std::string>& arguments);

// The origin-line rule: the first line of `file` (at most 99 characters,
// trailing white space removed) as " * Origin: text (zone:net/node[.point])"
// and two line ends.  The line is built even when the file is missing, with
// an empty text; the result says whether the file was there, or that it
// is there but failed to be read (a device error): a line built from part
// of it would go out in every message.
enum OriginFile { kOriginMissing, kOriginFound, kOriginUnreadable };
OriginFile BuildOriginLine(const std::string& file, const bbs::ConfigRecord& config,
                           std::string* line);

// Slot state.
bool SlotFilled(const RunState& run, int area);
bool SlotExternal(const RunState& run, int area);

// Base file names as the phases that change directory use them: the
// current directory and the name, without a doubled backslash at a root.
std::string InDirectory(const std::string& directory, const std::string& name);

// The note an import keeps while one message goes into the base.
constexpr const char* kImportNoteName = "VLMIMP.JNL";
// Finishes or takes back the message of an import that was cut short (its
// note is still there); sets the keyfill flag when the message stays.
// Returns 0 or the stop status.
int FinishInterruptedImport(RunState* run);

// The note an export keeps from its first file written until every file
// is in place and every message marked sent.
constexpr const char* kExportNoteName = "VLMEXP.JNL";
// Finishes the export of a run cut short once it had listed its files, or
// takes back (deletes the files of) one that had not.  Returns 0 or the
// stop status.
int FinishInterruptedExport(RunState* run);

// The note a renumber keeps from before its first work file until both
// work files are in place, and the work files: the renumbered summary.dat
// and user.dat, written whole before they take the old files' places.
constexpr const char* kRenumberNoteName = "VLMREN.JNL";
constexpr const char* kRenumberSummaryWorkName = "SUMMARY.REN";
constexpr const char* kRenumberUserWorkName = "USER.REN";
// Finishes the renumber of a run cut short once both its work files were
// on disk, or takes back (deletes the work files of) one that was cut
// short before; sets the keyfill flag when it finishes one.  Returns 0 or
// the stop status.
int FinishInterruptedRenumber(RunState* run);

// The linked base, written whole before it takes summary.dat's place.
constexpr const char* kLinkWorkName = "SUMMARY.$$$";

// The phases, in the order the driver runs them.
int ImportMessages(RunState* run);
int ExportMessages(RunState* run);
int RenumberMessages(RunState* run);
int LinkMessages(RunState* run);

// Console output in the program's printf forms.
void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same for a failure or refusal: it reaches standard error too when
// the output is not a terminal.
void SayFailure(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "\nError opening NAME - aborting!\n\n" (and reading, writing ...): the
// stop for a file the run cannot do without.
int FileStop(const char* what, const std::string& name);

// Opens summary.dat for a pass over the whole base (renumber, linking) and
// refuses a base of more than kMaxBaseRecords records with "Must do a purge
// prior to <purpose>".  Returns 0 with the file open and its record count
// (the header included), or the stop's exit status with the file closed.
int OpenBaseForPass(const char* purpose, int* summary, int64_t* count);

// The subject hash the linking compares subjects by: a CRC-16 step
// (polynomial 0x1021) per upper-cased character, the character entering
// after the table lookup.
uint16_t SubjectHash(const std::string& subject);

}  // namespace echomail
