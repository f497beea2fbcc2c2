// The run-time error report.  A file operation that fails where the program
// has no handling of its own ends the run at once with the line
//
//   Runtime error N at OPERATION FILE.
//
// (for example "Runtime error 2 at open SECTION.BB#.") and exit code N.  N is
// the DOS error number, or 100 for a read that returned fewer bytes than
// asked, 101 for a write that wrote fewer (a full disk).  Nothing written so
// far is rolled back.  A second line says in plain words what the number
// means for that file and what the sysop can look at: the number alone
// tells nobody that "5" is a read-only file or a full disk.
//
// The Checked* calls wrap the DOS services so that program code reads as a
// straight line: each either succeeds or reports and ends the program.  They
// remember the name each handle was opened under, so the report of a read
// or write can say which file failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bbs {

constexpr int kShortRead = 100;
constexpr int kShortWrite = 101;

// Writes the report line, flushes the console and exits with `code`
// (std::exit, so handlers registered with atexit still run).
[[noreturn]] void RuntimeError(int code, const std::string& operation, const std::string& file);

// The report line itself, without its line end.
std::string RuntimeErrorLine(int code, const std::string& operation, const std::string& file);

// The line in plain words that follows it, without its line end: what
// happened to `file` and what to check.
std::string RuntimeErrorExplanation(int code, const std::string& operation,
                                    const std::string& file);

// Gives a handle opened outside the Checked* calls the name its reports use.
void NameHandle(int handle, const std::string& name);
// The name a handle was opened under ("" when unknown).
std::string HandleName(int handle);

int CheckedOpen(const std::string& path, uint8_t mode);
int CheckedCreate(const std::string& path);
// A work file, made fresh: see dos::CreateFresh.
int CheckedCreateFresh(const std::string& path);
// Reads exactly count bytes; fewer is error 100.
void CheckedReadExact(int handle, void* buffer, size_t count);
// Reads up to count bytes and returns how many came (0 at the end).
size_t CheckedRead(int handle, void* buffer, size_t count);
// Writes exactly count bytes; fewer is error 101.
void CheckedWrite(int handle, const void* buffer, size_t count);
// origin: 0 start, 1 current position, 2 end.  Returns the new position.
int64_t CheckedSeek(int handle, int64_t offset, int origin);
int64_t CheckedFileSize(int handle);
void CheckedClose(int handle);
void CheckedRename(const std::string& from, const std::string& to);
void CheckedDelete(const std::string& path);
void CheckedMakeDirectory(const std::string& path);
void CheckedChangeDirectory(const std::string& path);

}  // namespace bbs
