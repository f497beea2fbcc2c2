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

constexpr char kNewSectionFile[] = "SECTION.BAK";
constexpr char kSystemArea[] = "SYSTEM";
constexpr char kCombinedArea[] = "COMBINED";

}  // namespace

void RenumberSummaries(int oldNumber, int newNumber) {
  int handle = bbs::CheckedOpen(kOldSummaryFile, 2);
  uint8_t record[kOldSummaryRecordSize];
  bbs::CheckedReadExact(handle, record, sizeof record);
  while (bbs::CheckedRead(handle, record, sizeof record) == sizeof record) {
    if (record[kOldSummaryAreaOffset] != oldNumber) continue;
    record[kOldSummaryAreaOffset] = static_cast<uint8_t>(newNumber);
    bbs::CheckedSeek(handle, -static_cast<int64_t>(sizeof record), 1);
    bbs::CheckedWrite(handle, record, sizeof record);
  }
  bbs::CheckedClose(handle);
}

void ConvertAreas() {
  int input = -1;
  if (dos::Open(kOldSectionFile, 2, &input) != dos::kOk) {
    ReportMissing(kOldSectionFile);
    return;
  }
  bbs::NameHandle(input, kOldSectionFile);
  int output = bbs::CheckedCreateFresh(kNewSectionFile);
  int16_t nextNumber = 1;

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
      RenumberSummaries(oldNumber, nextNumber);
      ++nextNumber;
    }
  }
  bbs::CheckedClose(input);
  bbs::CheckedClose(output);
  bbs::CheckedDelete(kOldSectionFile);
  bbs::CheckedRename(kNewSectionFile, kOldSectionFile);
}

}  // namespace convert
