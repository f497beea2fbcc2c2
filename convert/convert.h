// VLMCONV: turns the data files of a 5.x installation, in the current
// directory, into their 6.0 form and erases the old files.
//
// Each step is a procedure of its own that the driver runs in a fixed order:
//
//   ConvertConfig        CONFIG.BB# text -> CONFIG.BB# record; keeps the
//                        sysop's first and last name for ConvertMessages
//   ConvertLog           LOG.BB# -> LCALR#
//   ConvertDescriptions  NEWIN.BB# -> the NEWIN store
//   ConvertAreas         SECTION.BB# -> SECTION.BB# (74-byte records); the
//                        5.x summaries follow the new area numbers
//   ConvertMessages      SUMMARY.BB# + MESSAGE.BB# -> the SUMMARY store and
//                        the 6.0 MESSAGE.BB#
//   ConvertUsers         USERDAT.BB# -> the USER store
//   RemoveOldFiles       STATS.BB# -> STATS1.BB#; the 5.x leftovers erased
//
// ConvertDescriptions and ConvertMessages read 5.x user records through the
// legacy layer (convert/legacy.h), which StartLegacyLayer must have set up.
// A failing file operation without a handling of its own ends the program
// with the run-time error report.
#pragma once

#include <cstdint>
#include <string>

namespace convert {

// The sysop's first and last name as ConvertConfig found them (upper case;
// the first name is empty when the name has no blank).
extern std::string sysopFirstName;
extern std::string sysopLastName;

void ConvertConfig();
void ConvertLog();
void ConvertDescriptions();
void ConvertAreas();
// Sets the area byte of every 5.x summary that holds oldNumber to the low
// 8 bits of newNumber.
void RenumberSummaries(int oldNumber, int newNumber);
void ConvertMessages();
void ConvertUsers();
void RemoveOldFiles();

// The whole run: warning, the YES prompt, the steps in order.  Returns the
// exit code.
int RunConversion();

// Texts the steps share.
constexpr char kDefaultMenuList[] = "P;A;S;NEWIN;G";
constexpr char kUnknownSender[] = "Unknown Sender";
constexpr char kDeletedUser[] = "Deleted User";

// Writes the bell and "Can't find NAME." on one line.
void ReportMissing(const std::string& name);

// Stops the run when the last record store operation failed: the step's
// store would be incomplete, and the driver erases the 5.x files at its
// end.  Writes "Record store error N at OPERATION STORE." and ends the
// program with exit code 1.
void CheckStore(const std::string& operation, const std::string& storeName);
// The same, but a duplicate key (which the steps expect and pass over) is
// not a failure.
void CheckStoreKey(const std::string& storeName);

}  // namespace convert
