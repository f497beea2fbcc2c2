// One maintenance run at a time in a BBS directory.  Every program that
// changes the BBS's files calls HoldBbsDirectory before it touches one; the
// lock lasts until the program ends (and passes to the keyfill VLMIMP
// starts).  Readers (VLMDUMP, VLMCHECK, VLMNODE) take none.
#pragma once

#include <string>

namespace bbs {

// Exit status of a run that found the directory busy: "try again later",
// the status cron wrappers and mailers know as a temporary failure.
constexpr int kDirectoryBusyExit = 75;

// The line a run that finds the directory busy writes, naming the holder
// ("VLMIMP (process 4242)").
std::string DirectoryBusyLine(const std::string& holder);

// Takes the run lock of the current directory.  When another program holds
// it, writes DirectoryBusyLine and ends the program with kDirectoryBusyExit,
// no file touched.  A directory that cannot be opened at all ends the run
// the same way, with its reason.
void HoldBbsDirectory();

}  // namespace bbs
