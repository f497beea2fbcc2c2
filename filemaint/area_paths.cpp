/*
 * Builds area directory paths from the BBS directory, a drive letter and an area name: each
 * compares the drive text with the BBS directory's first three characters, and ScanDirectory also
 * drops an "X:" name prefix.
 */
#include "filemaint/area_paths.h"

namespace filemaint {

namespace {
std::string DriveText(char drive) { return std::string(1, drive) + ":\\"; }
}  // namespace

std::string AreaDirectory(const std::string& bbsDirectory, char drive, const std::string& name) {
  // With "C:\BBS" and drive 'C', UTILS gives "C:\BBS\UTILS"; with "C:\" the size test fails and
  // UTILS lands in the root.
  if (DriveText(drive) == bbsDirectory.substr(0, 3) && bbsDirectory.size() > 3) {
    return bbsDirectory + "\\" + name;
  }
  return DriveText(drive) + name;
}

std::string ScanDirectory(const std::string& bbsDirectory, char drive, const std::string& name) {
  std::string directory = DriveText(drive);
  if (bbsDirectory.size() > 3 && directory == bbsDirectory.substr(0, 3)) {
    directory += bbsDirectory.substr(3) + "\\";
  }
  // "E:DOCS" becomes "DOCS" under the drive of `drive`; the prefix's letter E is not used.
  if (name.size() >= 2 && name[1] == ':') return directory + name.substr(2);
  return directory + name;
}

}  // namespace filemaint
