// Host spelling of the BBS's file names.
//
// The programs name files case-blind, as on DOS, and the DOS layer finds
// "summary.dat" whatever letters the host file carries.  The store engine,
// though, makes its files under the name it is given with upper-case
// extensions, so a rebuild would leave SUMMARY.DAT where the sysop had
// summary.dat.  These calls let keyfill note how the files were spelt before
// and give them those names back afterwards.
#pragma once

#include <string>

namespace keyfill {

// The name as it stands on the host of the file that the DOS name reaches
// in the current directory; "" when there is none.
std::string HostSpelling(const std::string& dosName);

// How many files of the current directory the DOS name stands for: names
// that differ only in letter case are one name to the programs, but the host
// may hold several of them.
int HostSpellingCount(const std::string& dosName);

// Gives the file that the DOS name reaches exactly the host name
// `spelling` (which must name the same file case-blind).  Nothing happens
// when it is spelt so already.  Returns a DOS error number: 2 when there is
// no such file, 5 when another file already carries that spelling.
int Respell(const std::string& dosName, const std::string& spelling);

// The name a new file with extension `extension` gets beside a file spelt
// `sibling` (for example the index beside the data file): the sibling's
// base name as spelt, and the extension in upper case when the sibling's
// extension is all upper case, else in lower case.
std::string SpellLike(const std::string& sibling, const std::string& extension);

}  // namespace keyfill
