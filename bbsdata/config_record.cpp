/*
 * Implements the scrambled word's XOR rule and maps each numbered setting text to its offset and
 * capacity in the config record. text() and setText() read and write the counted string through
 * that map. An unknown number reads as empty and writes nothing.
 */
#include "bbsdata/config_record.h"

namespace bbs {

std::string ScrambleWord(const std::string& word) {
  // Words of zero or one character are stored plain, so they come back unchanged.
  if (word.size() <= 1) return word;
  std::string out = word;
  for (char& c : out) c = static_cast<char>(static_cast<uint8_t>(c) ^ kScrambleByte);
  return out;
}

bool ConfigTextField(int k, size_t* offset, size_t* capacity) {
  // Texts 7 to 15 lie 51 bytes apart (a length byte plus 50), so text 9 is at 539 + 102 = 641.
  // Texts 17 to 19 lie 15 bytes apart, so text 19 is at 1130 + 30 = 1160.
  if (k == 3) {
    *offset = kCfgText3;
    *capacity = 80;
  } else if (k == 4) {
    *offset = kCfgText4;
    *capacity = 72;
  } else if (k == 6) {
    *offset = kCfgText6;
    *capacity = 80;
  } else if (k >= 7 && k <= 15) {
    *offset = kCfgText7 + 51 * static_cast<size_t>(k - 7);
    *capacity = 50;
  } else if (k == 16) {
    *offset = kCfgText16;
    *capacity = 80;
  } else if (k >= 17 && k <= 19) {
    *offset = kCfgText17 + 15 * static_cast<size_t>(k - 17);
    *capacity = 14;
  } else if (k == 20) {
    *offset = kCfgText20;
    *capacity = 50;
  } else if (k == 21) {
    *offset = kCfgText21;
    *capacity = 50;
  } else {
    return false;
  }
  return true;
}

std::string ConfigRecord::text(int k) const {
  size_t offset = 0, capacity = 0;
  if (!ConfigTextField(k, &offset, &capacity)) return std::string();
  return GetCounted(&bytes[offset], capacity);
}

void ConfigRecord::setText(int k, const std::string& t) {
  size_t offset = 0, capacity = 0;
  if (!ConfigTextField(k, &offset, &capacity)) return;
  PutCounted(&bytes[offset], capacity, t);
}

}  // namespace bbs
