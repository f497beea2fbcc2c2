// VLMCONV: turns the data files of a 5.x installation, in the current
// directory, into their 6.0 form and erases the old files.
//
// Each step is a procedure of its own that the driver runs in a fixed order:
//
//   ConvertConfig        CONFIG.BB# text -> CONFIG.$$$ (the 6.0 record);
//                        keeps the sysop's first and last name for
//                        ConvertMessages
//   ConvertLog           LOG.BB# -> LCALR#
//   ConvertDescriptions  NEWIN.BB# -> the NEWIN store
//   ConvertAreas         SECTION.BB# -> SECTION.BAK (74-byte records); the
//                        new number of every old area number for
//                        ConvertMessages
//   ConvertMessages      SUMMARY.BB# + MESSAGE.BB# -> the SUMMARY store and
//                        MESSAGE.BAK (the 6.0 texts)
//   ConvertUsers         USERDAT.BB# -> the USER store
//   PutConvertedFilesInPlace  CONFIG.$$$, SECTION.BAK and MESSAGE.BAK
//                        replace their 5.x namesakes; LOG.BB# and
//                        SUMMARY.BB# erased
//   RemoveOldFiles       STATS.BB# -> STATS1.BB#; the 5.x leftovers erased
//
// No step changes or erases a 5.x file: every 6.0 file is made under a name
// of its own, and only when all of them are complete and on disk does the
// driver put them in place and erase the 5.x files.  A run stopped before
// that leaves the 5.x installation as it was, and the next run starts
// afresh; one stopped while putting the files in place is finished by the
// next run (the mark file VLMCONV.END says so).
//
// ConvertDescriptions and ConvertMessages read 5.x user records through the
// legacy layer (convert/legacy.h), which StartLegacyLayer must have set up.
// A failing file operation without a handling of its own ends the program
// with the run-time error report.
#pragma once

#include <cstdint>
#include <string>

#include "store/store.h"

namespace convert {

// The sysop's first and last name as ConvertConfig found them (upper case;
// the first name is empty when the name has no blank).
extern std::string sysopFirstName;
extern std::string sysopLastName;

void ConvertConfig();
void ConvertLog();
void ConvertDescriptions();
void ConvertAreas();
// The area byte a 5.x summary of area byte `old` gets after ConvertAreas
// (the 5.x byte itself when its area kept its number or was dropped).
uint8_t RenumberedArea(uint8_t old);
void ConvertMessages();
void ConvertUsers();
void PutConvertedFilesInPlace();
void RemoveOldFiles();

// The names the 6.0 files are made under before they replace their 5.x
// namesakes, and the mark that all of them are complete.
constexpr char kNewConfigFile[] = "CONFIG.$$$";
constexpr char kNewSectionFile[] = "SECTION.BAK";
constexpr char kNewMessageFile[] = "MESSAGE.BAK";
constexpr char kConvertedMark[] = "VLMCONV.END";

// The whole run: warning, the YES prompt, the steps in order.  Returns the
// exit code.
int RunConversion();

// Texts the steps share.
constexpr char kDefaultMenuList[] = "P;A;S;NEWIN;G";
constexpr char kUnknownSender[] = "Unknown Sender";
constexpr char kDeletedUser[] = "Deleted User";

// Writes the bell and "Can't find NAME." on one line.
void ReportMissing(const std::string& name);
// Opens a 5.x file a step can do without: true with the handle; false,
// after ReportMissing, when it is not there.  Any other failure to open it
// ends the run with the run-time error report.
bool OpenOrReportMissing(const std::string& name, uint8_t mode, int* handle);

// Stops the run when the last record store operation failed: the step's
// store would be incomplete, and the driver erases the 5.x files at its
// end.  Writes "Record store error N at OPERATION STORE." and ends the
// program with exit code 1.
void CheckStore(const std::string& operation, const std::string& storeName);
// The same, but a duplicate key (which the steps expect and pass over) is
// not a failure.
void CheckStoreKey(const std::string& storeName);
// Creates a step's store as CreateStore does, stopping the run as
// CheckStore does when that fails.  The new store is this run's alone
// until the end, so its index grows in large steps rather than a row at
// a time.
void CreateStepStore(store::StoreHandle& handle, const std::string& storeName,
                     int32_t recordLength, int16_t keyCount, const store::KeySpecs& keys);

}  // namespace convert
