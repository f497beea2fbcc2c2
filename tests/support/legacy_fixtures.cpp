/*
 * Builds the files of an older board layout byte by byte: the user, user index, newin, section,
 * summary, message and log files, and the configuration as text. It also builds
 * ExpectedConfigRecord, the 1226-byte record laid out from ConfigItems. Most record files are a
 * Header followed by fixed-size records appended in order; the section and message files have no
 * header. WriteSample5x writes a whole sample directory from these builders.
 */
#include "tests/support/legacy_fixtures.h"

namespace testsupport {

namespace {

// A header record of `length` bytes: offset 12 holds the stored length;
// the three 32-bit values before it carry something recognisable.
Bytes Header(size_t length, uint16_t stored) {
  Bytes b(length, 0);
  PutLE(b, 0, 0x11111111, 4);
  PutLE(b, 4, 0x22222222, 4);
  PutLE(b, 8, 0x33333333, 4);
  // Bytes past 13 stay zero.
  PutLE(b, 12, stored, 2);
  return b;
}

void Append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

}  // namespace

Bytes OldUserRecordBytes(const OldUserFx& user) {
  Bytes b(285, 0);
  PutLE(b, 0, static_cast<uint32_t>(user.mark), 4);
  PutCountedString(b, 4, 10, user.first);
  PutCountedString(b, 15, 15, user.last);
  // Bytes 31 onward count up from seed and wrap past 255, so seed 10 gives 10, 11, 12 and so on,
  // and each user's tail differs by its seed.
  for (size_t i = 31; i < 285; ++i) b[i] = static_cast<uint8_t>(user.seed + (i - 31));
  return b;
}

Bytes OldUserFile(const std::vector<OldUserFx>& users, uint16_t storedLength) {
  Bytes b = Header(285, storedLength);
  for (const auto& u : users) Append(b, OldUserRecordBytes(u));
  return b;
}

Bytes OldUserIndexFile(uint16_t storedPageLength) { return Header(1977, storedPageLength); }

Bytes OldNewinFile(const std::vector<OldNewinFx>& records) {
  // Both the header length and the stored length equal the 124-byte record size.
  Bytes file = Header(124, 124);
  for (const auto& r : records) {
    Bytes b(124, 0);
    for (size_t i = 0; i < 6; ++i) b[i] = r.made[i];
    b[6] = r.state;
    PutCountedString(b, 7, 12, r.fileName);
    PutLE(b, 20, r.uploader, 2);
    PutCountedString(b, 22, 12, r.area);
    PutCountedString(b, 35, 78, r.description);
    for (size_t i = 0; i < 10; ++i) b[114 + i] = r.bookkeeping[i];
    Append(file, b);
  }
  return file;
}

Bytes OldSectionRecordBytes(const OldSectionFx& area) {
  Bytes b(72, 0);
  b[0] = static_cast<uint8_t>(area.drive);
  // Negative numbers become their 16-bit two's-complement bytes.
  PutLE(b, 1, static_cast<uint16_t>(area.number), 2);
  PutLE(b, 3, static_cast<uint16_t>(area.setting3), 2);
  PutLE(b, 5, static_cast<uint16_t>(area.newFileSetting), 2);
  PutCountedString(b, 7, 12, area.name);
  PutCountedString(b, 20, 50, area.title);
  b[71] = static_cast<uint8_t>(area.kind);
  return b;
}

Bytes OldSectionFile(const std::vector<OldSectionFx>& areas) {
  Bytes file;
  for (const auto& a : areas) Append(file, OldSectionRecordBytes(a));
  return file;
}

Bytes OldSummaryRecordBytes(const OldSummaryFx& s) {
  Bytes b(79, 0);
  for (size_t i = 0; i < 6; ++i) b[i] = s.written[i];
  b[6] = s.status;
  b[7] = s.area;
  PutLE(b, 8, 0xBEEF, 2);  // not read
  PutLE(b, 10, s.mark, 2);
  PutLE(b, 12, 0xCAFE, 2);  // not read
  PutLE(b, 14, static_cast<uint16_t>(s.author), 2);
  PutLE(b, 16, static_cast<uint16_t>(s.addressee), 2);
  PutCountedString(b, 18, 56, s.subject);
  PutLE(b, 75, s.firstLine, 2);
  PutLE(b, 77, s.lineCount, 2);
  return b;
}

Bytes OldSummaryFile(const std::vector<OldSummaryFx>& summaries) {
  Bytes file = Header(79, 79);
  for (const auto& s : summaries) Append(file, OldSummaryRecordBytes(s));
  return file;
}

Bytes OldMessageFile(const std::vector<std::string>& lines) {
  Bytes file;
  for (const auto& line : lines) {
    Bytes b(73, 0);
    // Each line becomes a 73-byte record: a length byte and up to 72 characters, with longer lines
    // cut at 72.
    PutCountedString(b, 0, 72, line);
    Append(file, b);
  }
  return file;
}

Bytes OldLogFile(uint16_t counter, int records) {
  // The file is records times 22 bytes of 0x5A, with only the counter at bytes 7 and 8 set; with 0
  // records, PutLE grows the file to 9 bytes.
  Bytes file(static_cast<size_t>(22 * records), 0x5A);
  PutLE(file, 7, counter, 2);
  return file;
}

std::string OldConfigText(const std::vector<std::string>& numbers, const std::string& flags,
                          const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < numbers.size(); ++i) {
    text += numbers[i];
    // Numbers are separated by spaces, with CRLF after every tenth and nothing after the last; the
    // flags follow on the same line after a space. Example: 37 numbers give lines of 10, 10, 10
    // and 7 numbers.
    text += (i + 1 < numbers.size()) ? ((i % 10 == 9) ? "\r\n" : " ") : "";
  }
  text += " " + flags + "\r\n";
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

Bytes ExpectedConfigRecord(const ConfigItems& items) {
  Bytes b(1226, 0);
  // The first 30 numbers fill 16-bit words at 0 to 58, and number 31 fills the single byte at 60.
  for (int i = 0; i < 30; ++i) PutLE(b, static_cast<size_t>(2 * i), static_cast<uint16_t>(items.numbers[i]), 2);
  b[60] = static_cast<uint8_t>(items.numbers[30]);
  // The ports and irqs tables go into fixed words at 61 to 67 and bytes at 69 to 72, whatever
  // items holds.
  const uint16_t ports[] = {0x03F8, 0x02F8, 0x03E8, 0x02E8};
  const uint8_t irqs[] = {4, 3, 4, 3};
  for (int k = 0; k < 4; ++k) {
    PutLE(b, static_cast<size_t>(61 + 2 * k), ports[k], 2);
    b[static_cast<size_t>(69 + k)] = irqs[k];
  }
  PutLE(b, 73, static_cast<uint16_t>(items.numbers[31]), 2);
  PutLE(b, 75, static_cast<uint16_t>(items.numbers[32]), 2);
  PutLE(b, 77, static_cast<uint16_t>(items.numbers[33]), 2);
  int n35 = items.numbers[34];
  // Number 35 is mapped: 2 gives 1, 3 gives 2, and anything else gives 0.
  b[79] = static_cast<uint8_t>(n35 == 2 ? 1 : n35 == 3 ? 2 : 0);
  PutLE(b, 80, static_cast<uint16_t>(items.numbers[35]), 2);
  PutLE(b, 82, static_cast<uint16_t>(items.numbers[36]), 2);
  for (size_t k = 0; k < 13; ++k) b[84 + k] = static_cast<uint8_t>(items.switches[k]);
  PutCountedString(b, 97, 80, items.menuList);
  const auto& t = items.texts;
  PutCountedString(b, 178, 35, t[0]);
  PutCountedString(b, 214, 80, t[1]);
  PutCountedString(b, 295, 80, t[2]);
  PutCountedString(b, 376, 72, t[3]);
  PutCountedString(b, 449, 8, t[4]);
  PutCountedString(b, 458, 80, t[5]);
  for (size_t j = 0; j < 9; ++j) PutCountedString(b, 539 + 51 * j, 50, t[6 + j]);  // L7..L15
  // The texts are not stored in order: L7..L15 end at 997, then t[20] goes at 998 and t[15] at
  // 1049.
  PutCountedString(b, 998, 50, t[20]);
  PutCountedString(b, 1049, 80, t[15]);
  for (size_t j = 0; j < 3; ++j) PutCountedString(b, 1130 + 15 * j, 14, t[16 + j]);  // L17..L19
  // t[19] at 1175 takes 51 bytes and ends at byte 1225, the last byte of the record.
  PutCountedString(b, 1175, 50, t[19]);
  return b;
}

void WriteSample5x(const std::string& dir) {
  std::vector<std::string> numbers;
  // The numbers default to i * 3, that is 3, 6, up to 111, and four of them are then overwritten.
  for (int i = 1; i <= 37; ++i) numbers.push_back(std::to_string(i * 3));
  numbers[26] = "120";  // node
  numbers[27] = "5030";  // net
  numbers[32] = "2";     // zone
  numbers[36] = "0";     // point
  std::vector<std::string> lines = {
      "Jim Smith", "C:\\MAIL", "Velmora sample board", "C:\\BBS\\TEXT", "\xE1\xE2\xE3",
      "C:\\BBS\\DOORS", "Welcome", "Goodbye", "News", "Bulletins", "Files", "Help",
      "Line 13", "Line 14", "Line 15", "C:\\BBS\\UPLOAD", "ALPHA", "BETA", "GAMMA",
      "Sample text 20", "sample board"};
  WriteText(dir + "/CONFIG.BB#", OldConfigText(numbers, "TFTFTFTFTFTFT P;A;S;NEWIN;G;B", lines));

  WriteBytes(dir + "/LOG.BB#", OldLogFile(120, 3));
  WriteBytes(dir + "/USERDAT.BB#",
             OldUserFile({{"SYSOP", "", 0, 10},
                          {"JOHN", "SMITH", 0, 20},
                          {"ANN", "LEE", 1, 30},
                          {"MARY", "JONES", 0, 40}}));
  WriteBytes(dir + "/USERIDX.BB#", OldUserIndexFile());

  OldNewinFx a{{0, 30, 12, 2, 4, 90}, 3, "GAME.ZIP", 2, "GAMES", "A little game", {}};
  OldNewinFx b{{0, 0, 9, 3, 4, 90}, 3, "EDITOR.ARC", 4, "UTILS", "A text editor", {}};
  OldNewinFx c{{0, 0, 9, 3, 4, 90}, 3, "OLD.TXT", 3, "UTILS", "From a deleted user", {}};
  WriteBytes(dir + "/NEWIN.BB#", OldNewinFile({a, b, c}));

  WriteBytes(dir + "/SECTION.BB#", OldSectionFile({{'M', 0, "SYSTEM", "All areas"},
                                                    {'M', 1, "GENERAL", "General talk"},
                                                    {'M', 4, "-FIDO", "Echo mail"},
                                                    {'F', 7, "GAMES", "Games"},
                                                    {'F', 0, "UTILS", "Utilities"}}));
  WriteBytes(dir + "/SUMMARY.BB#",
             OldSummaryFile({{{0, 15, 10, 1, 4, 90}, 3, 1, 0, 2, 0, "Hello all", 0, 2},
                             {{0, 20, 10, 1, 4, 90}, 2, 1, 0, 1, 2, "Re: Hello all", 2, 1},
                             {{0, 25, 10, 1, 4, 90}, 3, 4, 255, 4, 0, "Echo test", 3, 2}}));
  WriteBytes(dir + "/MESSAGE.BB#", OldMessageFile({"Hello everybody on the board.",
                                                   "Enjoy your stay.", "Welcome, John!",
                                                   "A message for the echo.", "-- Mary"}));
  WriteText(dir + "/STATS.BB#", "stats");
  WriteText(dir + "/LASTUSER", "MARY JONES");
  WriteText(dir + "/VLMEDIT.EXE", "MZ");
}

}  // namespace testsupport
