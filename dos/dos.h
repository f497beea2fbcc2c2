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
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

// DOS error numbers the programs meet.
constexpr int kOk = 0;
constexpr int kInvalidFunction = 1;  // bad seek origin or position
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kInvalidHandle = 6;
constexpr int kInvalidAccess = 12;
constexpr int kInvalidDrive = 15;  // a drive letter without a mapping
constexpr int kNoMoreFiles = 18;
constexpr int kNotSameDevice = 17;
constexpr int kLockViolation = 33;
constexpr int kGeneralFailure = 31;  // a host device error (EIO) or an unknown failure

// ---------------------------------------------------------------------------
// Drives and paths
//
// A DOS path uses '\' (and '/'), may start with "X:" and may be absolute or
// relative to the current directory.  Drive X maps to the host directory in
// VLM_DRIVE_X (either letter case of X).  C stands for "/" unless
// VLM_DRIVE_C says otherwise; any other letter without its variable is no
// drive, and a path on it fails with 15.

// Host directory a drive letter maps to (letter in either case); "" for an
// unmapped letter.
std::string DriveRoot(char drive);
bool DriveMapped(char drive);
// The variable that maps a drive: "VLM_DRIVE_Q".
std::string DriveVariable(char drive);
// For a DOS path on an unmapped drive letter, the line that says what to
// do: "Drive Q: is not mapped: set VLM_DRIVE_Q to the directory it stands
// for."; "" for any other path.
std::string UnmappedDriveText(const std::string& dosPath);

// Current drive letter, upper case ('C' when nothing is mapped).
char CurrentDrive();

// Current directory as DOS reports it, e.g. "C:\tmp\x\BBS" (with drive).
std::string CurrentDirectory();

// Resolves a DOS path to a host path.  Every existing component is matched
// case-blind against the directory on disk (exact match first, else the
// first case-insensitive match in sorted order).  A final component that
// does not exist keeps the letters the caller gave.  Returns 0, 15 for a
// drive letter without a mapping, or 3 when a directory on the way is
// missing.
//
// A path without a drive, or on the current drive, that is relative stays
// relative to the host's current directory ("BBS\NEWIN.DAT" gives
// "BBS/NEWIN.DAT", "" and "." give ".").  A relative path on another drive
// starts at that drive's root (the host keeps one current directory, not
// one per drive).  ".." is taken back lexically and stops at a drive root.
int ResolvePath(const std::string& dosPath, std::string* hostPath);

// A valid DOS 8.3 name: 1-8 characters, optionally a dot and 1-3
// characters, no blanks, no further dots, none of "*+,./:;<=>?[\]| or
// control characters.  Letter case is not looked at.
bool IsDosName(const std::string& name);

// DOS pattern match of an 8.3 name, ignoring letter case: '?' matches one
// character or nothing at the end of the name or extension, '*' the rest of
// the name or extension.  "*" alone matches names without an extension
// only, "*.*" everything.
bool MatchesPattern(const std::string& pattern, const std::string& name);

// ---------------------------------------------------------------------------
// Files
//
// Open modes: low three bits 0 read, 1 write, 2 read/write; higher bits
// (sharing) are accepted and ignored.  Other access values fail with 12.
// A file's handle is 5 or above, never a standard handle (0-4), and does not
// pass to a program started with ExecReplace.

int Open(const std::string& path, uint8_t mode, int* handle);
// The DOS error that Open would give for `path` and `mode`, kOk when it
// would open the file; nothing is opened.  For a program that only needs
// to know whether it could (a presence check over many files).
int TestOpen(const std::string& path, uint8_t mode);
// Creates or truncates, attribute 0, open read/write.  An existing file is
// truncated in place and keeps its owner and mode; a symbolic link at the
// name is removed, never written through.  A file made where none was
// takes the owner and mode of the file this run removed or renamed away
// from the name, if any, else (running as root) the owner and group of
// its directory.
int Create(const std::string& path, int* handle);
// Creates a work file (OLD.BB#, NEWIN.$$$, ...): whatever stood at the
// name (a stale file, a hard or symbolic link) is removed first and a
// fresh file made, so nothing outside the BBS directory is ever written
// through it.  Otherwise as Create.
int CreateFresh(const std::string& path, int* handle);
// A scratch file for a program's own use (a sort that does not fit into
// memory): made in the host's temporary directory ($TMPDIR, else /tmp)
// without a name, open read/write, gone when closed or when the program
// ends however it ends.  Never flushed to disk.
int CreateScratch(int* handle);
// A handle written through is flushed to disk before it is closed; a failed
// flush closes it all the same and returns the error.
int Close(int handle);
// Flushes what was written through the handle to disk (no close).
int FlushFile(int handle);
// Starts writing to disk what the host still holds of the file in its
// cache, and returns at once: a later flush of it then finds most of the
// work done.  For a program that will flush a file at its end and has
// long work to do before that.
int StartFlush(int handle);
// Between these two, closes and the making, renaming and deleting of names
// do not wait for the disk one by one: EndFlushBatch flushes every file
// closed after a write and every directory changed in between, together,
// and returns the first error (0 when all of it is on disk).  Nothing done
// inside may count as on disk before that.
// FlushFile and ReplaceFile's flush before its rename still flush at once.
void BeginFlushBatch();
int EndFlushBatch();
// Between these two, writes that go on where the last write to a file
// ended are gathered (up to 16 KiB) and handed to the host in one call,
// before that file is next read, written elsewhere, measured, locked,
// duplicated or closed through this layer.  For a program that makes its
// files alone under the run lock: nothing gathered is in the file for
// another process to see.  A failure found when the bytes go is the error
// of the call that sends them (a full disk: a short write of nothing at a
// Write, error 5 at any other call); EndWriteBehind sends
// everything left and returns the first error (0 when all was written).  A
// program that ends inside sends what is left at its exit, unchecked.
void BeginWriteBehind();
int EndWriteBehind();
// Puts the work file `work` in the place of `target` in one rename that
// replaces (unlike Rename), its data flushed to disk before and the
// directory after.  The work file takes the owner, group and permission
// bits of the file it replaces (when there is none, as root: its
// directory's).  Both must be on one drive (else 17).
int ReplaceFile(const std::string& work, const std::string& target);
// From now on, reads and writes of the handle that lie inside the file
// are copies to and from a shared memory mapping of it instead of a system
// call each: the same bytes in the same file at the same moment, seen by
// every other handle and process, flushed by FlushFile and Close as any
// write.  A write that makes the file longer still goes to the host (a
// full disk: a short write, as always); the mapping takes the new bytes in.
// For a file that is read and written in small pieces at random (the
// record store's pages).  0 when the file is mapped; otherwise the DOS
// error why not (a file system that cannot map or allocate the file's
// blocks, a handle opened for writing only), and the handle goes on as
// before, so callers may ignore it.  A fault of the mapping (the file cut
// short by another program, a device error under the mapping) ends the
// program at once with the line "Runtime error 31 at read NAME." (or
// write) and exit code 31, writing nothing more, as a kill would.  A
// duplicated handle is no longer mapped.
int MapFile(int handle, const std::string& name);
// The bytes [offset, offset + count) of a file mapped with MapFile, read
// where they lie in the mapping instead of copied: for a program that reads
// a large file through again and again.  nullptr when they are not all in
// the mapped part (then read them).  What the handle gathered for the file
// goes to it first.  The pointer is good until the handle is next written,
// closed or mapped anew; a fault under it ends the program as a fault of a
// copy does ("Runtime error 31 at read NAME.").
const uint8_t* MappedBytes(int handle, int64_t offset, size_t count);
// Tests: no file is mapped from now on (false: mapped again).
void SetMappingRefused(bool refuse);
// Reads up to count bytes; *got is what was read (0 at end of file).
// Reading a handle opened for writing only fails with 5.
int Read(int handle, void* buffer, size_t count, size_t* got);
// Writes count bytes; a short *wrote means the disk is full (the call still
// returns 0).  A write of 0 bytes truncates the file at the current
// position, as on DOS.  Writing a handle opened for reading fails with 5.
int Write(int handle, const void* buffer, size_t count, size_t* wrote);
// origin: 0 from start, 1 from current position, 2 from end (else 1; a
// position before the start also fails with 1).
int Seek(int handle, int64_t offset, int origin, int64_t* newPosition);
int FileSize(int handle, int64_t* size);
int Duplicate(int handle, int* newHandle);
// Never replaces an existing target (fails with 5), whatever the letter
// case of either name; 17 when the two are on different host file systems.
// Create, Rename and Delete flush the directory's entries to disk before
// they return.
// A file this run made that takes a name this run emptied takes the owner
// and mode the name's file had (see Create).
int Rename(const std::string& from, const std::string& to);
// 2 when missing, 5 for a directory or a read-only file.
int Delete(const std::string& path);

constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrHidden = 0x02;
constexpr uint8_t kAttrSystem = 0x04;
constexpr uint8_t kAttrVolume = 0x08;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrArchive = 0x20;
// A directory is 0x10; a file is 0x20 (archive), with 0x01 when it has no
// write permission bit.  Hidden, system and volume never occur.
int GetAttributes(const std::string& path, uint8_t* attributes);
// The DOS attributes of a host st_mode, as above.
uint8_t AttributesOf(unsigned hostMode);
// What the host holds under a name that is neither a regular file nor a
// directory, in words ("a FIFO (named pipe)", "a device", "a socket"), for
// the explanation of the refusal to open it; "" for anything else, a name
// that does not exist included.
std::string SpecialFileKind(const std::string& path);

// Byte-range locks between handles and processes (open-file-description
// locks).  A conflicting range fails with 33.  A length of 0 locks nothing.
// A handle opened read-only holds a shared lock (the host allows no more);
// it still conflicts with every lock of a handle opened for writing.
// Unlocking a range that is not locked succeeds.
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
  std::string hostName;  // the same entry as the host spells it, "readme.txt"
  uint8_t attributes = 0;
  uint32_t size = 0;
  uint16_t time = 0;     // DOS packed time and date of last write
  uint16_t date = 0;
  // search state, private to FindFirst/FindNext
  std::string hostDirectory;
  std::string pattern;      // the name part
  uint8_t mask = 0;         // the attribute mask
  std::vector<char> names;  // the names read and not yet passed, 12 bytes each
  size_t next = 0;          // the next of them
  bool more = false;        // the directory holds names after them
  bool started = false;     // `last` holds the last name passed
  std::string last;
};

// The order of a directory search: byte order, except that runs of digits
// compare by their value ("9.MSG" before "10.MSG"); names equal but for
// leading zeros fall back to byte order.
bool DosNameLess(std::string_view a, std::string_view b);

// attributeMask: directories are found only with 0x10 in the mask; volume
// labels never; files always (there are no hidden or system files).  Only
// valid 8.3 names are seen (IsDosName; names starting with '.' never), in
// upper case, sorted by DosNameLess.  Host names that differ only in letter case
// are one DOS name, found once: the entry that opening the name reaches.
// The pattern may carry a drive and directories ("D:\MAIL\*.MSG"); those
// are resolved case-blind.  Fails with 18 when nothing (more) matches, 3
// when the directory is missing.
int FindFirst(const std::string& pattern, uint8_t attributeMask, FindData* find);
int FindNext(FindData* find);

// What FindFirst and FindNext would find, in one read of the directory and
// in the host's own order: `visit` gets each DOS name once, the same names
// a search finds (the entry that opening a name reaches decides whether it
// is a file or a directory).  Nothing is held from one name to the next,
// so a directory of any size costs one read; for a program that puts the
// names in its own order.  kOk (also when nothing matches), 3 when the
// directory is missing.
int ListDirectory(const std::string& pattern, uint8_t attributeMask,
                  const std::function<void(const std::string& name)>& visit);

// 5 when the name exists, 3 when the parent is missing.
int MakeDirectory(const std::string& path);
// 3 when the directory is missing.  The host's one current directory
// changes, whatever drive the path names.
int ChangeDirectory(const std::string& path);
// Free bytes on the drive's mapped directory (drive 0: the current drive),
// capped at 2147483647; -1 when the directory cannot be examined.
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

constexpr size_t kInitialMemory = 600000;

// Sets the size of the whole budget; what is taken stays taken.
void SetMemoryBudget(size_t bytes);  // starts at kInitialMemory
size_t FreeMemory();                  // budget less what is taken
size_t LargestFreeBlock();            // equals FreeMemory on the host
// Takes bytes from the budget; false (nothing taken) when not enough is free.
bool TakeMemory(size_t bytes);
void ReturnMemory(size_t bytes);

// ---------------------------------------------------------------------------
// Console
//
// On a terminal: ANSI sequences, text converted from code page 437 to UTF-8;
// NO_COLOR (set and not empty) leaves out the colours.  Otherwise (a pipe,
// a file, or TERM=dumb) a plain log: no escape sequences, text converted
// to UTF-8 as well, each positioned write on a line of its own, except
// that a redraw of the row being written (GotoXY to it) updates the line
// that is not yet out: from a later column it overwrites part of it, from
// its first column with text that begins as the line does (a counter, a
// row of dots) it replaces it; so progress takes one line.  A carriage
// return ends the line (blanks before it dropped; a line feed right after
// it adds nothing).  A line goes out when it is complete, and what there is
// of it at Flush, ReadLine, WaitKey, exec
// and exit.  Everything goes to standard output; failure and refusal lines
// (WriteFailure) also go to standard error when standard output is not a
// terminal.  SIGTERM, SIGHUP, SIGINT and SIGQUIT (where the program has not
// set them itself) put the terminal's cursor, colours and keyboard back
// before the program ends.
//
// Programs write through Write and WriteLine only, never std::cout or
// printf: the plain form keeps the line being written.  The output is the
// C library's stdout, flushed after every call on a terminal and at the
// end of every line otherwise, and at exit (exit() or a return from main;
// never _exit), before reading input and before ExecReplace.

bool ConsoleIsTerminal();
// Tests: treat standard output as a terminal or not; TERM and NO_COLOR are
// read again.
void SetConsoleTerminal(bool terminal);
// 80-column text mode: clears the screen (plain text: starts a new line
// when the current one has text, as a positioned write does).
void SetVideoMode();
void HideCursor();
void ShowCursor();
void GotoXY(int column, int row);  // 1-based, as on the text screen
// DOS colours 0-15: 2 green, 14 yellow, 15 bright white, ...
void SetColour(int foreground);
void SetBackground(int background);  // 0-15
void ClearToEndOfLine();
void Write(const std::string& text);      // code page 437 bytes
void WriteLine(const std::string& text);  // text then "\n"
// A failure or refusal: written as Write does, and, when standard output is
// not a terminal, to standard error as well (UTF-8, the line ends around it
// left out, one line end after it), so that a job that throws standard
// output away still reports it.
void WriteFailure(const std::string& text);
void WriteFailureLine(const std::string& text);  // text then "\n"
void Bell();                               // BEL on a terminal only
void Flush();
// Reads a line from standard input without its line end (LF or CR LF);
// end of input gives an empty line.  Output is flushed first.
std::string ReadLine();
// Waits for one key on a terminal; returns at once otherwise.
void WaitKey();
// Ignores Ctrl-C (Ctrl-Break) for the rest of the run.
void DisableBreak();

// ---------------------------------------------------------------------------
// One run at a time
//
// Every program that changes the BBS's files holds the run lock of the BBS
// directory for its whole run: an exclusive lock on the directory itself,
// dropped by the kernel when the program ends however it ends, and leaving
// no file behind.  A program started with ExecReplace or RunFirstAndWait
// gets the lock handed on, with no moment in between in which it is free.

// Takes the run lock of the current directory (or adopts the one handed on
// by the program that started us).  0; kLockViolation (33) when another
// program holds it, with *holder naming it ("VLMIMP (process 4242)", or
// "another program" when that cannot be seen); another DOS error when the
// directory cannot be opened.  Taking it again while held is 0.
int TakeRunLock(std::string* holder);
bool HoldsRunLock();

// ---------------------------------------------------------------------------
// Programs

// Replaces the running program with the one at hostPath (execv), arguments
// as given (argv[0] included), same environment, output flushed first.
// File handles do not pass to it; the run lock does.  Returns only on failure, with the DOS error
// (2 missing, 5 not allowed).
int ExecReplace(const std::string& hostPath, const std::vector<std::string>& arguments);

// Runs the first of the programs at hostPaths that can be started, as a
// child with the arguments given (argv[0] included) and the same
// environment, and waits for it.  Output is flushed first.  Returns the
// child's exit status (128 + signal when it was killed), or 255 when none of
// the programs could be started.
int RunFirstAndWait(const std::vector<std::string>& hostPaths,
                    const std::vector<std::string>& arguments);

// Host path of the running program.
std::string ProgramPath();

}  // namespace dos
