#include "filemaint/area_table.h"

#include "bbsdata/runerror.h"
#include "bbsdata/section_record.h"
#include "bbsdata/text.h"
#include "dos/dos.h"
#include "filemaint/screen.h"

namespace filemaint {

std::string BbsDirectory;
std::string BbsDriveText;
std::vector<AreaEntry> AreaTable;

namespace {

std::string DriveText(char drive) { return std::string(1, drive) + ":\\"; }

bool OnBbsDrive(char drive) { return DriveText(drive) == BbsDriveText; }

}  // namespace

void TakeBbsDirectory() {
  BbsDirectory = dos::CurrentDirectory();
  BbsDriveText = BbsDirectory.substr(0, 3);
}

bool IsBbsSystemArea(char drive, const std::string& name) {
  return name == "SYSTEM" && !BbsDirectory.empty() && drive == BbsDirectory[0];
}

bool LoadAreaTable() {
  AreaTable.clear();
  int handle = -1;
  const int opened = dos::Open(bbs::kSectionFileName, 2, &handle);
  // A file that is there but cannot be read is no missing file: it must
  // not lead the sysop to make a new, empty one.
  if (opened != dos::kOk && opened != dos::kFileNotFound && opened != dos::kPathNotFound) {
    bbs::RuntimeError(opened, "open", bbs::kSectionFileName);
  }
  if (opened != dos::kOk) {
    // A failure message, in the details colour rather than the banner's.
    dos::SetColour(kDetailColour);
    dos::Bell();
    dos::WriteFailureLine("Section file not found. Run SETUP.EXE to create.");
    dos::Bell();
    dos::WriteFailureLine("Unable to continue.");
    return false;
  }
  bbs::NameHandle(handle, bbs::kSectionFileName);

  bbs::SectionRecord record;
  // A trailing piece shorter than a record is not a record.
  while (bbs::CheckedRead(handle, record.bytes, bbs::kSectionRecordSize) ==
         bbs::kSectionRecordSize) {
    if (!bbs::IsFileArea(record)) continue;

    const std::string storedName = bbs::SectionAreaName(record);
    const char drive = bbs::SectionDrive(record);
    AreaEntry entry;
    entry.drive = drive;
    entry.name = bbs::TrimBlanks(storedName);
    int16_t setting = bbs::SectionNewFileSetting(record);
    entry.newFileSetting = setting > 0 ? setting : 0;
    AreaTable.push_back(entry);

    // The BBS's own area needs no directory made; the test is on the name
    // as stored, as is the directory made below.
    if (storedName == "SYSTEM" && drive == BbsDirectory[0]) continue;

    const std::string directory = AreaDirectory(BbsDirectory, drive, storedName);
    // A letter nobody mapped is no place to make anything in.
    if (!dos::DriveMapped(drive)) {
      AreaTable.back().reachable = false;
      continue;
    }
    const bool elsewhere = !OnBbsDrive(drive);
    if (elsewhere) bbs::CheckedChangeDirectory(DriveText(drive));
    // Most often the directory is there already; that is no failure.
    if (dos::MakeDirectory(directory) == dos::kOk) {
      dos::SetColour(kDetailColour);
      dos::WriteLine("Creating Files sub-directory " + directory);
    }
    AreaTable.back().reachable = dos::ChangeDirectory(directory) == dos::kOk;
    bbs::CheckedChangeDirectory(BbsDirectory);
  }
  bbs::CheckedClose(handle);
  return true;
}

std::optional<char> FindArea(const std::string& name) {
  const AreaEntry* entry = FindAreaEntry(name);
  if (entry == nullptr) return std::nullopt;
  return entry->drive;
}

const AreaEntry* FindAreaEntry(const std::string& name) {
  for (const AreaEntry& entry : AreaTable) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

}  // namespace filemaint
