// Store names, file names and number keys: the parts of the engine that
// touch no file.
#include <string>

#include "store/store.h"

namespace store {

StoreName SplitStoreName(const std::string& name) {
  std::string text;
  for (char c : name) {
    if (c != ' ') text += c;
  }
  StoreName parts;
  size_t first = text.find(';');
  if (first == std::string::npos) {
    parts.dataBase = text;
  } else {
    parts.dataBase = text.substr(0, first);
    size_t second = text.find(';', first + 1);
    if (second == std::string::npos) {
      parts.indexBase = text.substr(first + 1);
    } else {
      parts.indexBase = text.substr(first + 1, second - first - 1);
      parts.saveBase = text.substr(second + 1);
    }
  }
  // A missing part is the part before it.
  if (parts.indexBase.empty()) parts.indexBase = parts.dataBase;
  parts.saveGiven = !parts.saveBase.empty();
  if (parts.saveBase.empty()) parts.saveBase = parts.indexBase;
  return parts;
}

std::string ForceExtension(const std::string& name, const std::string& extension) {
  size_t dot = name.rfind('.');
  // The dot belongs to the file name only when no directory separator follows
  // it ("..\NEWIN" has none of its own).
  if (dot != std::string::npos && name.find_first_of("\\/", dot) == std::string::npos) {
    return name.substr(0, dot + 1) + extension;
  }
  return name + "." + extension;
}

std::string IntToKey(uint16_t value) {
  std::string key(2, '\0');
  key[0] = static_cast<char>(value >> 8);
  key[1] = static_cast<char>(value & 0xFF);
  return key;
}

}  // namespace store
