#include "bbsdata/nodecheck.h"

#include <cstdlib>

#include "dos/dos.h"

namespace bbs {

bool AnyFileMatches(const std::string& pattern, uint8_t attributes) {
  dos::FindData find;
  return dos::FindFirst(pattern, attributes, &find) == dos::kOk;
}

void CheckNoActiveNode() {
  if (!AnyFileMatches(kNodeMarkerPattern, kNodeMarkerAttributes)) return;
  dos::WriteLine(kNodeActiveMessage);
  dos::Flush();
  std::exit(0);
}

}  // namespace bbs
