// The renumber: messages get the numbers 1, 2, 3 ... in record order; the
// reply links and every user's last-read numbers follow, and summary.ix,
// whose number keys no longer hold, is deleted for keyfill to rebuild.
#include <algorithm>
#include <string>
#include <vector>

#include "bbsdata/msgbase.h"
#include "dos/dos.h"
#include "echomail/vlmimp.h"

namespace echomail {
namespace {

struct RenumberEntry {
  uint16_t oldNumber;
  uint16_t newNumber;
  uint16_t reply;
  uint16_t next;
};

// The new number of last-read message v: the message itself or, when it
// is gone, the one before the message that followed it; 0 when nothing
// follows it.  The first entry whose old number is v or more decides.
uint16_t NewLastRead(const std::vector<RenumberEntry>& table, bool ascending, uint16_t v) {
  size_t i = 0;
  if (ascending) {
    i = static_cast<size_t>(std::lower_bound(table.begin(), table.end(), v,
                                             [](const RenumberEntry& e, uint16_t value) {
                                               return e.oldNumber < value;
                                             }) -
                            table.begin());
  } else {
    while (i < table.size() && table[i].oldNumber < v) ++i;
  }
  if (i == table.size()) return 0;
  if (table[i].oldNumber == v) return table[i].newNumber;
  return static_cast<uint16_t>(table[i].newNumber - 1);
}

}  // namespace

int RenumberMessages(RunState* run) {
  const char* summaryName = bbs::kSummaryDataFileName;
  int summary = -1;
  int64_t count = 0;
  if (int stop = OpenBaseForPass("renumbering", &summary, &count)) return stop;

  std::vector<RenumberEntry> table;
  table.reserve(count > 1 ? static_cast<size_t>(count - 1) : 0);
  bbs::SummaryRecord r;
  bool got = false;
  // A read that fails must stop the run: a table cut short would renumber
  // part of the base and pass for a whole renumber.
  int error = bbs::StartSummaryScan(summary);
  while (error == dos::kOk && (error = bbs::ReadNextSummary(summary, &r, &got)) == dos::kOk &&
         got) {
    table.push_back(RenumberEntry{r.number(), static_cast<uint16_t>(table.size() + 1), r.replyTo(),
                                  r.nextReply()});
  }
  if (error != dos::kOk) {
    dos::Close(summary);
    return FileStop("reading", summaryName);
  }

  // A link must point back (reply) or on (next) to a message still there.
  for (size_t i = 0; i < table.size(); ++i) {
    RenumberEntry& e = table[i];
    if (e.reply != 0) {
      uint16_t found = 0;
      for (size_t j = i; j-- > 0;) {
        if (table[j].oldNumber == e.reply) {
          found = table[j].newNumber;
          break;
        }
      }
      e.reply = found;
    }
    if (e.next != 0) {
      uint16_t found = 0;
      for (size_t j = i + 1; j < table.size(); ++j) {
        if (table[j].oldNumber == e.next) {
          found = table[j].newNumber;
          break;
        }
      }
      e.next = found;
    }
  }

  // user.dat is opened before summary.dat changes, so that a user file we
  // cannot open leaves the whole base as it was.
  const char* userName = bbs::kUserDataFileName;
  int users = -1;
  if (dos::Open(userName, 2, &users) != dos::kOk) {
    dos::Close(summary);
    return FileStop("opening", userName);
  }

  bbs::StartSummaryScan(summary);
  for (const RenumberEntry& e : table) {
    if (bbs::ReadNextSummary(summary, &r, &got) != dos::kOk) {
      dos::Close(summary);
      dos::Close(users);
      return FileStop("reading", summaryName);
    }
    if (!got) break;
    r.setNumber(e.newNumber);
    r.setReplyTo(e.reply);
    r.setNextReply(e.next);
    if (bbs::RewriteSummary(summary, r) != dos::kOk) {
      dos::Close(summary);
      dos::Close(users);
      return FileStop("writing", summaryName);
    }
  }
  dos::Close(summary);

  bool ascending = true;
  for (size_t i = 1; i < table.size() && ascending; ++i) {
    ascending = table[i - 1].oldNumber < table[i].oldNumber;
  }
  bbs::UserRecord u;
  error = bbs::StartUserScan(users);
  while (error == dos::kOk && (error = bbs::ReadNextUser(users, &u, &got)) == dos::kOk && got) {
    bool any = false;
    for (int k = 0; k < bbs::kLastReadCount; ++k) {
      uint16_t v = u.lastRead(k);
      if (v == 0) continue;
      any = true;
      u.setLastRead(k, NewLastRead(table, ascending, v));
    }
    if (any && bbs::RewriteUser(users, u) != dos::kOk) {
      dos::Close(users);
      return FileStop("writing", userName);
    }
  }
  dos::Close(users);
  if (error != dos::kOk) return FileStop("reading", userName);

  dos::Delete(bbs::kSummaryIndexFileName);
  run->keyfillFlag = true;
  return 0;
}

}  // namespace echomail
