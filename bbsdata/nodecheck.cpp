#include "bbsdata/nodecheck.h"

#include <cstdlib>

#include "dos/dos.h"

namespace bbs {

bool AnyFileMatches(const std::string& pattern, uint8_t attributes) {
  dos::FindData find;
  return dos::FindFirst(pattern, attributes, &find) == dos::kOk;
}

std::string FirstFileMatching(const std::string& pattern, uint8_t attributes) {
  dos::FindData find;
  if (dos::FindFirst(pattern, attributes, &find) != dos::kOk) return "";
  // The search reports names in upper case; the sysop looks for the file
  // under the name it has on disk.
  std::string host;
  if (dos::ResolvePath(find.name, &host) != dos::kOk) return find.name;
  size_t slash = host.rfind('/');
  return slash == std::string::npos ? host : host.substr(slash + 1);
}

std::string NodeMarkerLine(const std::string& marker) {
  return "Found the node marker " + marker +
         "; if no node is running, it is stale and may be deleted.";
}

void CheckNoActiveNode() {
  const std::string marker = FirstFileMatching(kNodeMarkerPattern, kNodeMarkerAttributes);
  if (marker.empty()) return;
  dos::WriteFailureLine(kNodeActiveMessage);
  dos::WriteFailureLine(NodeMarkerLine(marker));
  dos::Flush();
  std::exit(kNodeActiveExit);
}

}  // namespace bbs
