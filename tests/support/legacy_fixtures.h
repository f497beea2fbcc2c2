// Fixture builders for 5.x installations: the bytes of the 5.x data files,
// laid out by hand from their formats (independently of the converter's own
// layout headers), and a small complete installation for end-to-end runs.
//
// USERDAT.BB# record (285):  0 mark(4) 4 first name(1+10) 15 last name(1+15)
//                            31.. settings carried (31-126, 129-136)
// USERIDX.BB# page (1977):   page 0 is the header; offset 12 the page length
// NEWIN.BB# record (124):    0 stamp(6) 6 state 7 file(1+12) 20 uploader(2)
//                            22 area(1+12) 35 description(1+78) 114 words(4)
//                            118 block(6)
// SECTION.BB# record (72):   0 drive 1 number(2) 3 setting(2) 5 newFile(2)
//                            7 name(1+12) 20 title(1+50) 71 kind
// SUMMARY.BB# record (79):   0 stamp(6) 6 status 7 area 10 mark(2)
//                            14 author(2) 16 addressee(2) 18 subject(1+56)
//                            75 first line(2) 77 line count(2)
// MESSAGE.BB# record (73):   a line, counted string of capacity 72
// LOG.BB# record (22):       7 caller counter(2)
//
// Record 0 of USERDAT.BB#, USERIDX.BB#, NEWIN.BB# and SUMMARY.BB# is a
// header whose 16-bit word at offset 12 is the record length.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/e2e.h"

namespace testsupport {

struct OldUserFx {
  std::string first;
  std::string last;
  int32_t mark = 0;     // 0 in use
  uint8_t seed = 0;     // bytes 31..284 are seed, seed+1, ... (mod 256)
};
// The 285 bytes of one user record.
Bytes OldUserRecordBytes(const OldUserFx& user);
// Header (stored record length `storedLength`) and the users as records 1...
Bytes OldUserFile(const std::vector<OldUserFx>& users, uint16_t storedLength = 285);
// Just the header page of the user index, its stored page length given.
Bytes OldUserIndexFile(uint16_t storedPageLength = 1977);

struct OldNewinFx {
  std::array<uint8_t, 6> made{};
  uint8_t state = 3;
  std::string fileName;
  uint16_t uploader = 0;
  std::string area;
  std::string description;
  std::array<uint8_t, 10> bookkeeping{};  // the two words and the block
};
Bytes OldNewinFile(const std::vector<OldNewinFx>& records);

struct OldSectionFx {
  char kind = 'M';
  int16_t number = 0;
  std::string name;
  std::string title;
  char drive = 'C';
  int16_t setting3 = 0;
  int16_t newFileSetting = 0;
};
Bytes OldSectionRecordBytes(const OldSectionFx& area);
Bytes OldSectionFile(const std::vector<OldSectionFx>& areas);

struct OldSummaryFx {
  std::array<uint8_t, 6> written{};
  uint8_t status = 3;
  uint8_t area = 1;
  uint16_t mark = 0;        // 255 gives flag bit 13
  int16_t author = 0;
  int16_t addressee = 0;
  std::string subject;
  uint16_t firstLine = 0;
  uint16_t lineCount = 0;
};
Bytes OldSummaryRecordBytes(const OldSummaryFx& summary);
Bytes OldSummaryFile(const std::vector<OldSummaryFx>& summaries);

// One 73-byte record per line (record 0 included).
Bytes OldMessageFile(const std::vector<std::string>& lines);

Bytes OldLogFile(uint16_t counter, int records = 1);

// A 5.x configuration text: 37 numbers, the flag characters, the menu list
// and 21 lines.  `numbers` is written as given (so "$1F" or "-3" may
// appear); flags follow N37 after one blank on the same line.
std::string OldConfigText(const std::vector<std::string>& numbers, const std::string& flags,
                          const std::vector<std::string>& lines);

// What a converted configuration holds, item by item, and the 1226 bytes
// of CONFIG.BB# laid out from the 6.0 record's offset table (ports and
// interrupts are the fixed ones; choice follows from N35).
struct ConfigItems {
  std::vector<int> numbers;          // N1..N37 as values
  std::string switches;              // 13 bytes, 0 or 1: switches 1..13
  std::string menuList;              // as stored
  std::vector<std::string> texts;    // L1..L21 as stored (cut, upper-cased)
};
Bytes ExpectedConfigRecord(const ConfigItems& items);

// A small 5.x installation, written into `dir`: configuration (sysop JIM
// SMITH), LOG.BB# (counter 120), users (SYSOP, JOHN SMITH, a deleted user),
// descriptions, areas, summaries and message lines, STATS.BB#, and a few of
// the old files the conversion erases.
void WriteSample5x(const std::string& dir);

}  // namespace testsupport
