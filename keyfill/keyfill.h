// keyfill: makes the SUMMARY store whole again after VLMIMP.
//
// VLMIMP works on summary.dat as a plain file: an import appends records
// beyond the count the store's header holds, a renumber changes every
// message number and deletes summary.ix.  keyfill, run in the BBS directory
// (VLMIMP starts it in its own place), rebuilds the store from summary.dat
// with the store engine: every live record is taken over in its order, the
// header counts them all, and summary.ix is made anew with the four keys
// (number, area, sender, addressee).  It rebuilds every time it runs, also
// when the store looks sound already: only a rebuild makes sure that the
// index matches the data.
//
// When every record is live and whole, which is how VLMIMP leaves the base,
// the data file would come out of the rebuild as it went in but for its
// header: then summary.dat stays in place and only the index is made anew,
// under a work name, and put in place of summary.ix once the header is
// written; the files are those the full rebuild leaves, byte for byte.
// Otherwise the rebuild moves summary.dat aside to SUMMARY.SAV first and
// deletes that file only once the new data file is complete.  Either way
// a run that is cut short loses nothing: the records never moved, or the
// next run continues from SUMMARY.SAV.
#pragma once

#include <string>
#include <vector>

namespace keyfill {

// Exit codes.
constexpr int kExitDone = 0;
constexpr int kExitRefused = 1;       // nothing changed: no base, BBS running
constexpr int kExitStoreFailed = 2;   // the rebuild failed; the messages stay in SUMMARY.SAV

// The usage text (--help, and after arguments keyfill does not take).
void WriteKeyfillUsage();

// The whole run (arguments: none; bbs::kUsageExit otherwise); returns the exit code.  `arguments` excludes the program
// name.
int RunKeyfill(const std::vector<std::string>& arguments);

}  // namespace keyfill
