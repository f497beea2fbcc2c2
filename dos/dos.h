// The DOS services of a POSIX host.
//
// The suite was written against MS-DOS: handles are small integers, names are
// case-blind 8.3 names under drive letters, failures are DOS error numbers and
// the console is an 80x25 text screen.  This module gives the programs those
// services with their DOS meaning on top of POSIX, so the code above it reads
// as it would on DOS.  Everything here is single-threaded, like the programs.
//
// Every call that can fail returns a DOS error number (0 = success).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dos {

// DOS error numbers the programs meet.
constexpr int kOk = 0;
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kInvalidHandle = 6;
constexpr int kInvalidAccess = 12;
constexpr int kNoMoreFiles = 18;
constexpr int kNotSameDevice = 17;
constexpr int kLockViolation = 33;
constexpr int kGeneralFailure = 31;

// ---------------------------------------------------------------------------
// Drives and paths
//
// A DOS path uses '\' (and '/'), may start with "X:" and may be absolute or
// relative to the current directory.  Drive X maps to the host directory in
// VLM_DRIVE_X (either letter case of X); an unmapped drive maps to "/".

// Host directory a drive letter maps to (letter in either case).
std::string DriveRoot(char drive);

// Current drive letter, upper case ('C' when nothing is mapped).
char CurrentDrive();

// Current directory as DOS reports it, e.g. "C:\tmp\x\BBS" (with drive).
std::string CurrentDirectory();

// Resolves a DOS path to a host path.  Every existing component is matched
// case-blind against the directory on disk (exact match first, else the
// first case-insensitive match in sorted order).  A final component that
// does not exist keeps the letters the caller gave.  Returns 0, or 3 when a
// directory on the way is missing.
int ResolvePath(const std::string& dosPath, std::string* hostPath);

// ---------------------------------------------------------------------------
// Files
//
// Open modes: low three bits 0 read, 1 write, 2 read/write; higher bits
// (sharing) are accepted and ignored.  Other access values fail with 12.

int Open(const std::string& path, uint8_t mode, int* handle);
// Creates or truncates, attribute 0, open read/write.
int Create(const std::string& path, int* handle);
int Close(int handle);
// Reads up to count bytes; *got is what was read (0 at end of file).
int Read(int handle, void* buffer, size_t count, size_t* got);
// Writes count bytes; a short *wrote means the disk is full.  A write of 0
// bytes truncates the file at the current position, as on DOS.
int Write(int handle, const void* buffer, size_t count, size_t* wrote);
// origin: 0 from start, 1 from current position, 2 from end.
int Seek(int handle, int64_t offset, int origin, int64_t* newPosition);
int FileSize(int handle, int64_t* size);
int Duplicate(int handle, int* newHandle);
// Never replaces an existing target (fails with 5).
int Rename(const std::string& from, const std::string& to);
int Delete(const std::string& path);

constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrHidden = 0x02;
constexpr uint8_t kAttrSystem = 0x04;
constexpr uint8_t kAttrVolume = 0x08;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrArchive = 0x20;
int GetAttributes(const std::string& path, uint8_t* attributes);

// Byte-range locks between handles and processes (open-file-description
// locks).  A conflicting range fails with 33.
int Lock(int handle, uint32_t offset, uint32_t length);
int Unlock(int handle, uint32_t offset, uint32_t length);

// The I/O failure flag: set when the host reports a device error (EIO) on a
// file operation; the record store reads and clears it.
bool IoFailure();
void ClearIoFailure();

// ---------------------------------------------------------------------------
// Directories

struct FindData {
  std::string name;      // DOS name, upper case, e.g. "README.TXT"
  uint8_t attributes = 0;
  uint32_t size = 0;
  uint16_t time = 0;     // DOS packed time and date of last write
  uint16_t date = 0;
  // search state, private to FindFirst/FindNext
  std::vector<std::string> pending;
  std::vector<uint8_t> pendingAttributes;
  std::string hostDirectory;
  size_t next = 0;
};

// attributeMask: directories are found only with 0x10 in the mask; volume
// labels never.  Only valid 8.3 names are seen.  Fails with 2 or 18 when
// nothing (more) matches, 3 when the directory is missing.
int FindFirst(const std::string& pattern, uint8_t attributeMask, FindData* find);
int FindNext(FindData* find);

int MakeDirectory(const std::string& path);
int ChangeDirectory(const std::string& path);
// Free bytes on the drive's mapped directory, capped at 2147483647.
int64_t FreeSpace(char drive);

// ---------------------------------------------------------------------------
// Clock

struct DateTime {
  int year;    // e.g. 2026
  int month;   // 1-12
  int day;     // 1-31
  int hour;
  int minute;
  int second;
  int dayOfWeek;  // 0 = Sunday
};
DateTime Now();

// ---------------------------------------------------------------------------
// Memory budget: conventional memory as a budget that the record store and
// the 5.x file layer take their buffers from.

void SetMemoryBudget(size_t bytes);  // starts at 600000
size_t FreeMemory();                  // total free
size_t LargestFreeBlock();            // equals FreeMemory on the host
// Takes bytes from the budget; false (nothing taken) when not enough is free.
bool TakeMemory(size_t bytes);
void ReturnMemory(size_t bytes);

// ---------------------------------------------------------------------------
// Console
//
// On a terminal: ANSI sequences, text converted from code page 437 to UTF-8.
// Otherwise plain text: no escape sequences, each positioned write starts a
// line of its own, bytes unchanged.  Everything goes to standard output.

bool ConsoleIsTerminal();
void SetVideoMode();            // 80-column text mode: clears the screen
void HideCursor();
void ShowCursor();
void GotoXY(int column, int row);  // 1-based, as on the text screen
void SetColour(int foreground);    // 0-15
void SetBackground(int background);
void ClearToEndOfLine();
void Write(const std::string& text);      // code page 437 bytes
void WriteLine(const std::string& text);  // text then "\n"
void Bell();                               // BEL on a terminal only
void Flush();
// Reads a line from standard input without its line end; end of input gives
// an empty line.
std::string ReadLine();
// Waits for one key on a terminal; returns at once otherwise.
void WaitKey();
// Ignores Ctrl-C (Ctrl-Break) for the rest of the run.
void DisableBreak();

// ---------------------------------------------------------------------------
// Programs

// Replaces the running program with the one at hostPath (execv), arguments
// as given (argv[0] included), same environment.  Returns only on failure.
int ExecReplace(const std::string& hostPath, const std::vector<std::string>& arguments);

// Host path of the running program.
std::string ProgramPath();

}  // namespace dos
