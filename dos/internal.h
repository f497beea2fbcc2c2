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

}  // namespace dos::internal
