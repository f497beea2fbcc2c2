// Where the files of an area lie.  A drive letter with ":\" is a drive
// text; the BBS directory is a full DOS path with its drive ("C:\BBS").
#pragma once

#include <string>

namespace filemaint {

// The directory that holds an area's files: below the BBS directory when
// the drive is the BBS drive (the letter's case counts) and the BBS
// directory is not a root, else in the root of the area's drive.
std::string AreaDirectory(const std::string& bbsDirectory, char drive, const std::string& name);

// The directory the scan of an area lists.  For a name without a drive
// prefix this is AreaDirectory; a name written "X:NAME" loses its first two
// characters.
std::string ScanDirectory(const std::string& bbsDirectory, char drive, const std::string& name);

}  // namespace filemaint
