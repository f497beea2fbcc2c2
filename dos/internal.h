// Helpers shared by the files of dos/ and by nothing else.
#pragma once

#include <string>

namespace dos::internal {

// DOS error number for a host errno.  EIO also raises the I/O failure flag.
int ErrorFromErrno(int error);

// Raises the I/O failure flag (file.cpp).
void SetIoFailure();

// ASCII letters folded to upper case; every other byte unchanged.
char UpperAscii(char c);
std::string UpperAscii(const std::string& text);
// Equal ignoring the case of ASCII letters.
bool EqualIgnoringCase(const std::string& a, const std::string& b);

// "dir/name", or just name when dir is empty (the current directory).
std::string JoinHost(const std::string& dir, const std::string& name);

// The entry of host directory `dir` that stands for the DOS name `name`:
// the exact spelling when it exists, else the first in byte order that
// equals it ignoring case.  0 and the spelling, kFileNotFound when nothing
// matches (or the directory cannot be read), kPathNotFound when `dir` is no
// directory.  Directories are read once and their names kept (namecache.cpp).
int FindName(const std::string& dir, const std::string& name, std::string* found);
// The program's own changes to a directory, by the host path of the name
// made or removed, so that the kept names stay true without a new read.
void NoteNameAdded(const std::string& hostPath);
void NoteNameRemoved(const std::string& hostPath);

}  // namespace dos::internal
