#include "bbsdata/user_record.h"

#include "bbsdata/text.h"

namespace bbs {

std::string NameKey(const std::string& name) {
  std::string trimmed = TrimBlanks(name);
  size_t lastBlank = trimmed.rfind(' ');
  if (lastBlank == std::string::npos) return trimmed;
  std::string lastWord = trimmed.substr(lastBlank + 1);
  // The removal starts where the last word first occurs, which for
  // "SAM SAM" is the very start of the name.
  std::string remainder = trimmed.substr(0, trimmed.find(lastWord));
  std::string key = lastWord + " " + remainder;
  if (key.size() > 35) key.resize(35);
  return key;
}

}  // namespace bbs
