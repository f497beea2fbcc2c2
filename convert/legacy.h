// The 5.x legacy file layer.
//
// Release 5.x kept its users in a keyed data file (USERDAT.BB#) with an
// index (USERIDX.BB#) in a layout older than the record store.  The converter
// reads 5.x user records by number through this layer while it converts
// descriptions and messages, which name their users by number only.  The
// layer never searches an index: the user index is opened so that its page
// length is verified and closed together with the data file.
//
// Data file, record 0 (the header); records 1 and up are data records:
//
// OFFSET  WIDTH  FIELD
//      0      4  32-bit value, kept as found
//      4      4  32-bit value, kept as found
//      8      4  32-bit value, kept as found (for an index: saved at open,
//                put back at close)
//     12      2  record length as stored (for an index: the page length)
//     14      -  rest of the record, written as zeros with the header
//
// Data record:
//
// OFFSET  WIDTH  FIELD
//      0      4  in-use mark: 0 in use, anything else deleted
//      4      -  the owner's bytes
//
// An index file is a sequence of pages of 58 x (keyLength + 9) + 5 bytes
// (1977 for the user index, key length 25); page 0 is its header.
//
// Every operation that sets a non-zero error number (other than a failed
// open) ends the program in LegacyFatalError: the report file LEGACY.ERR, a
// box on the screen and exit code 0.  A failed open only sets the status; the
// file stays unopened and its first later positioning fails with 103.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dos/dos.h"

namespace convert {

// Error numbers of the layer's own.  Other numbers are DOS error numbers.
constexpr uint16_t kLegacyReadNothing = 100;      // record at or past the end
constexpr uint16_t kLegacyWriteNothing = 101;     // a record write wrote nothing
constexpr uint16_t kLegacyFileNotOpen = 103;      // positioning in an unopened file
constexpr uint16_t kLegacyRecordTooLong = 1000;   // record length above 285
constexpr uint16_t kLegacyRecordTooShort = 1001;  // record length below 14
constexpr uint16_t kLegacyKeyTooLong = 1002;      // key length above 26
constexpr uint16_t kLegacyRecordMismatch = 1003;  // stored record length differs
constexpr uint16_t kLegacyPageMismatch = 1004;    // stored page length differs
constexpr uint16_t kLegacyNoMemory = 1005;        // too little memory at start

constexpr uint16_t kLegacyMinRecordLength = 14;
constexpr uint16_t kLegacyMaxRecordLength = 285;
constexpr uint16_t kLegacyMaxKeyLength = 26;
constexpr size_t kLegacyHeaderSize = 14;
constexpr size_t kLegacyMaxNameLength = 66;
constexpr size_t kLegacyReadAhead = 32768;

// Buffers the layer reserves at start: eight page buffers, the use-order
// table of eight 16-bit entries and one header buffer.
constexpr size_t kLegacyPageBufferSize = 2044;
constexpr size_t kLegacyPageBuffers = 8;
constexpr size_t kLegacyMemoryNeeded =
    kLegacyPageBuffers * kLegacyPageBufferSize + kLegacyPageBuffers * 2 + kLegacyPageBufferSize;

// The layer's status: ok is true when the last open succeeded; error is 0,
// a DOS error number or one of the numbers above.
struct LegacyStatus {
  bool ok = true;
  uint16_t error = 0;
};
extern LegacyStatus legacyStatus;

// An open (or unopened) 5.x data file.
struct LegacyDataFile {
  int handle = -1;                                   // DOS handle, -1 while not open
  std::string name;                                  // as handed to DOS, at most 66
  std::array<uint8_t, kLegacyHeaderSize> header{};   // first 14 bytes of record 0
  uint16_t recordLength = 0;                         // given at open
  int32_t recordCount = 0;                           // records at open, header included
  // Record 0 as read at open was its 14 kept bytes and zeros, header as
  // it was then: the close would write back what is there already.
  std::array<uint8_t, kLegacyHeaderSize> headerAtOpen{};
  bool headerRestZero = false;
  // A second handle on the file, read-only and mapped into memory, that
  // reads records by number without a system call each (the converter
  // looks its users up at random as often as not); -1 when the file could
  // not be mapped, and reads go to `handle`.
  int lookupHandle = -1;
  // Records read ahead: a run of reads of record after record gets the
  // records that follow in the same read (one system call, or one copy
  // from the mapping, for many records).
  std::vector<uint8_t> ahead;  // records aheadFirst, aheadFirst + 1, ...
  int32_t aheadFirst = 0;
  int32_t aheadCount = 0;      // of them in ahead
  int32_t lastRead = -1;       // the record the last read asked for
};

// An open (or unopened) 5.x index file.
struct LegacyIndexFile {
  LegacyDataFile file;        // pages are its records
  bool duplicates = false;    // given at open
  uint8_t keyLength = 0;      // given at open
  uint32_t savedValue = 0;    // header offset 8 at open, put back at close
};

// Page length of an index of the given key length: 58 x (keyLength + 9) + 5.
uint16_t LegacyPageLength(uint8_t keyLength);

// Sets the status to ok and reserves the layer's buffers from the memory
// budget.  With less than kLegacyMemoryNeeded free it raises 1005 (no file
// name, record 0).  Runs before the program does anything else.
void StartLegacyLayer();
// Gives the buffers back (for tests that start the layer repeatedly).
void StopLegacyLayer();

// Opens an existing file read/write.  A failed open sets the status and
// returns; the caller looks at legacyStatus.ok.  Otherwise 1000/1001 for a
// bad record length, record 0 read, the record count taken, and 1003 when
// the stored record length differs.
void OpenLegacyFile(LegacyDataFile& file, const std::string& name, uint16_t recordLength);
// Opens an existing index; 1002 for a key length above 26, 1004 when the
// stored page length differs from LegacyPageLength(keyLength).
void OpenLegacyIndex(LegacyIndexFile& index, const std::string& name, uint8_t keyLength,
                     uint8_t duplicates);

// Record n to or from buffer (recordLength bytes).  Reading at or past the
// end raises 100; a write that writes nothing raises 101.  Reads are copies
// from the file's mapping where it has one.  A read of the record after the
// last one read also reads up to kLegacyReadAhead bytes of the records
// after it, which the next reads are served from; a failure there is only
// reported when its record is asked for.  (A device error under the mapping
// ends the program as the dos layer ends it, with its run-time error line.)
void ReadLegacyRecord(LegacyDataFile& file, int32_t n, uint8_t* buffer);
void WriteLegacyRecord(LegacyDataFile& file, int32_t n, const uint8_t* buffer);
// Records at open, header included; the last data record is count - 1.
int32_t LegacyRecordCount(const LegacyDataFile& file);

// Writes the header back (14 kept bytes, then zeros) as record 0 and
// closes the file.  A record 0 that holds those very bytes already is not
// written: the converter only reads the 5.x files, and leaves them as they
// were, untouched.
void CloseLegacyFile(LegacyDataFile& file);
// Writes back the index's modified page buffers, puts the saved header
// value back at offset 8, then closes as CloseLegacyFile.
void CloseLegacyIndex(LegacyIndexFile& index);

// Ends the program for the error in legacyStatus: tone, LEGACY.ERR, the
// error box (plain lines when the console is not a terminal), a key wait
// (none without a terminal), exit code 0.  fileName may be empty.
[[noreturn]] void LegacyFatalError(const std::string& fileName, int32_t recordNumber);

// The content of LEGACY.ERR (lines ended by CR LF) for a report made at
// `when`.
std::string LegacyErrorReport(uint16_t error, const std::string& fileName, int32_t recordNumber,
                              const dos::DateTime& when);

}  // namespace convert
