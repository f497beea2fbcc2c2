// The area table: one entry for every file area of SECTION.BB#, in file
// order, built once at the start of a run and kept until its end.  Loading
// it also makes the directory of every file area that lacks one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "filemaint/area_paths.h"

namespace filemaint {

struct AreaEntry {
  char drive = 'C';            // drive letter of the area's disk, as stored
  std::string name;            // areaName after TrimBlanks
  int16_t newFileSetting = 0;  // the stored setting, 0 when it was 0 or less
  // False when the area's directory can be neither entered nor made (its
  // drive letter is not mapped, something else stands in its place): the
  // run then leaves the area's descriptions exactly as they are.
  bool reachable = true;
};

// The BBS directory: the current directory at start, with its drive
// ("C:\BBS"), and its first three characters, the BBS drive text ("C:\").
extern std::string BbsDirectory;
extern std::string BbsDriveText;

// The file areas in the order of SECTION.BB#.
extern std::vector<AreaEntry> AreaTable;

// Takes the current directory as the BBS directory.
void TakeBbsDirectory();

// True for the BBS's own area: SYSTEM on the drive of the BBS directory.
// It gets no directory of its own and is never scanned for new files.
bool IsBbsSystemArea(char drive, const std::string& name);

// Reads SECTION.BB# into AreaTable and makes the missing area directories,
// writing a line for each one made; an area whose directory cannot be
// entered afterwards is marked not reachable.  A missing or unopenable SECTION.BB#
// is reported on the console (with the bell) and gives false; any other
// failing file operation ends the run with a run-time error report.
bool LoadAreaTable();

// The drive letter of the first area with exactly this name.
std::optional<char> FindArea(const std::string& name);
// That area's entry, nullptr when there is none.
const AreaEntry* FindAreaEntry(const std::string& name);

}  // namespace filemaint
