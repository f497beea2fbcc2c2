// Second phase of a run: NEWIN.DAT is copied to the work file OLD.BB#, and
// every file of every area (the BBS's own SYSTEM area aside) that has no
// description gets one appended there, with a placeholder text.  Whether a
// file is described is asked of the NEWIN store as it stood before the
// phase, by file name.
#pragma once

#include <cstdint>
#include <string>

#include "bbsdata/newin.h"

namespace filemaint {

// Exit code of a run stopped by a failed look-up in the NEWIN store.
constexpr int kLookupFailedExit = 1;

constexpr char kNewUploader[] = "SYSOP";
constexpr char kNewDescription[] = "Description not available";

// The store's page pool gets about this much memory, once for the lookups
// and once for the rebuild; the rest of free memory is kept back.
constexpr int32_t kPagePoolBytes = 40000;
int32_t PagePoolReserve();

// OLD.BB#, left open by AddMissingDescriptions for the driver.
extern int WorkFileHandle;
// Areas AddMissingDescriptions had to skip: a run that skipped one did
// not do its whole job and says so in its exit status.
extern int SkippedAreas;

// The template of the descriptions made by this run: stamped now, uploaded
// by SYSOP, the placeholder text, bookkeeping bytes zero.
bbs::NewinRecord DescriptionTemplate();

// Deletes NEWIN.BAK, writes OLD.BB# and leaves it open in WorkFileHandle.
// An area whose directory can be neither entered nor made is skipped with
// a line naming it.  Failing file operations on NEWIN.DAT, NEWIN.BAK and
// OLD.BB# end the run with a run-time error report; the store's own
// failures make a file count as undescribed.
void AddMissingDescriptions();

}  // namespace filemaint
