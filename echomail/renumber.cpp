// The renumber: messages get the numbers 1, 2, 3 ... in record order; the
// reply links and every user's last-read numbers follow, and summary.ix,
// whose number keys no longer hold, is deleted for keyfill to rebuild.
//
// summary.dat and user.dat change together: a base renumbered with its
// users' last-read numbers still in the old numbering (or the other way
// round) would send every user back to messages read long ago, or past
// ones not read yet.  Rewritten in place, a run cut short would leave a
// base in between.  So both are written whole under work names and put in
// place by rename, and a note in the BBS directory (VLMREN.JNL) holds the
// two renames together:
//   1. the note is made (its first line alone) before the first work file;
//   2. SUMMARY.REN and USER.REN are written and flushed;
//   3. the renames are added to the note, each as the work file's name and
//      the name it replaces on a line each, with a last line that says the
//      list is whole: from here on the renumber is decided;
//   4. the work files are renamed over summary.dat and user.dat, and
//      summary.ix is deleted;
//   5. the note is deleted.
// A run that finds a note with a whole list does 4 and 5 again (a work
// file already gone was put in place before); one that finds a note
// without it deletes the note and then the work files, and the base is as
// it was.  A work file is never deleted while a note that may be whole is
// on disk: the next run could not tell a rename done from one lost.
#include <algorithm>
#include <string>
#include <vector>

#include "bbsdata/msgbase.h"
#include "dos/dos.h"
#include "echomail/note.h"
#include "echomail/vlmimp.h"

namespace echomail {
namespace {

struct RenumberEntry {
  uint16_t oldNumber;
  uint16_t newNumber;
  uint16_t reply;
  uint16_t next;
};

constexpr const char* kNoteFirstLine = "VLMIMP renumber";
constexpr const char* kNoteLastLine = "end";

// The renames a renumber makes, in the order it makes them.
struct Replacement {
  const char* work;
  const char* target;
};
const Replacement kReplacements[] = {
    {kRenumberSummaryWorkName, bbs::kSummaryDataFileName},
    {kRenumberUserWorkName, bbs::kUserDataFileName},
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

// Reads up to `size` bytes, fewer only at the end of the file.
int ReadPiece(int handle, uint8_t* buffer, size_t size, size_t* got) {
  *got = 0;
  while (*got < size) {
    size_t piece = 0;
    int error = dos::Read(handle, buffer + *got, size - *got, &piece);
    if (error != dos::kOk) return error;
    if (piece == 0) break;
    *got += piece;
  }
  return dos::kOk;
}

// Copies the open file `from` whole, record by record, into the new work
// file `workName`, every record after the header record passed through
// `change` first (with its number, 1 for the first).  The header record
// and a piece shorter than a record at the end go over as they are, so
// that the copy differs from the file only where `change` changed it.
// `change` returns false to stop the copy (the file is not what the run
// read before).  0, or the DOS error; *failedWrite says which file failed.
template <typename Change>
int CopyChanged(int from, size_t recordSize, const std::string& workName, Change change,
                bool* failedWrite) {
  *failedWrite = false;
  int64_t position = 0;
  int error = dos::Seek(from, 0, 0, &position);
  if (error != dos::kOk) return error;
  int work = -1;
  *failedWrite = true;
  error = dos::CreateFresh(workName, &work);
  if (error != dos::kOk) return error;
  std::vector<uint8_t> record(recordSize);
  for (size_t index = 0;; ++index) {
    size_t got = 0;
    error = ReadPiece(from, record.data(), recordSize, &got);
    if (error != dos::kOk) {
      *failedWrite = false;
      break;
    }
    if (got == 0) break;
    if (index > 0 && got == recordSize && !change(index, record.data())) {
      *failedWrite = false;
      error = dos::kGeneralFailure;
      break;
    }
    size_t wrote = 0;
    error = dos::Write(work, record.data(), got, &wrote);
    if (error == dos::kOk && wrote != got) error = bbs::kBaseShortWrite;
    if (error != dos::kOk || got < recordSize) break;
  }
  // The close puts the copy on the disk.
  int closed = dos::Close(work);
  if (error == dos::kOk && closed != dos::kOk) {
    *failedWrite = true;
    error = closed;
  }
  return error;
}

// Takes back an undecided renumber: the note first, so that no note that
// may be whole outlives its work files, then the work files.  0 or the
// stop's status.
int TakeBack(const char* noteName) {
  int error = dos::Delete(noteName);
  if (error != dos::kOk && error != dos::kFileNotFound) return FileStop("deleting", noteName);
  for (const Replacement& r : kReplacements) {
    error = dos::Delete(r.work);
    if (error != dos::kOk && error != dos::kFileNotFound) return FileStop("deleting", r.work);
  }
  return 0;
}

// Steps 4 and 5 for a decided renumber.  0 or the stop's status; the note
// stays when a step fails, for the next run to finish.
int PutInPlace(RunState* run) {
  for (const Replacement& r : kReplacements) {
    uint8_t attributes = 0;
    int error = dos::GetAttributes(r.work, &attributes);
    if (error == dos::kFileNotFound) continue;  // put in place before
    if (error != dos::kOk || dos::ReplaceFile(r.work, r.target) != dos::kOk) {
      return FileStop("writing", r.target);
    }
  }
  // keyfill rebuilds the index from the renumbered base; one made before
  // it would be rebuilt from the old numbers and replaced again.
  int error = dos::Delete(bbs::kSummaryIndexFileName);
  if (error != dos::kOk && error != dos::kFileNotFound) {
    return FileStop("deleting", bbs::kSummaryIndexFileName);
  }
  run->keyfillFlag = true;
  if (dos::Delete(kRenumberNoteName) != dos::kOk) return FileStop("deleting", kRenumberNoteName);
  return 0;
}

enum NoteState { kNoteUnreadable, kNoteUndecided, kNoteDecided };

// Reads the note through.  Decided only with the first line, the renames
// of a renumber in their order, and the last line, each whole.
NoteState ReadRenumberNote() {
  NoteReader r;
  if (dos::Open(kRenumberNoteName, 0, &r.handle) != dos::kOk) return kNoteUnreadable;
  std::vector<std::string> lines;
  std::string line;
  while (lines.size() < 8 && NextNoteLine(&r, &line)) lines.push_back(line);
  dos::Close(r.handle);
  if (r.bad) return kNoteUnreadable;
  std::vector<std::string> whole = {kNoteFirstLine};
  for (const Replacement& rename : kReplacements) {
    whole.push_back(rename.work);
    whole.push_back(rename.target);
  }
  whole.push_back(kNoteLastLine);
  return lines == whole ? kNoteDecided : kNoteUndecided;
}

}  // namespace

int FinishInterruptedRenumber(RunState* run) {
  uint8_t attributes = 0;
  if (dos::GetAttributes(kRenumberNoteName, &attributes) != dos::kOk) {
    // Work files without a note belong to a renumber that was taken back.
    for (const Replacement& r : kReplacements) {
      if (dos::GetAttributes(r.work, &attributes) != dos::kOk) continue;
      if (dos::Delete(r.work) != dos::kOk) return FileStop("deleting", r.work);
    }
    return 0;
  }
  switch (ReadRenumberNote()) {
    case kNoteUnreadable:
      return FileStop("reading", kRenumberNoteName);
    case kNoteUndecided:
      if (int stop = TakeBack(kRenumberNoteName)) return stop;
      Say("The renumber cut short last time was taken back: the message base is as it was "
          "before it.\n");
      return 0;
    case kNoteDecided:
      break;
  }
  if (int stop = PutInPlace(run)) return stop;
  Say("The renumber cut short last time was finished: the messages and the users' last-read "
      "numbers are renumbered.\n");
  return 0;
}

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

  // user.dat is opened for writing before anything changes, so that a
  // user file we cannot open, or may not change, leaves the whole base as
  // it was.
  const char* userName = bbs::kUserDataFileName;
  int users = -1;
  if (dos::Open(userName, 2, &users) != dos::kOk) {
    dos::Close(summary);
    return FileStop("opening", userName);
  }
  auto closeBoth = [&]() {
    dos::Close(summary);
    dos::Close(users);
  };

  const char* noteName = kRenumberNoteName;
  int note = -1;
  error = dos::CreateFresh(noteName, &note);
  if (error == dos::kOk) {
    error = WriteNoteText(note, std::string(kNoteFirstLine) + "\r\n");
    if (error == dos::kOk) error = dos::FlushFile(note);
    if (error != dos::kOk) dos::Close(note);
  }
  if (error != dos::kOk) {
    closeBoth();
    dos::Delete(noteName);
    return FileStop("writing", noteName);
  }
  // Any stop from here on until the note is whole takes the renumber back.
  auto stopUndecided = [&](const char* what, const char* name) {
    dos::Close(note);
    closeBoth();
    TakeBack(noteName);
    return FileStop(what, name);
  };

  bool failedWrite = false;
  error = CopyChanged(summary, bbs::kSummaryRecordSize, kRenumberSummaryWorkName,
                      [&](size_t index, uint8_t* bytes) {
                        if (index > table.size()) return false;
                        const RenumberEntry& e = table[index - 1];
                        std::copy_n(bytes, bbs::kSummaryRecordSize, r.bytes.begin());
                        r.setNumber(e.newNumber);
                        r.setReplyTo(e.reply);
                        r.setNextReply(e.next);
                        std::copy_n(r.bytes.begin(), bbs::kSummaryRecordSize, bytes);
                        return true;
                      },
                      &failedWrite);
  if (error != dos::kOk) {
    return stopUndecided(failedWrite ? "writing" : "reading",
                         failedWrite ? kRenumberSummaryWorkName : summaryName);
  }

  bool ascending = true;
  for (size_t i = 1; i < table.size() && ascending; ++i) {
    ascending = table[i - 1].oldNumber < table[i].oldNumber;
  }
  bbs::UserRecord u;
  error = CopyChanged(users, bbs::kUserRecordSize, kRenumberUserWorkName,
                      [&](size_t, uint8_t* bytes) {
                        std::copy_n(bytes, bbs::kUserRecordSize, u.bytes.begin());
                        for (int k = 0; k < bbs::kLastReadCount; ++k) {
                          uint16_t v = u.lastRead(k);
                          if (v != 0) u.setLastRead(k, NewLastRead(table, ascending, v));
                        }
                        std::copy_n(u.bytes.begin(), bbs::kUserRecordSize, bytes);
                        return true;
                      },
                      &failedWrite);
  if (error != dos::kOk) {
    return stopUndecided(failedWrite ? "writing" : "reading",
                         failedWrite ? kRenumberUserWorkName : userName);
  }
  closeBoth();

  // Both work files are on disk: the whole list decides the renumber.
  std::string list;
  for (const Replacement& rename : kReplacements) {
    list += std::string(rename.work) + "\r\n" + rename.target + "\r\n";
  }
  list += std::string(kNoteLastLine) + "\r\n";
  error = WriteNoteText(note, list);
  if (error == dos::kOk) error = dos::FlushFile(note);
  int closed = dos::Close(note);
  if (error != dos::kOk) {
    TakeBack(noteName);
    return FileStop("writing", noteName);
  }
  // The list is on disk whole: whatever happens now, the next run puts
  // the work files in place.
  if (closed != dos::kOk) return FileStop("writing", noteName);
  return PutInPlace(run);
}

}  // namespace echomail
