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

struct ThreadEntry {
  uint16_t number;
  uint8_t area;  // with kKeepMark for entries left as they are
  uint16_t hash;
  uint16_t reply;
  uint16_t next;
  uint32_t position;  // record position, to write the links back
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

  // The whole base, header record and any piece after the last whole
  // record included, so that the linked copy differs only in the links.
  Say("Reading,");
  int64_t size = 0;
  std::vector<uint8_t> base;
  int error = dos::FileSize(summary, &size);
  int64_t position = 0;
  if (error == dos::kOk) error = dos::Seek(summary, 0, 0, &position);
  if (error == dos::kOk) {
    base.resize(static_cast<size_t>(size));
    size_t total = 0;
    while (total < base.size()) {
      size_t got = 0;
      error = dos::Read(summary, base.data() + total, base.size() - total, &got);
      if (error != dos::kOk || got == 0) break;
      total += got;
    }
    if (error == dos::kOk && total != base.size()) error = dos::kGeneralFailure;
  }
  dos::Close(summary);
  if (error != dos::kOk) return FileStop("reading", summaryName);

  constexpr size_t kRecord = bbs::kSummaryRecordSize;
  const size_t records = base.size() / kRecord;
  std::vector<ThreadEntry> entries;
  entries.reserve(records > 1 ? records - 1 : 0);
  bbs::SummaryRecord r;
  for (size_t k = 1; k < records; ++k) {
    std::copy_n(base.begin() + static_cast<std::ptrdiff_t>(k * kRecord), kRecord, r.bytes.begin());
    ThreadEntry e{r.number(), r.area(), SubjectHash(r.subject()), 0, 0,
                  static_cast<uint32_t>(entries.size())};
    if (!SlotFilled(*run, r.area()) || (!force && r.nextReply() != 0)) e.area |= kKeepMark;
    entries.push_back(e);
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
  for (size_t i = 0; i < entries.size(); ++i) {
    ThreadEntry& e = entries[i];
    if (e.area & kKeepMark) continue;
    if (i + 1 < entries.size() && SameThread(e, entries[i + 1])) e.next = entries[i + 1].number;
    if (i > 0 && SameThread(e, entries[i - 1])) e.reply = entries[i - 1].number;
  }

  Say(" linking,");
  // Each entry to its own record, by position: right even in a base whose
  // record order is not number order.
  bool changed = false;
  for (const ThreadEntry& e : entries) {
    if (e.area & kKeepMark) continue;
    if (e.reply == 0 && e.next == 0 && !force) continue;
    auto at = base.begin() + static_cast<std::ptrdiff_t>((e.position + 1) * kRecord);
    std::copy_n(at, kRecord, r.bytes.begin());
    if (r.replyTo() == e.reply && r.nextReply() == e.next) continue;
    r.setReplyTo(e.reply);
    r.setNextReply(e.next);
    std::copy_n(r.bytes.begin(), kRecord, at);
    changed = true;
  }

  // The linked base is written whole under a work name and put in the
  // place of summary.dat in one rename: a run cut short leaves the base as
  // it was, never with some threads linked and a record half written.
  Say(" writing...");
  if (changed) {
    const char* workName = kLinkWorkName;
    int work = -1;
    error = dos::CreateFresh(workName, &work);
    if (error == dos::kOk) {
      size_t wrote = 0;
      error = dos::Write(work, base.data(), base.size(), &wrote);
      if (error == dos::kOk && wrote != base.size()) error = bbs::kBaseShortWrite;
      int closed = dos::Close(work);
      if (error == dos::kOk) error = closed;
    }
    if (error == dos::kOk) error = dos::ReplaceFile(workName, summaryName);
    if (error != dos::kOk) {
      dos::Delete(workName);
      return FileStop("writing", summaryName);
    }
  }
  Say("\n");
  return 0;
}

}  // namespace echomail
