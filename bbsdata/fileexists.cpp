/*
 * Reports a file as present only when it opens for both reading and writing; the handle is closed
 * again at once.
 */
#include "bbsdata/text.h"

#include "dos/dos.h"

namespace bbs {

bool FileExists(const std::string& path) {
  if (path.empty()) return false;
  int handle = -1;
  if (dos::Open(path, 2, &handle) != dos::kOk) return false;
  dos::Close(handle);
  return true;
}

}  // namespace bbs
