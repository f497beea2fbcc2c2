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

  std::vector<ThreadEntry> entries;
  entries.reserve(count > 1 ? static_cast<size_t>(count - 1) : 0);
  bbs::StartSummaryScan(summary);
  Say("Reading,");
  bbs::SummaryRecord r;
  bool got = false;
  while (bbs::ReadNextSummary(summary, &r, &got) == dos::kOk && got) {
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
  // Back into record order.  In a sound base that is number order; going
  // by position writes each entry to its own record even in one that is
  // not.
  std::sort(entries.begin(), entries.end(),
            [](const ThreadEntry& a, const ThreadEntry& b) { return a.position < b.position; });

  bbs::StartSummaryScan(summary);
  Say(" writing...");
  for (const ThreadEntry& e : entries) {
    if (bbs::ReadNextSummary(summary, &r, &got) != dos::kOk || !got) break;
    if (e.area & kKeepMark) continue;
    if (e.reply == 0 && e.next == 0 && !force) continue;
    r.setReplyTo(e.reply);
    r.setNextReply(e.next);
    if (bbs::RewriteSummary(summary, r) != dos::kOk) {
      dos::Close(summary);
      return FileStop("writing", summaryName);
    }
  }
  Say("\n");
  dos::Close(summary);
  return 0;
}

}  // namespace echomail
