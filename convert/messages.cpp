// The fifth step: the 5.x message base becomes the 6.0 one.
//
// The summary phase turns each 5.x summary into a SummaryRecord of the
// SUMMARY store, numbered 1, 2, 3 ... in file order, with the 5.x user
// numbers replaced by names.  For the moment each record's textOffset holds
// the number of the text's first 5.x line and textLength its line count.
//
// The text phase turns the 5.x MESSAGE.BB# (one 73-byte record per line)
// into the 6.0 MESSAGE.BB# (one byte stream, each line ended by CR LF) and
// points every summary at its text.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bbsdata/bytes.h"
#include "bbsdata/runerror.h"
#include "bbsdata/summary_record.h"
#include "convert/convert.h"
#include "convert/legacy.h"
#include "convert/old_file.h"
#include "convert/old_records.h"
#include "dos/dos.h"
#include "store/store.h"

namespace convert {

namespace {

constexpr char kAddresseeAll[] = "ALL";
constexpr char kSysopFirstName[] = "SYSOP";
constexpr uint16_t kMaxTextLength = 0xFFFF;
// Bytes of summaries, of 5.x lines and of new text moved at a time.
constexpr size_t kTextPiece = 32768;

// The name of the 5.x user with number n.
std::string UserName(LegacyDataFile& users, int16_t n) {
  if (n < 1 || n > LegacyRecordCount(users) - 1) return kDeletedUser;
  uint8_t user[kOldUserRecordSize];
  ReadLegacyRecord(users, n, user);
  if (OldUserMark(user) != 0) return kDeletedUser;
  std::string first = OldUserFirstName(user);
  std::string name = first == kSysopFirstName ? sysopFirstName + " " + sysopLastName
                                              : first + " " + OldUserLastName(user);
  return name.substr(0, 35);
}

uint16_t FlagsOf(const uint8_t* old) {
  uint16_t flags = bbs::kMsgSent;
  if (bbs::GetU16(old + kOldSummaryMarkOffset) == 255) flags |= bbs::kMsgBbs13;
  switch (old[kOldSummaryStatusOffset]) {
    case 0: flags |= bbs::kMsgNoExport; break;
    case 1: flags |= bbs::kMsgReceived | bbs::kMsgPrivate; break;
    case 2: flags |= bbs::kMsgPrivate; break;
    case 4: flags |= bbs::kMsgBbs14; break;
    default: break;
  }
  return flags;
}

void SummaryPhase() {
  store::AllocatePageBuffers(static_cast<int32_t>(dos::FreeMemory()) - 20000);
  store::StoreHandle summaries = nullptr;
  store::KeySpecs keys{};
  for (int k = 0; k < bbs::kSummaryKeyCount; ++k) {
    keys[static_cast<size_t>(k)] = {bbs::kSummaryKeyLength[k],
                                    static_cast<uint8_t>(bbs::kSummaryKeyDuplicates[k] ? 1 : 0)};
  }
  CreateStepStore(summaries, bbs::kSummaryStoreName,
                  static_cast<int32_t>(bbs::kSummaryRecordSize), bbs::kSummaryKeyCount, keys);

  LegacyDataFile users;
  LegacyIndexFile userIndex;
  OpenLegacyFile(users, kOldUserFile, kOldUserRecordSize);
  OpenLegacyIndex(userIndex, kOldUserIndexFile, kOldUserKeyLength, 0);

  int handle = bbs::CheckedOpen(kOldSummaryFile, 2);
  uint8_t header[kOldSummaryRecordSize];
  bbs::CheckedReadExact(handle, header, sizeof header);
  OldRecordReader reader = StartOldRecords(handle, kOldSummaryRecordSize);
  uint16_t counter = 0;
  while (const uint8_t* old = NextOldRecord(reader)) {
    bbs::SummaryRecord record;
    record.setNumber(++counter);
    for (size_t i = 0; i < 6; ++i) record.written()[i] = old[kOldSummaryWrittenOffset + i];
    record.setArea(RenumberedArea(old[kOldSummaryAreaOffset]));
    record.setSubject(bbs::GetCounted(old + kOldSummarySubjectOffset, kOldSummarySubjectCapacity));
    record.setTextOffset(bbs::GetU16(old + kOldSummaryFirstLineOffset));
    record.setTextLength(bbs::GetU16(old + kOldSummaryLineCountOffset));
    record.setFlags(FlagsOf(old));
    int16_t addressee = bbs::GetI16(old + kOldSummaryAddresseeOffset);
    record.setToName(addressee == 0 ? std::string(kAddresseeAll) : UserName(users, addressee));
    record.setFromName(UserName(users, bbs::GetI16(old + kOldSummaryAuthorOffset)));

    int32_t recordNumber = 0;
    store::AddRecord(summaries, &recordNumber, record.bytes.data());
    CheckStore("add record", bbs::kSummaryStoreName);
    for (int k = 1; k <= bbs::kSummaryKeyCount; ++k) {
      store::AddKey(summaries, static_cast<int16_t>(k), recordNumber, bbs::SummaryKey(record, k));
      CheckStoreKey(bbs::kSummaryStoreName);
    }
  }

  CloseLegacyFile(users);
  CloseLegacyIndex(userIndex);
  bbs::CheckedClose(handle);
  store::CloseStore(summaries);
  CheckStore("close", bbs::kSummaryStoreName);
  store::ReleasePageBuffers();
  dos::WriteLine("Message summary file converted to 6.0 format");
}

// The new texts, gathered and written to MESSAGE.BAK in large pieces.
struct TextOut {
  int handle = -1;
  std::vector<uint8_t> bytes;  // not yet written
};

void FlushText(TextOut& out) {
  if (out.bytes.empty()) return;
  bbs::CheckedWrite(out.handle, out.bytes.data(), out.bytes.size());
  out.bytes.clear();
}

// Writes the text of `lineCount` 5.x lines from `firstLine` on to the new
// file and returns its length.  Each text stands on its own: one whose lines
// run past the end of the 5.x file gets the lines that exist, and one that
// would outgrow the 16-bit length ends with its last whole line that fits.
// The lines are read a block at a time.
uint16_t CopyText(int oldLines, int64_t oldLineCount, TextOut& out, std::vector<uint8_t>& lines,
                  uint32_t firstLine, uint16_t lineCount) {
  uint32_t total = 0;
  if (firstLine >= oldLineCount || lineCount == 0) return 0;
  bbs::CheckedSeek(oldLines, static_cast<int64_t>(firstLine) * kOldMessageLineSize, 0);
  int64_t left = std::min<int64_t>(lineCount, oldLineCount - firstLine);
  const int64_t perBlock = static_cast<int64_t>(lines.size() / kOldMessageLineSize);
  while (left > 0) {
    const int64_t count = std::min(left, perBlock);
    bbs::CheckedReadExact(oldLines, lines.data(), static_cast<size_t>(count) * kOldMessageLineSize);
    left -= count;
    for (int64_t i = 0; i < count; ++i) {
      const uint8_t* line = lines.data() + static_cast<size_t>(i) * kOldMessageLineSize;
      const size_t length = std::min<size_t>(line[0], kOldMessageLineCapacity);
      if (total + length + 2 > kMaxTextLength) return static_cast<uint16_t>(total);
      out.bytes.insert(out.bytes.end(), line + 1, line + 1 + length);
      out.bytes.push_back('\r');
      out.bytes.push_back('\n');
      total += static_cast<uint32_t>(length + 2);
    }
    if (out.bytes.size() >= kTextPiece) FlushText(out);
  }
  return static_cast<uint16_t>(total);
}

// Reads whole summaries into `block` from the current position; how many.
size_t ReadSummaries(int handle, std::vector<uint8_t>& block) {
  size_t got = 0;
  while (got < block.size()) {
    size_t n = bbs::CheckedRead(handle, block.data() + got, block.size() - got);
    if (n == 0) break;
    got += n;
  }
  return got / bbs::kSummaryRecordSize;
}

void TextPhase() {
  int oldFile = bbs::CheckedOpen(kOldMessageFile, 2);
  const int64_t oldLineCount = bbs::CheckedFileSize(oldFile) / kOldMessageLineSize;
  // Texts are read where their summaries say, at random: through a mapping
  // where the file has one.
  const int mapped = OpenMappedForReading(kOldMessageFile);
  const int oldLines = mapped >= 0 ? mapped : oldFile;
  TextOut out;
  out.handle = bbs::CheckedCreateFresh(kNewMessageFile);
  out.bytes.reserve(kTextPiece + kTextPiece / 2);
  // One filler byte: no text starts at offset 0.
  out.bytes.push_back(0);
  int64_t newLength = 1;
  std::vector<uint8_t> lines(kTextPiece / kOldMessageLineSize * kOldMessageLineSize);

  // The summaries are read, given their texts and written back in place a
  // block at a time.
  int summaries = bbs::CheckedOpen(bbs::kSummaryDataFileName, 2);
  std::vector<uint8_t> block(kTextPiece / bbs::kSummaryRecordSize * bbs::kSummaryRecordSize);
  int64_t at = static_cast<int64_t>(bbs::kSummaryRecordSize);
  bbs::CheckedSeek(summaries, at, 0);
  // A piece shorter than a summary at the end is none.
  while (size_t count = ReadSummaries(summaries, block)) {
    for (size_t i = 0; i < count; ++i) {
      bbs::SummaryRecord record;
      uint8_t* bytes = block.data() + i * bbs::kSummaryRecordSize;
      std::memcpy(record.bytes.data(), bytes, bbs::kSummaryRecordSize);
      uint16_t length = CopyText(oldLines, oldLineCount, out, lines, record.textOffset(),
                                 record.textLength());
      record.setTextOffset(static_cast<uint32_t>(newLength));
      record.setTextLength(length);
      newLength += length;
      std::memcpy(bytes, record.bytes.data(), bbs::kSummaryRecordSize);
    }
    bbs::CheckedSeek(summaries, at, 0);
    bbs::CheckedWrite(summaries, block.data(), count * bbs::kSummaryRecordSize);
    at += static_cast<int64_t>(count * bbs::kSummaryRecordSize);
    if (count < block.size() / bbs::kSummaryRecordSize) break;
  }
  FlushText(out);
  bbs::CheckedClose(summaries);
  bbs::CheckedClose(out.handle);
  if (mapped >= 0) dos::Close(mapped);  // only read through
  bbs::CheckedClose(oldFile);
}

}  // namespace

void ConvertMessages() {
  SummaryPhase();
  TextPhase();
}

}  // namespace convert
