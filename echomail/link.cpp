// Reply-thread linking: within the netmail area and each external area,
// messages with the same subject are chained in number order through
// replyTo and nextReply.  Subjects are compared by a 16-bit hash only.
#include <algorithm>
#include <string>
#include <vector>

#include "bbsdata/msgbase.h"
#include "dos/dos.h"
#include "echomail/vlmimp.h"

namespace echomail {
namespace {

constexpr uint8_t kKeepMark = 0x80;  // in area: an entry not to be changed
constexpr uint8_t kAreaBits = 0x7F;

// One record of the base, as the linking needs it: the base itself is
// never held in memory, only this much of each record (12 bytes; a base
// of the largest size linked takes under 170 KB of them).
struct ThreadEntry {
  uint16_t number;
  uint8_t area;  // with kKeepMark for entries left as they are
  uint8_t changed;  // the record's links are to be rewritten
  uint16_t hash;
  uint16_t reply;     // the links as found, then as they are to be
  uint16_t next;
  uint16_t position;  // the record's index after the header record
};

struct CrcTable {
  uint16_t t[256];
  CrcTable() {
    for (int i = 0; i < 256; ++i) {
      uint16_t crc = static_cast<uint16_t>(i << 8);
      for (int bit = 0; bit < 8; ++bit) {
        crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
      }
      t[i] = crc;
    }
  }
};

bool SameThread(const ThreadEntry& a, const ThreadEntry& b) {
  return a.hash == b.hash && (a.area & kAreaBits) == (b.area & kAreaBits);
}

}  // namespace

uint16_t SubjectHash(const std::string& subject) {
  static const CrcTable table;
  uint16_t h = 0;
  for (char ch : subject) {
    uint8_t c = static_cast<uint8_t>(ch);
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 32);
    h = static_cast<uint16_t>(table.t[h >> 8] ^ static_cast<uint16_t>(h << 8) ^ c);
  }
  return h;
}

int LinkMessages(RunState* run) {
  const bool force = run->linkCount >= 2;
  const char* summaryName = bbs::kSummaryDataFileName;
  int summary = -1;
  int64_t count = 0;
  if (int stop = OpenBaseForPass("linking", &summary, &count)) return stop;

  // A first pass takes what the linking needs of each record.
  Say("Reading,");
  std::vector<ThreadEntry> entries;
  entries.reserve(count > 1 ? static_cast<size_t>(count - 1) : 0);
  bbs::SummaryRecord r;
  bool got = false;
  int error = bbs::StartSummaryScan(summary);
  while (error == dos::kOk && (error = bbs::ReadNextSummary(summary, &r, &got)) == dos::kOk &&
         got) {
    // OpenBaseForPass refused a base of more records than a position holds.
    if (entries.size() >= static_cast<size_t>(kMaxBaseRecords)) {
      error = dos::kGeneralFailure;
      break;
    }
    ThreadEntry e{r.number(), r.area(), 0, SubjectHash(r.subject()), r.replyTo(), r.nextReply(),
                  static_cast<uint16_t>(entries.size())};
    if (!SlotFilled(*run, r.area()) || (!force && r.nextReply() != 0)) e.area |= kKeepMark;
    entries.push_back(e);
  }
  if (error != dos::kOk) {
    dos::Close(summary);
    return FileStop("reading", summaryName);
  }

  Say(" thinking,");
  std::sort(entries.begin(), entries.end(), [](const ThreadEntry& a, const ThreadEntry& b) {
    if (a.hash != b.hash) return a.hash < b.hash;
    if ((a.area & kAreaBits) != (b.area & kAreaBits)) {
      return (a.area & kAreaBits) < (b.area & kAreaBits);
    }
    if (a.number != b.number) return a.number < b.number;
    return a.position < b.position;
  });
  bool changed = false;
  for (size_t i = 0; i < entries.size(); ++i) {
    ThreadEntry& e = entries[i];
    if (e.area & kKeepMark) continue;
    uint16_t next = 0, reply = 0;
    if (i + 1 < entries.size() && SameThread(e, entries[i + 1])) next = entries[i + 1].number;
    if (i > 0 && SameThread(e, entries[i - 1])) reply = entries[i - 1].number;
    if (reply == 0 && next == 0 && !force) continue;
    if (e.reply == reply && e.next == next) continue;
    e.reply = reply;
    e.next = next;
    e.changed = 1;
    changed = true;
  }

  Say(" linking,");
  // Back in record order, for the second pass.
  std::sort(entries.begin(), entries.end(),
            [](const ThreadEntry& a, const ThreadEntry& b) { return a.position < b.position; });

  // The linked base is written whole under a work name and put in the
  // place of summary.dat in one rename: a run cut short leaves the base as
  // it was, never with some threads linked and a record half written.  It
  // is copied a block at a time, header record and any piece after the
  // last whole record included, so that it differs only in the links.
  Say(" writing...");
  if (changed) {
    const char* workName = kLinkWorkName;
    int work = -1;
    const char* what = "writing";
    error = dos::CreateFresh(workName, &work);
    if (error == dos::kOk) {
      constexpr size_t kRecord = bbs::kSummaryRecordSize;
      std::vector<uint8_t> block(kRecord * 64);
      int64_t position = 0;  // in the file, of block[0]
      error = dos::Seek(summary, 0, 0, &position);
      while (error == dos::kOk) {
        size_t filled = 0;
        while (filled < block.size()) {
          size_t n = 0;
          error = dos::Read(summary, block.data() + filled, block.size() - filled, &n);
          if (error != dos::kOk || n == 0) break;
          filled += n;
        }
        if (error != dos::kOk) {
          what = "reading";
          break;
        }
        if (filled == 0) break;
        // The whole records of the block after the header record.
        for (size_t at = 0; at + kRecord <= filled; at += kRecord) {
          const int64_t index = (position + static_cast<int64_t>(at)) / kRecord - 1;
          if (index < 0 || static_cast<size_t>(index) >= entries.size()) continue;
          const ThreadEntry& e = entries[static_cast<size_t>(index)];
          if (!e.changed) continue;
          std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(at), kRecord, r.bytes.begin());
          r.setReplyTo(e.reply);
          r.setNextReply(e.next);
          std::copy_n(r.bytes.begin(), kRecord, block.begin() + static_cast<std::ptrdiff_t>(at));
        }
        size_t wrote = 0;
        error = dos::Write(work, block.data(), filled, &wrote);
        if (error == dos::kOk && wrote != filled) error = bbs::kBaseShortWrite;
        position += static_cast<int64_t>(filled);
      }
      int closed = dos::Close(work);
      if (error == dos::kOk) error = closed;
    }
    dos::Close(summary);
    if (error == dos::kOk) error = dos::ReplaceFile(workName, summaryName);
    if (error != dos::kOk) {
      dos::Delete(workName);
      return FileStop(what, summaryName);
    }
  } else {
    dos::Close(summary);
  }
  Say("\n");
  return 0;
}

}  // namespace echomail
