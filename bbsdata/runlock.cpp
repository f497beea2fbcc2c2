/*
 * Takes the directory's run lock through dos::TakeRunLock. When that fails it writes one failure
 * line, flushes and exits with kDirectoryBusyExit. A lock held by another program names its
 * holder, and any other DOS error gives its number.
 */
#include "bbsdata/runlock.h"

#include <cstdlib>

#include "dos/dos.h"

namespace bbs {

std::string DirectoryBusyLine(const std::string& holder) {
  return "The BBS directory is busy: " + holder +
         " is working in it. Can't run this program now.";
}

void HoldBbsDirectory() {
  std::string holder;
  int error = dos::TakeRunLock(&holder);
  if (error == dos::kOk) return;
  if (error == dos::kLockViolation) {
    dos::WriteFailureLine(DirectoryBusyLine(holder));
  } else {
    dos::WriteFailureLine("Cannot lock the BBS directory for this run (DOS error " +
                   std::to_string(error) + "). Can't run this program.");
  }
  dos::Flush();
  std::exit(kDirectoryBusyExit);
}

}  // namespace bbs
