// The settings of the installation: CONFIG.BB# (one record), SECTION.BB#
// (a whole number of area records) and the directories they name, the
// caller counter LCALR#, and the descriptions of NEWIN.DAT against the
// file areas.  Directories are looked at, never made.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bbsdata/config_record.h"
#include "bbsdata/newin.h"
#include "bbsdata/section_record.h"
#include "bbsdata/text.h"
#include "check/host_file.h"
#include "check/report.h"
#include "check/vlmcheck.h"
#include "dos/dos.h"

namespace check {

namespace {

std::string Num(int64_t v) { return std::to_string(v); }

const char kRestoreConfig[] =
    "restore CONFIG.BB# from your last backup, or make it anew with the BBS's SETUP.EXE";
const char kRestoreSection[] =
    "restore SECTION.BB# from your last backup, or make it anew with the BBS's SETUP.EXE";
const char kMakeAreaDirectories[] = "run VLMFILE, which makes the missing area directories";

// A counted string's length byte against its capacity.
void CheckCounted(const std::string& file, const std::string& where, const uint8_t* field,
                  size_t capacity, const std::string& name, const char* repair) {
  if (field[0] > capacity) {
    Problem(file, where + name + " has length " + Num(field[0]) + ", more than its capacity " +
                      Num(capacity));
    Repair(file, repair);
  }
}

// A wrong file size is reported, but the fields are still checked as long as one whole record
// could be read from the start of the file.
void CheckConfig() {
  Located config = Locate(bbs::kConfigFileName);
  if (!config.exists) {
    Problem(config.shown, "is missing");
    Repair(config.shown, kRestoreConfig);
    return;
  }
  HostFile file;
  int error = OpenHostFile(config.host, &file);
  if (error != 0) {
    Unreadable(config.shown, "cannot be read: " + ErrorText(error));
    return;
  }
  bbs::ConfigRecord r;
  // ReadSome returns how many bytes it got, so a short file is told apart from a read error, which
  // sets readError.
  size_t got = ReadSome(file, 0, r.bytes.data(), r.bytes.size());
  if (file.readError != 0) {
    Unreadable(config.shown, "cannot be read: " + ErrorText(file.readError));
    CloseHostFile(&file);
    return;
  }
  const std::string& name = config.shown;
  if (file.size != static_cast<int64_t>(bbs::kConfigRecordSize)) {
    Problem(name, "holds " + Num(file.size) + " bytes, not one record of " +
                      Num(bbs::kConfigRecordSize));
    Repair(name, kRestoreConfig);
  }
  CloseHostFile(&file);
  // Fewer bytes than a record would leave fields unread, so checking them would mean nothing.
  if (got < bbs::kConfigRecordSize) return;  // the fields cannot be trusted

  struct Field {
    size_t offset;
    size_t capacity;
    std::string name;
  };
  std::vector<Field> fields = {{bbs::kCfgMenuList, 80, "menuList"},
                               {bbs::kCfgSysopName, 35, "sysopName"},
                               {bbs::kCfgMailDirectory, 80, "mailDirectory"},
                               {bbs::kCfgScrambledWord, 8, "scrambledWord"}};
  // Text fields 3 to 21: ConfigTextField gives each one's place and capacity, and a k for which it
  // returns false is skipped.
  for (int k = 3; k <= 21; ++k) {
    Field f{0, 0, "text" + Num(k)};
    if (bbs::ConfigTextField(k, &f.offset, &f.capacity)) fields.push_back(f);
  }
  for (const Field& f : fields) {
    CheckCounted(name, "offset " + Num(f.offset) + ": ", &r.bytes[f.offset], f.capacity, f.name,
                 kRestoreConfig);
  }
  // Every switch byte is a flag: anything above 1 is reported.
  for (int k = 1; k <= bbs::kConfigSwitchCount; ++k) {
    if (r.switchByte(k) > 1) {
      Problem(name, "switch " + Num(k) + " holds " + Num(r.switchByte(k)) + ", not 0 or 1");
      Repair(name, kRestoreConfig);
    }
  }
  if (r.choice() > 2) {
    Problem(name, "choice holds " + Num(r.choice()) + ", not 0, 1 or 2");
    Repair(name, kRestoreConfig);
  }
  Checked(name, "one record of 1226 bytes, counted strings within their capacity, switches "
                "0 or 1, choice 0 to 2");
}

// The directory that holds an area's files, as VLMFILE finds it: below the
// BBS directory when the area is on the BBS's drive (the letter's case
// counts) and the BBS directory is not a root, else in the root of the
// area's drive.
std::string AreaDirectory(const std::string& bbsDirectory, char drive, const std::string& name) {
  std::string driveText = std::string(1, drive) + ":\\";
  if (driveText == bbsDirectory.substr(0, 3) && bbsDirectory.size() > 3) {
    return bbsDirectory + "\\" + name;
  }
  return driveText + name;
}

// "" when the DOS path is a directory, else what is wrong with it.
std::string DirectoryTrouble(const std::string& path) {
  uint8_t attributes = 0;
  int rc = dos::GetAttributes(path, &attributes);
  if (rc == dos::kOk) {
    return (attributes & dos::kAttrDirectory) ? "" : "is a file, not a directory";
  }
  // Result 15 is reported as an unmapped drive, naming the VLM_DRIVE_ variable for the path's
  // drive letter, upper-cased.
  if (rc == 15) return "lies on a drive that is not mapped (set VLM_DRIVE_" +
                       std::string(1, static_cast<char>(std::toupper(path[0]))) + ")";
  return "does not exist";
}

// Walks every area record: it checks counted strings, message area numbering and file area
// directories, and it fills FileAreaNames and SectionRead for CheckDescriptionAreas.
void CheckSection(const std::string& mailDirectory) {
  Located section = Locate(bbs::kSectionFileName);
  if (!section.exists) {
    Problem(section.shown, "is missing");
    Repair(section.shown, kRestoreSection);
    return;
  }
  HostFile file;
  int error = OpenHostFile(section.host, &file);
  if (error != 0) {
    Unreadable(section.shown, "cannot be read: " + ErrorText(error));
    return;
  }
  const std::string& name = section.shown;
  if (file.size % static_cast<int64_t>(bbs::kSectionRecordSize) != 0) {
    Problem(name, "ends in " + Num(file.size % bbs::kSectionRecordSize) +
                      " bytes that make no whole record of " + Num(bbs::kSectionRecordSize));
    Repair(name, kRestoreSection);
  }
  const std::string bbsDirectory = dos::CurrentDirectory();
  RecordStream stream;
  StartRecordStream(file, bbs::kSectionRecordSize, 0, &stream);
  int64_t n = 0;
  int64_t areas = 0;
  // Message areas other than COMBINED must be numbered 1, 2, 3 ... in file order.
  int16_t expectedNumber = 1;
  bool external = false;
  while (const uint8_t* bytes = NextRecord(stream, &n)) {
    ++areas;
    bbs::SectionRecord r;
    std::copy(bytes, bytes + bbs::kSectionRecordSize, r.bytes);
    std::string where = "record " + Num(n) + ": ";
    CheckCounted(name, where, r.bytes + bbs::kSectionAreaNameOffset,
                 bbs::kSectionAreaNameCapacity, "areaName", kRestoreSection);
    CheckCounted(name, where, r.bytes + bbs::kSectionAreaTitleOffset,
                 bbs::kSectionAreaTitleCapacity, "areaTitle", kRestoreSection);
    // `stored` keeps the blanks of the record; `area` has them trimmed and is what the messages
    // and FileAreaNames use. The SYSTEM test below compares the untrimmed name.
    const std::string stored = bbs::SectionAreaName(r);
    const std::string area = bbs::TrimBlanks(stored);
    where = "record " + Num(n) + " (area " + area + "): ";
    if (bbs::IsMessageArea(r)) {
      int16_t number = bbs::SectionAreaNumber(r);
      if (area == "COMBINED") {
        if (number != 0) {
          Problem(name, where + "the combined area has number " + Num(number) + ", not 0");
          Repair(name, kRestoreSection);
        }
      } else {
        if (number != expectedNumber) {
          Problem(name, where + "message area number " + Num(number) + " where " +
                            Num(expectedNumber) + " follows in file order");
          Repair(name, kRestoreSection);
        }
        if (number > 99) {
          Problem(name, where + "message area number " + Num(number) + " is above 99");
          Repair(name, kRestoreSection);
        }
        // The expectation follows the stored number, not the expected one, so one wrong number
        // gives one problem rather than one on every later area. For example, 1, 2, 5, 6 reports
        // only 5.
        expectedNumber = static_cast<int16_t>(number + 1);
        // An externally marked area or one named NETMAIL means the mail directory must exist
        // (checked after the walk).
        if (bbs::SectionExternalMark(r) != 0 || area == "NETMAIL") external = true;
      }
    } else if (bbs::IsFileArea(r)) {
      // Collected for every file area, before the directory check below can skip one.
      FileAreaNames.insert(area);
      if (bbs::SectionExternalMark(r) != 0) {
        Problem(name, where + "a file area with externalMark " +
                          Num(bbs::SectionExternalMark(r)) + ", not 0");
        Repair(name, kRestoreSection);
      }
      char drive = bbs::SectionDrive(r);
      // The BBS's own file area has no directory of its own.
      if (stored == "SYSTEM" && !bbsDirectory.empty() && drive == bbsDirectory[0]) continue;
      std::string directory = AreaDirectory(bbsDirectory, drive, area);
      std::string trouble = DirectoryTrouble(directory);
      if (!trouble.empty()) {
        Problem(name, where + "its directory " + directory + " " + trouble);
        // When the directory sits on an unmapped drive, the repair asks to map the drive first,
        // since VLMFILE could not make the directory otherwise.
        Repair(name, trouble.find("VLM_DRIVE_") != std::string::npos
                         ? "map the drive its areas name (VLM_DRIVE_x), then " +
                               std::string(kMakeAreaDirectories)
                         : kMakeAreaDirectories);
      }
    }
  }
  // SectionRead is set only when the whole file was read, so the description check runs only
  // against a complete list of file areas.
  if (file.readError != 0) {
    Unreadable(name, "cannot be read to its end: " + ErrorText(file.readError));
  } else {
    SectionRead = true;
  }
  CloseHostFile(&file);
  Checked(name, Num(areas) + " areas: whole records, counted strings within their capacity, "
                "message areas numbered 1, 2, 3 ... (COMBINED 0), file areas' directories "
                "there");

  if (external && !mailDirectory.empty()) {
    std::string trouble = DirectoryTrouble(mailDirectory);
    if (!trouble.empty()) {
      Located config = Locate(bbs::kConfigFileName);
      // The mail directory is a setting of CONFIG.BB#, so its problem and repair are filed under
      // that file.
      Problem(config.shown, "the mail directory " + mailDirectory + " " + trouble);
      Repair(config.shown, "make the mail directory, or set the right one with the BBS's "
                           "SETUP.EXE");
    } else {
      Checked(mailDirectory, "the mail directory of the echomail and netmail areas is there");
    }
  }
}

// Reads CONFIG.BB# on its own, apart from CheckConfig. It returns "" when the file is absent,
// cannot be opened or does not yield a whole record, and CheckSection then skips the mail
// directory check.
std::string MailDirectory() {
  Located config = Locate(bbs::kConfigFileName);
  HostFile file;
  if (!config.exists || OpenHostFile(config.host, &file) != 0) return "";
  bbs::ConfigRecord r;
  bool ok = ReadAt(file, 0, r.bytes.data(), r.bytes.size());
  CloseHostFile(&file);
  return ok ? r.mailDirectory() : "";
}

// An absent counter is not a problem. Otherwise the file must hold 1 to 5 bytes, all digits, no
// leading zero unless it is the single digit 0, and a value of at most 65535. For example, "65535"
// passes, while "070", "65536" and "123" followed by CR LF fail.
void CheckCallerCounter() {
  Located counter = Locate("LCALR#");
  if (!counter.exists) return;
  HostFile file;
  int error = OpenHostFile(counter.host, &file);
  if (error != 0) {
    Unreadable(counter.shown, "cannot be read: " + ErrorText(error));
    return;
  }
  char text[8] = {};
  size_t got = ReadSome(file, 0, text, sizeof text);
  CloseHostFile(&file);
  std::string digits(text, got);
  // The && order matters: stol is reached only with 1 to 5 digits, so it cannot throw or overflow.
  bool ok = file.size >= 1 && file.size <= 5 && !digits.empty() &&
            std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
            (digits.size() == 1 || digits[0] != '0') && std::stol(digits) <= 65535;
  if (!ok) {
    Problem(counter.shown, "does not hold a caller count (digits only, 0 to 65535)");
    Repair(counter.shown, "write the caller count into it, digits only and no line end");
  }
  Checked(counter.shown, "the caller count: digits only, 0 to 65535");
}

}  // namespace

// CheckConfig reports on CONFIG.BB#; MailDirectory reads it again on its own, so a bad CONFIG.BB#
// does not stop the section check.
void CheckSettings() {
  CheckConfig();
  CheckSection(MailDirectory());
  CheckCallerCounter();
}

// Relies on SectionRead and FileAreaNames from CheckSection, so it must run after CheckSettings. A
// NEWIN.DAT that is absent or cannot be opened is passed over silently.
void CheckDescriptionAreas() {
  if (!SectionRead) return;
  Located newin = Locate(bbs::kNewinDataFile);
  HostFile file;
  if (!newin.exists || OpenHostFile(newin.host, &file) != 0) return;
  RecordStream stream;
  // The stream starts at record 1, so record 0 is never checked as a description.
  StartRecordStream(file, bbs::kNewinRecordSize, 1, &stream);
  int64_t n = 0;
  int64_t checked = 0;
  while (const uint8_t* bytes = NextRecord(stream, &n)) {
    bbs::NewinRecord r;
    std::copy(bytes, bytes + bbs::kNewinRecordSize, r.bytes.begin());
    // Deleted descriptions and those already marked missing are left alone
    // by every program.
    if (r.storeLink() != 0 || r.fileState() == bbs::kFileStateMissing) continue;
    ++checked;
    // The area name is matched exactly against the trimmed names gathered from SECTION.BB#.
    if (FileAreaNames.count(r.areaName()) == 0) {
      Problem(newin.shown, "record " + Num(n) + " (" + r.fileName() + "): its area \"" +
                               r.areaName() + "\" is no file area of SECTION.BB#");
      Repair(newin.shown,
             "move those descriptions to an existing area with AREA-TAG OLDNAME NEWNAME, or "
             "run VLMFILE, which marks them missing");
    }
  }
  CloseHostFile(&file);
  Checked(newin.shown, Num(checked) + " descriptions: each in a file area of SECTION.BB#");
}

}  // namespace check
