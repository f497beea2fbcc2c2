// The message base as VLMIMP and the BBS use it: summary.dat record by
// record against message.bb# and user.dat.  Two passes over summary.dat
// (numbers first, then the links that name them) and one over user.dat;
// what is kept in memory is a bit per message number and, only when the
// texts do not lie in record order, a window of texts sorted by offset.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bbsdata/bytes.h"
#include "bbsdata/summary_record.h"
#include "bbsdata/user_record.h"
#include "check/host_file.h"
#include "check/report.h"
#include "check/vlmcheck.h"
#include "store/layout.h"

namespace check {

namespace {

// True when the store header of the open data file gives this record
// length, or none yet (a store made and never closed holds 0 there until
// its first close); a file of other records is not read as messages or
// users (the store check has named it).
bool RecordLengthIs(HostFile& file, size_t length) {
  uint8_t header[store::kHeaderSize];
  if (!ReadAt(file, 0, header, sizeof header)) return false;
  int32_t unit = bbs::GetI32(header + store::kHdrUnitSize);
  return unit == 0 || unit == static_cast<int32_t>(length);
}

std::string Num(int64_t v) { return std::to_string(v); }

struct Text {
  uint32_t offset;
  uint32_t end;
  int32_t record;
};

bbs::SummaryRecord SummaryAt(const uint8_t* bytes) {
  bbs::SummaryRecord r;
  std::copy(bytes, bytes + bbs::kSummaryRecordSize, r.bytes.begin());
  return r;
}

std::string Which(int64_t record, uint16_t number) {
  return "record " + Num(record) + " (message " + Num(number) + ")";
}

// Texts sorted by offset, then record.
uint64_t OrderOf(const Text& t) {
  return (static_cast<uint64_t>(t.offset) << 32) | static_cast<uint32_t>(t.record);
}

// The texts taken for the overlap check from one pass over the summary
// records: each of at most `window` texts that come after `after` in
// offset order, the first of them kept.  Returns false when the window
// overflowed (more remain for another pass).
constexpr size_t kTextWindow = 8192;  // 96 KB of texts at a time

bool TextWindow(HostFile& file, int64_t textSize, bool fromStart, uint64_t after,
                std::vector<Text>* window) {
  auto later = [](const Text& a, const Text& b) { return OrderOf(a) < OrderOf(b); };
  window->clear();
  bool overflowed = false;
  RecordStream stream;
  StartRecordStream(file, bbs::kSummaryRecordSize, 1, &stream);
  int64_t n = 0;
  while (const uint8_t* bytes = NextRecord(stream, &n)) {
    bbs::SummaryRecord r = SummaryAt(bytes);
    if (r.storeLink() != 0 || r.textLength() == 0) continue;
    uint64_t end = static_cast<uint64_t>(r.textOffset()) + r.textLength();
    if (textSize >= 0 && end > static_cast<uint64_t>(textSize)) continue;  // reported apart
    Text t{r.textOffset(), static_cast<uint32_t>(end), static_cast<int32_t>(n)};
    if (!fromStart && OrderOf(t) <= after) continue;
    if (window->size() < kTextWindow) {
      window->push_back(t);
      std::push_heap(window->begin(), window->end(), later);
    } else {
      overflowed = true;
      if (!later(t, window->front())) continue;
      std::pop_heap(window->begin(), window->end(), later);
      window->back() = t;
      std::push_heap(window->begin(), window->end(), later);
    }
  }
  std::sort_heap(window->begin(), window->end(), later);
  return !overflowed;
}

}  // namespace

void CheckMessageBase() {
  Located summary = Locate(bbs::kSummaryDataFileName);
  Located texts = Locate(bbs::kMessageTextFileName);
  Located users = Locate(bbs::kUserDataFileName);
  if (!texts.exists) {
    Problem(texts.shown, "the message texts are missing");
    Repair(texts.shown, kRestoreMessageBase);
  }
  if (!summary.exists) return;  // the store check has reported it

  HostFile file;
  int error = OpenHostFile(summary.host, &file);
  if (error != 0) {
    Unreadable(summary.shown, "cannot be read: " + ErrorText(error));
    return;
  }
  if (!RecordLengthIs(file, bbs::kSummaryRecordSize)) {
    CloseHostFile(&file);
    return;
  }
  int64_t textSize = -1;
  if (texts.exists) {
    HostFile t;
    error = OpenHostFile(texts.host, &t);
    if (error != 0) {
      Unreadable(texts.shown, "cannot be read: " + ErrorText(error));
    } else {
      textSize = t.size;
    }
    CloseHostFile(&t);
  }

  // First pass: numbers, areas, texts.
  std::vector<bool> present(65536, false);
  bool spansInOrder = true;
  uint32_t lastEnd = 0;
  int64_t messages = 0;
  uint16_t previous = 0;
  uint16_t highest = 0;
  const std::string& name = summary.shown;
  RecordStream stream;
  StartRecordStream(file, bbs::kSummaryRecordSize, 1, &stream);
  int64_t n = 0;
  while (const uint8_t* bytes = NextRecord(stream, &n)) {
    bbs::SummaryRecord r = SummaryAt(bytes);
    if (r.storeLink() != 0) continue;  // deleted: the store's free chain
    ++messages;
    uint16_t number = r.number();
    if (number == 0) {
      Problem(name, "record " + Num(n) + ": message number 0 (numbers run from 1 to 65535)");
      Repair(name, kRunRenumber);
    } else if (present[number]) {
      Problem(name, Which(n, number) + ": an earlier record holds the same message number");
      Repair(name, kRunRenumber);
    } else {
      present[number] = true;
      if (number < previous) {
        Problem(name, Which(n, number) + " follows message " + Num(previous) +
                          ": numbers must ascend with the records");
        Repair(name, kRunRenumber);
      }
    }
    if (number > previous) previous = number;
    highest = std::max(highest, number);
    if (r.area() >= bbs::kMessageAreaCount) {
      Problem(name, Which(n, number) + ": area " + Num(r.area()) + " is outside 0 to 99");
      Repair(name, kRestoreMessageBase);
    }
    uint64_t end = static_cast<uint64_t>(r.textOffset()) + r.textLength();
    if (textSize >= 0 && end > static_cast<uint64_t>(textSize)) {
      Problem(name, Which(n, number) + ": its text (" + Num(r.textLength()) +
                        " bytes at offset " + Num(r.textOffset()) + ") runs past the end of " +
                        texts.shown + " (" + Num(textSize) + " bytes)");
      Repair(name, kRestoreMessageBase);
    } else if (r.textLength() > 0) {
      if (r.textOffset() < lastEnd) spansInOrder = false;
      lastEnd = std::max(lastEnd, static_cast<uint32_t>(end));
    }
  }
  if (file.readError != 0) {
    Unreadable(name, "cannot be read to its end: " + ErrorText(file.readError));
  }

  // Texts side by side: each must end before the next begins.  The
  // programs append texts in record order, and texts in record order that
  // each begin after the ones before have no overlap to find.  Otherwise
  // the texts are taken in offset order a window at a time, a pass over
  // the records for each window, so that memory stays the same for any
  // number of messages.
  if (!spansInOrder && file.readError == 0) {
    std::vector<Text> window;
    window.reserve(kTextWindow);
    Text previous{};
    bool havePrevious = false;
    bool last = false;
    while (!last) {
      last = TextWindow(file, textSize, !havePrevious, OrderOf(previous), &window);
      if (file.readError != 0) break;
      for (const Text& t : window) {
        if (havePrevious && t.offset < previous.end) {
          Problem(name, "records " + Num(previous.record) + " and " + Num(t.record) +
                            ": their texts overlap in " + texts.shown + " (bytes " +
                            Num(t.offset) + " to " + Num(std::min(t.end, previous.end) - 1) +
                            ")");
          Repair(name, kRestoreMessageBase);
        }
        previous = t;
        havePrevious = true;
      }
      if (window.empty()) break;
    }
  }

  // Second pass: reply links name messages of the base.
  StartRecordStream(file, bbs::kSummaryRecordSize, 1, &stream);
  while (const uint8_t* bytes = NextRecord(stream, &n)) {
    bbs::SummaryRecord r = SummaryAt(bytes);
    if (r.storeLink() != 0) continue;
    for (auto [field, value] : {std::pair<const char*, uint16_t>{"replyTo", r.replyTo()},
                                {"nextReply", r.nextReply()}}) {
      if (value != 0 && !present[value]) {
        Problem(name, Which(n, r.number()) + ": " + field + " " + Num(value) +
                          " names no message of the base");
        Repair(name, kRunRenumber);
      }
    }
  }
  CloseHostFile(&file);
  Checked(name, Num(messages) + " messages: numbers from 1, unique and ascending, areas 0 to 99, "
                "texts inside " + texts.shown + " without overlap, reply links to messages "
                "of the base");

  // Last-read numbers: past the highest message, a user would see no new
  // message until the base caught up.
  if (!users.exists) return;
  error = OpenHostFile(users.host, &file);
  if (error != 0) {
    Unreadable(users.shown, "cannot be read: " + ErrorText(error));
    return;
  }
  if (!RecordLengthIs(file, bbs::kUserRecordSize)) {
    CloseHostFile(&file);
    return;
  }
  StartRecordStream(file, bbs::kUserRecordSize, 1, &stream);
  int64_t people = 0;
  while (const uint8_t* bytes = NextRecord(stream, &n)) {
    bbs::UserRecord u;
    std::copy(bytes, bytes + bbs::kUserRecordSize, u.bytes.begin());
    if (u.storeLink() != 0) continue;
    ++people;
    for (int k = 0; k < bbs::kLastReadCount; ++k) {
      if (u.lastRead(k) > highest) {
        Problem(users.shown, "record " + Num(n) + " (" + u.userName() + "): last-read number " +
                                 Num(u.lastRead(k)) + " in area " + Num(k) +
                                 " is past the last message (" + Num(highest) + ")");
        Repair(users.shown, kRunRenumber);
      }
    }
  }
  if (file.readError != 0) {
    Unreadable(users.shown, "cannot be read to its end: " + ErrorText(file.readError));
  }
  CloseHostFile(&file);
  Checked(users.shown, Num(people) + " users: last-read numbers not past the last message (" +
                           Num(highest) + ")");
}

}  // namespace check
