// The fourth step: the 5.x area table becomes the 6.0 SECTION.BB#.  Message
// areas are numbered 1, 2, 3 ... in file order (areas without a number or
// with a number already given out are dropped), SYSTEM becomes COMBINED, the
// 5.x echomail prefix "-" becomes externalMark, and the 5.x summaries follow
// their areas to the new numbers.

#include <string>

#include "bbsdata/runerror.h"
#include "bbsdata/section_record.h"
#include "convert/convert.h"
#include "convert/old_records.h"
#include "dos/dos.h"

namespace convert {

namespace {

constexpr char kSystemArea[] = "SYSTEM";
constexpr char kCombinedArea[] = "COMBINED";

// The new area byte of each 5.x area byte, -1 where it stays.  Areas are
// renumbered in file order and each new number is below every later old
// one, so a summary moved to a new number is never matched again: taking
// the first number given for each old byte is the same as rewriting the
// summaries area by area.
int16_t renumbered[256];
bool renumberedSet = false;  // ConvertAreas found a 5.x SECTION.BB#

}  // namespace

uint8_t RenumberedArea(uint8_t old) {
  if (!renumberedSet || renumbered[old] < 0) return old;
  return static_cast<uint8_t>(renumbered[old]);
}

void ConvertAreas() {
  int input = -1;
  if (!OpenOrReportMissing(kOldSectionFile, 2, &input)) {
    return;
  }
  bbs::NameHandle(input, kOldSectionFile);
  int output = bbs::CheckedCreateFresh(kNewSectionFile);
  int16_t nextNumber = 1;
  for (int16_t& n : renumbered) n = -1;
  renumberedSet = true;
  bool summariesSeen = false;

  bbs::SectionRecord record;
  // Whole 72-byte records; the new record is the old one plus externalMark.
  while (bbs::CheckedRead(input, record.bytes, kOldSectionRecordSize) == kOldSectionRecordSize) {
    // Names are compared as stored: exact and case-sensitive.
    const bool message = bbs::IsMessageArea(record);
    const std::string name = bbs::SectionAreaName(record);
    const int16_t number = bbs::SectionAreaNumber(record);
    bool keep = true;
    if (message && name != kSystemArea && number == 0) {
      keep = false;
      dos::WriteLine("Bad message area " + name + " deleted.");
    } else if (message && number > 0 && number < nextNumber) {
      keep = false;
      dos::WriteLine("Duplicate message area number " + name + " deleted.");
    }
    if (message && name == kSystemArea) {
      bbs::SetSectionAreaName(record, kCombinedArea);
      bbs::SetSectionAreaNumber(record, 0);
    }
    const std::string stored = bbs::SectionAreaName(record);
    if (message && !stored.empty() && stored[0] == '-') {
      bbs::SetSectionAreaName(record, stored.substr(1));
      bbs::SetSectionExternalMark(record, bbs::kSectionExternalMarkValue);
    } else {
      bbs::SetSectionExternalMark(record, 0);
    }
    if (!keep) continue;

    const int16_t oldNumber = bbs::SectionAreaNumber(record);
    const bool renumber = message && oldNumber != 0;
    if (renumber) bbs::SetSectionAreaNumber(record, nextNumber);
    bbs::CheckedWrite(output, record.bytes, bbs::kSectionRecordSize);
    if (renumber) {
      if (!summariesSeen) {
        // Messages to follow their area need the 5.x summaries.
        bbs::CheckedClose(bbs::CheckedOpen(kOldSummaryFile, 0));
        summariesSeen = true;
      }
      // Area bytes run from 0 to 255; other numbers match no summary.
      if (oldNumber >= 0 && oldNumber <= 255 && renumbered[oldNumber] < 0) {
        renumbered[oldNumber] = static_cast<int16_t>(nextNumber & 0xFF);
      }
      ++nextNumber;
    }
  }
  bbs::CheckedClose(input);
  bbs::CheckedClose(output);
}

}  // namespace convert
