/*
 * Writes the opening banner as three plain console lines: a blank line, the given title, then a
 * blank line.
 */
#include "bbsdata/banner.h"

#include "dos/dos.h"

namespace bbs {

void WriteBanner(const std::string& title) {
  dos::WriteLine("");
  dos::WriteLine(title);
  dos::WriteLine("");
}

}  // namespace bbs
