// The first two steps: the 5.x configuration text becomes the 6.0
// configuration record, and the caller counter moves from LOG.BB# to LCALR#.

#include <string>

#include "bbsdata/bytes.h"
#include "bbsdata/caller_counter.h"
#include "bbsdata/config_record.h"
#include "bbsdata/runerror.h"
#include "bbsdata/text.h"
#include "convert/config_text.h"
#include "convert/convert.h"
#include "dos/dos.h"

namespace convert {

std::string sysopFirstName;
std::string sysopLastName;

namespace {

// Port settings every converted configuration carries.
constexpr uint16_t kPortAddress[4] = {0x03F8, 0x02F8, 0x03E8, 0x02E8};
constexpr uint8_t kPortInterrupt[4] = {4, 3, 4, 3};

// The 5.x text as the reader asks for it, block by block from the open
// file; a failing read ends the run with the run-time error report.
size_t ReadConfigBlock(void* context, uint8_t* buffer, size_t size) {
  return bbs::CheckedRead(*static_cast<int*>(context), buffer, size);
}

void FillRecord(const OldConfigText& old, bbs::ConfigRecord& record) {
  // N1..N30 are the settings 0..29, back to back from offset 0.
  for (int i = 0; i < bbs::kConfigSettingCount; ++i) record.setSetting(i, old.numbers[i]);
  record.setSetting31(static_cast<uint8_t>(old.numbers[30]));
  record.setSetting32(old.numbers[31]);
  record.setZone(old.numbers[32]);
  record.setSetting34(old.numbers[33]);
  int16_t choice = old.numbers[34];
  record.setChoice(choice == 2 ? 1 : choice == 3 ? 2 : 0);
  record.setSetting36(old.numbers[35]);
  record.setPoint(old.numbers[36]);
  // F1 only ended N37; F2..F14 are the switches, on for an upper-case T.
  for (int k = 1; k <= bbs::kConfigSwitchCount; ++k) {
    record.setSwitchByte(k, old.flags[static_cast<size_t>(k)] == 'T' ? 1 : 0);
  }
  record.setMenuList(old.menuList.empty() ? std::string(kDefaultMenuList)
                                          : bbs::TrimBlanks(old.menuList));

  const std::string sysop = bbs::UpperCase(old.lines[0]);
  record.setSysopName(sysop);
  size_t blank = sysop.find(' ');
  if (blank == std::string::npos) {
    sysopFirstName.clear();
    sysopLastName = sysop;
  } else {
    sysopFirstName = sysop.substr(0, blank);
    sysopLastName = sysop.substr(blank + 1);
  }
  record.setMailDirectory(old.lines[1]);
  record.setText(3, old.lines[2]);
  record.setText(4, old.lines[3]);
  // The text keeps the word scrambled as the record does; unscrambling on
  // reading and scrambling again on writing leaves its characters as they
  // are, so they go over unchanged.
  record.setScrambledWord(old.lines[4]);
  for (int k = 6; k <= 20; ++k) record.setText(k, old.lines[static_cast<size_t>(k - 1)]);
  record.setText(21, bbs::UpperCase(old.lines[20]));

  for (int k = 1; k <= bbs::kConfigPortCount; ++k) {
    record.setPortAddress(k, kPortAddress[k - 1]);
    record.setPortInterrupt(k, kPortInterrupt[k - 1]);
  }
}

}  // namespace

void ConvertConfig() {
  bbs::ConfigRecord record;
  sysopFirstName.clear();
  sysopLastName.clear();
  int handle = -1;
  if (OpenOrReportMissing(bbs::kConfigFileName, 0, &handle)) {
    OldConfigText old;
    if (ParseOldConfig(ReadConfigBlock, &handle, &old) != 0) {
      bbs::RuntimeError(kBadNumericFormat, "read", bbs::kConfigFileName);
    }
    FillRecord(old, record);
    bbs::CheckedClose(handle);
  }
  // The 5.x text stays until every file is converted: a run stopped before
  // then starts again from it.
  handle = bbs::CheckedCreate(kNewConfigFile);
  bbs::CheckedWrite(handle, record.bytes.data(), record.bytes.size());
  dos::SetVideoMode();
  bbs::CheckedClose(handle);
}

void ConvertLog() {
  int handle = -1;
  if (!OpenOrReportMissing(bbs::kOldLogFile, 2, &handle)) {
    return;
  }
  bbs::NameHandle(handle, bbs::kOldLogFile);
  uint8_t record[bbs::kOldLogRecordSize];
  bbs::CheckedReadExact(handle, record, sizeof record);
  bbs::CheckedClose(handle);
  // LCALR# first: until it is written the 5.x log holds the only copy of the
  // count, so a failure to write it must leave LOG.BB# where it is.
  // LOG.BB# goes with the other 5.x files, once everything is converted.
  bbs::WriteCallerCounter(bbs::kCallerCounterFile, bbs::GetU16(record + bbs::kOldLogCounterOffset));
}

}  // namespace convert
