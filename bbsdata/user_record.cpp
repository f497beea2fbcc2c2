#include "bbsdata/user_record.h"

#include <cstdint>
#include <string_view>

namespace bbs {

std::string NameKey(const std::string& name) {
  std::string key;
  NameKeyInto(name, &key);
  return key;
}

void NameKeyInto(const std::string& name, std::string* key) {
  // TrimBlanks, without a copy.
  size_t end = name.size();
  while (end > 0 && static_cast<uint8_t>(name[end - 1]) <= 0x20) --end;
  size_t start = 0;
  while (start < end && static_cast<uint8_t>(name[start]) <= 0x20) ++start;
  const std::string_view trimmed(name.data() + start, end - start);
  size_t lastBlank = trimmed.rfind(' ');
  if (lastBlank == std::string_view::npos) {
    key->assign(trimmed);
    return;
  }
  const std::string_view lastWord = trimmed.substr(lastBlank + 1);
  // The removal starts where the last word first occurs, which for
  // "SAM SAM" is the very start of the name.
  const std::string_view remainder = trimmed.substr(0, trimmed.find(lastWord));
  key->assign(lastWord).append(1, ' ').append(remainder);
  if (key->size() > 35) key->resize(35);
}

}  // namespace bbs
