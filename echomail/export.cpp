// The export: every message of the base that is not yet sent goes out as
// a new stored-message file, netmail into the mail directory and echomail
// into its area's directory, and is marked sent in place.
//
// Writing a file and marking its message sent are changes to two files,
// and a run cut off between them would either send the message twice (file
// written, bit not set) or never (bit set, file not written).  So each
// file is written whole under a work name (N.$$$) that the mail software
// does not take, and a note in the BBS directory (VLMEXP.JNL) holds the
// run together:
//   1. the note is made (its first line alone) before the first work file;
//   2. every message's work file is written, and its entry added to the
//      note's list; the files and the list are flushed together;
//   3. a last line that says the list is whole is added to the note and
//      flushed: from here on the export is decided;
//   4. the sent bits are set and summary.dat flushed;
//   5. the work files are renamed to their .msg names;
//   6. the note is deleted.
// A run that finds a note with a whole list does 4 to 6 again (each step
// can be done twice); one that finds a note without it deletes the work
// files and the note, and its messages wait for the next export.
//
// The list is never held in memory: it goes to the note as the files are
// written and is read back from there, so the export of any number of
// messages needs the same few buffers.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bbsdata/msgbase.h"
#include "dos/dos.h"
#include "echomail/msgfile.h"
#include "echomail/vlmimp.h"

namespace echomail {
namespace {

constexpr const char* kTearLine = "\r\n\r\n--- Velmora 6.1\r\n";
constexpr const char* kSeenBy = "SEEN-BY:";
constexpr const char* kWorkExtension = ".$$$";
constexpr const char* kNoteFirstLine = "VLMIMP export";
constexpr const char* kNoteLastLine = "end";

// What the export keeps about one directory for the whole run.  Keyed by
// the directory rather than by area number: the netmail area and the area
// numbers without a slot all write into the mail directory, and they must
// draw their file numbers from one counter or one would replace another's
// file in the same run.
struct DirectoryState {
  long highest = 0;    // highest file number used so far
  std::string origin;  // the origin line for echomail written here
};

// One message written under its work name, not yet in place.
struct Outgoing {
  int64_t position = 0;     // of its record in summary.dat
  uint16_t number = 0;      // the record's number and text offset, to know
  uint32_t textOffset = 0;  // it again should the base have moved
  std::string work;         // DOS path of the work file
  std::string final;        // DOS path of the .msg file
};

// The number of a name "digits.EXT"; -1 for any other name or extension.
long FileNumber(const std::string& name, const char* extension) {
  size_t i = 0;
  long n = 0;
  while (i < name.size() && name[i] >= '0' && name[i] <= '9' && n < 100000000) {
    n = n * 10 + (name[i] - '0');
    ++i;
  }
  if (i == 0 || AsciiUpper(name.substr(i)) != extension) return -1;
  return n;
}

long HighestMessageFile(const std::string& directory) {
  long highest = 1;  // the first file written is never 1.msg
  dos::FindData found;
  int rc = dos::FindFirst(directory + "\\*.msg", 0, &found);
  while (rc == dos::kOk) {
    const std::string& name = found.name;
    size_t i = 0;
    long n = 0;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9') {
      n = n * 10 + (name[i] - '0');
      ++i;
    }
    if (i > 0 && i < name.size() && name[i] == '.' && n > highest) highest = n;
    rc = dos::FindNext(&found);
  }
  return highest;
}

std::string Upper(const std::string& text) { return AsciiUpper(text); }

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool WriteAll(int handle, const void* data, size_t count) {
  if (count == 0) return true;  // a write of nothing would cut the file
  size_t wrote = 0;
  return dos::Write(handle, data, count, &wrote) == dos::kOk && wrote == count;
}

bool Exists(const std::string& path) {
  uint8_t attributes = 0;
  return dos::GetAttributes(path, &attributes) == dos::kOk;
}

// Deletes a file and says whether it is gone: a delete whose flush of the
// directory failed has still taken the name away.
bool Remove(const std::string& path) { return dos::Delete(path) == dos::kOk || !Exists(path); }

// The note's list as the pass writes it: entries gather in a buffer of
// their own and go out a few hundred at a time.
struct NoteWriter {
  int handle = -1;
  std::string pending;  // entries not written yet
  bool failed = false;  // a write fell short: the list is not whole
};

constexpr size_t kNoteBuffer = 16384;

bool WriteOut(NoteWriter* w) {
  if (!w->failed && !WriteAll(w->handle, w->pending.data(), w->pending.size())) w->failed = true;
  w->pending.clear();
  return !w->failed;
}

void AddEntry(NoteWriter* w, const Outgoing& o) {
  char line[96];
  std::snprintf(line, sizeof line, "%lld %u %lu\r\n", static_cast<long long>(o.position),
                static_cast<unsigned>(o.number), static_cast<unsigned long>(o.textOffset));
  w->pending += line;
  w->pending += o.work;
  w->pending += "\r\n";
  w->pending += o.final;
  w->pending += "\r\n";
  if (w->pending.size() >= kNoteBuffer) WriteOut(w);
}

// The note read back a line at a time.
struct NoteReader {
  int handle = -1;
  char buffer[4096];
  size_t length = 0;     // bytes in the buffer
  size_t cursor = 0;     // of them taken
  bool failed = false;   // a read failed
};

// Our lines are DOS paths and numbers; a longer one is damage.
constexpr size_t kLongestNoteLine = 512;

// The next line, without its CR LF.  False at the end of the note, after a
// failed read (`failed`), and for a last piece without its line end or a
// line too long (*cut).
bool NextLine(NoteReader* r, std::string* line, bool* cut) {
  line->clear();
  for (;;) {
    if (r->cursor == r->length) {
      size_t got = 0;
      if (dos::Read(r->handle, r->buffer, sizeof r->buffer, &got) != dos::kOk) {
        r->failed = true;
        return false;
      }
      r->length = got;
      r->cursor = 0;
      if (got == 0) {
        *cut = !line->empty();
        return false;
      }
    }
    const char c = r->buffer[r->cursor++];
    if (c == '\n' && !line->empty() && line->back() == '\r') {
      line->pop_back();
      return true;
    }
    line->push_back(c);
    if (line->size() > kLongestNoteLine) {
      *cut = true;
      return false;
    }
  }
}

bool ParseEntry(const std::string lines[3], Outgoing* o) {
  long long position = -1;
  unsigned number = 0;
  unsigned long offset = 0;
  char rest = 0;
  if (std::sscanf(lines[0].c_str(), "%lld %u %lu%c", &position, &number, &offset, &rest) != 3 ||
      position < 0 || number > 65535 || lines[1].empty() || lines[2].empty()) {
    return false;
  }
  o->position = position;
  o->number = static_cast<uint16_t>(number);
  o->textOffset = static_cast<uint32_t>(offset);
  o->work = lines[1];
  o->final = lines[2];
  return true;
}

enum NoteState {
  kNoteUnreadable,  // it cannot be opened or read
  kNoteNotWhole,    // its list was never finished (or it is damaged)
  kNoteWhole,       // its list is whole: the export is decided
  kNoteStopped,     // the walk was stopped by its caller
};

// Reads the note through, handing each listed file in turn to `each`,
// which returns false to stop the walk.  Entries before the place where a
// note turns out not to be whole reach `each` too: a caller that acts on
// them walks a note it found whole before.
template <typename Each>
NoteState WalkNote(const std::string& name, Each each) {
  NoteReader r;
  if (dos::Open(name, 0, &r.handle) != dos::kOk) return kNoteUnreadable;
  auto walk = [&]() {
    std::string lines[3];
    bool cut = false;
    if (!NextLine(&r, &lines[0], &cut)) return r.failed ? kNoteUnreadable : kNoteNotWhole;
    if (lines[0] != kNoteFirstLine) return kNoteNotWhole;
    for (;;) {
      if (!NextLine(&r, &lines[0], &cut)) return r.failed ? kNoteUnreadable : kNoteNotWhole;
      if (lines[0] == kNoteLastLine) {
        // The last line, and the last thing in the note.
        if (NextLine(&r, &lines[1], &cut)) return kNoteNotWhole;
        if (r.failed) return kNoteUnreadable;
        return cut ? kNoteNotWhole : kNoteWhole;
      }
      for (int k = 1; k < 3; ++k) {
        if (!NextLine(&r, &lines[k], &cut)) return r.failed ? kNoteUnreadable : kNoteNotWhole;
      }
      Outgoing o;
      if (!ParseEntry(lines, &o)) return kNoteNotWhole;
      if (!each(o)) return kNoteStopped;
    }
  };
  NoteState state = walk();
  dos::Close(r.handle);
  return state;
}

// Sets the sent bit of one listed message.  Its record is looked for at
// its position first and, should the base have been rewritten since the
// note was made, through the whole base; a message no longer there needs
// nothing.
int MarkSent(int summary, const Outgoing& o) {
  auto same = [&](const bbs::SummaryRecord& r) {
    return r.number() == o.number && r.textOffset() == o.textOffset;
  };
  bbs::SummaryRecord r;
  bool got = false;
  int64_t position = 0;
  int error = dos::Seek(summary, o.position, 0, &position);
  if (error == dos::kOk) error = bbs::ReadNextSummary(summary, &r, &got);
  if (error != dos::kOk) return error;
  if (!got || !same(r)) {
    error = bbs::StartSummaryScan(summary);
    while (error == dos::kOk) {
      error = bbs::ReadNextSummary(summary, &r, &got);
      if (error != dos::kOk || !got || same(r)) break;
    }
    if (error != dos::kOk) return error;
    if (!got) return dos::kOk;
  }
  if (r.flags() & bbs::kMsgSent) return dos::kOk;
  r.setFlags(r.flags() | bbs::kMsgSent);
  return bbs::RewriteSummary(summary, r);
}

// Listed messages whose records stand one after the other: their sent
// bits are set with one read and one write for the lot, not two system
// calls a message.
constexpr size_t kRunRecords = 64;
struct MarkRun {
  int64_t start = 0;  // position of the first record
  size_t count = 0;   // records in the run
  uint16_t numbers[kRunRecords];
  uint32_t offsets[kRunRecords];
  uint8_t bytes[kRunRecords * bbs::kSummaryRecordSize];
};

// Marks the run and empties it.  A record not found where the note has it
// (the base was rewritten since) is looked for on its own, after the run's
// write, so that the two never overlap.
int MarkRunSent(int summary, MarkRun* run) {
  constexpr size_t kRecord = bbs::kSummaryRecordSize;
  const size_t count = run->count;
  run->count = 0;
  if (count == 0) return dos::kOk;
  int64_t at = 0;
  int error = dos::Seek(summary, run->start, 0, &at);
  size_t got = 0;
  while (error == dos::kOk && got < count * kRecord) {
    size_t n = 0;
    error = dos::Read(summary, run->bytes + got, count * kRecord - got, &n);
    if (n == 0) break;
    got += n;
  }
  if (error != dos::kOk) return error;
  bool elsewhere[kRunRecords] = {};
  size_t first = count, last = 0;  // the records changed
  bbs::SummaryRecord r;
  for (size_t i = 0; i < count; ++i) {
    uint8_t* bytes = run->bytes + i * kRecord;
    if ((i + 1) * kRecord > got) {
      elsewhere[i] = true;
      continue;
    }
    std::copy_n(bytes, kRecord, r.bytes.begin());
    if (r.number() != run->numbers[i] || r.textOffset() != run->offsets[i]) {
      elsewhere[i] = true;
      continue;
    }
    if (r.flags() & bbs::kMsgSent) continue;
    r.setFlags(r.flags() | bbs::kMsgSent);
    std::copy_n(r.bytes.begin(), kRecord, bytes);
    if (first == count) first = i;
    last = i;
  }
  if (first < count) {
    error = dos::Seek(summary, run->start + static_cast<int64_t>(first * kRecord), 0, &at);
    if (error == dos::kOk &&
        !WriteAll(summary, run->bytes + first * kRecord, (last - first + 1) * kRecord)) {
      error = bbs::kBaseShortWrite;
    }
    if (error != dos::kOk) return error;
  }
  for (size_t i = 0; i < count; ++i) {
    if (!elsewhere[i]) continue;
    Outgoing o;
    o.position = run->start + static_cast<int64_t>(i * kRecord);
    o.number = run->numbers[i];
    o.textOffset = run->offsets[i];
    error = MarkSent(summary, o);
    if (error != dos::kOk) return error;
  }
  return dos::kOk;
}

// Puts a work file in place under its .msg name, or under the next free
// number should something have taken that name meanwhile.  A work file
// that is gone was put in place before.
int PutInPlace(const Outgoing& o) {
  int error = dos::Rename(o.work, o.final);
  if (error == dos::kOk || !Exists(o.work)) return dos::kOk;
  if (!Exists(o.final)) return error;
  const std::string directory = DirectoryOf(o.final);
  char number[32];
  std::snprintf(number, sizeof number, "%ld.msg", HighestMessageFile(directory) + 1);
  return dos::Rename(o.work, directory + "\\" + number);
}

// Steps 4 to 6 for the decided list of the note.  Returns 0, or the
// failing file's name in *failed with the error.
int FinishList(int summary, const std::string& summaryName, const std::string& noteName,
               std::string* failed) {
  MarkRun run;
  bool marked = true;
  NoteState state = WalkNote(noteName, [&](const Outgoing& o) {
    constexpr int64_t kRecord = static_cast<int64_t>(bbs::kSummaryRecordSize);
    if (run.count == kRunRecords ||
        (run.count > 0 && o.position != run.start + static_cast<int64_t>(run.count) * kRecord)) {
      marked = MarkRunSent(summary, &run) == dos::kOk;
      if (!marked) return false;
    }
    if (run.count == 0) run.start = o.position;
    run.numbers[run.count] = o.number;
    run.offsets[run.count] = o.textOffset;
    ++run.count;
    return true;
  });
  if (state == kNoteWhole) marked = MarkRunSent(summary, &run) == dos::kOk;
  if (!marked || (state == kNoteWhole && dos::FlushFile(summary) != dos::kOk)) {
    *failed = summaryName;
    return 1;
  }
  if (state != kNoteWhole) {
    *failed = noteName;
    return 1;
  }
  // The renames reach the disk together, before the note goes.
  dos::BeginFlushBatch();
  std::string firstFinal, stuck;
  state = WalkNote(noteName, [&](const Outgoing& o) {
    if (firstFinal.empty()) firstFinal = o.final;
    if (PutInPlace(o) == dos::kOk) return true;
    stuck = o.work;
    return false;
  });
  if (state != kNoteWhole) {
    dos::EndFlushBatch();
    *failed = stuck.empty() ? noteName : stuck;
    return 1;
  }
  if (dos::EndFlushBatch() != dos::kOk) {
    *failed = DirectoryOf(firstFinal);
    return 1;
  }
  if (dos::Delete(noteName) != dos::kOk) {
    *failed = noteName;
    return 1;
  }
  return 0;
}

constexpr const char* kFinishedNextRun = "The next VLMIMP run finishes what this export began.\n\n";

// The directories an export writes into: the mail directory and each
// external area's.
std::vector<std::string> ExportDirectories(const RunState& run) {
  std::vector<std::string> directories;
  if (run.mailDirectory.find_first_not_of(' ') == std::string::npos) return directories;
  directories.push_back(run.mailDirectory);
  for (int area = 0; area < bbs::kMessageAreaCount; ++area) {
    if (SlotExternal(run, area)) {
      directories.push_back(run.mailDirectory + "\\" + bbs::SectionAreaName(run.areas[area]));
    }
  }
  return directories;
}

// Deletes the export's work files (N.$$$) in every directory it writes
// into, as they are found, going on past one that stays.  0, or the name
// of the first that stayed in *failed.
int DeleteWorkFiles(const RunState& run, std::string* failed) {
  int status = 0;
  for (const std::string& directory : ExportDirectories(run)) {
    dos::FindData found;
    int rc = dos::FindFirst(directory + "\\*" + kWorkExtension, 0, &found);
    for (; rc == dos::kOk; rc = dos::FindNext(&found)) {
      if (FileNumber(found.name, kWorkExtension) < 0) continue;
      const std::string path = directory + "\\" + found.name;
      if (!Remove(path) && status == 0) {
        *failed = path;
        status = 1;
      }
    }
  }
  return status;
}

// Takes back an export whose list is not decided on: the note goes first
// (a note without its work files sends nothing; one with a list but
// without them would mark unsent messages), then the work files.  False
// when the note stays, for the next run to take back.
bool TakeBack(const RunState& run, const std::string& noteName) {
  if (!Remove(noteName)) return false;
  std::string failed;
  DeleteWorkFiles(run, &failed);
  return true;
}

}  // namespace

int FinishInterruptedExport(RunState* run) {
  const char* noteName = kExportNoteName;
  if (!Exists(noteName)) return 0;
  NoteState state = WalkNote(noteName, [](const Outgoing&) { return true; });
  if (state == kNoteUnreadable) return FileStop("reading", noteName);
  if (state != kNoteWhole) {
    // Undecided: nothing was marked and no work file was put in place.
    std::string failed;
    if (DeleteWorkFiles(*run, &failed) != 0) return FileStop("deleting", failed);
    if (dos::Delete(noteName) != dos::kOk) return FileStop("deleting", noteName);
    Say("The export cut short last time was taken back: its messages wait to be exported.\n");
    return 0;
  }
  const char* summaryName = bbs::kSummaryDataFileName;
  int summary = -1;
  if (dos::Open(summaryName, 2, &summary) != dos::kOk) return FileStop("opening", summaryName);
  std::string failed;
  int error = FinishList(summary, summaryName, noteName, &failed);
  int closed = dos::Close(summary);
  if (error != 0) return FileStop("writing", failed);
  if (closed != dos::kOk) return FileStop("writing", summaryName);
  Say("The export cut short last time was finished: its messages are marked sent and in place.\n");
  return 0;
}

int ExportMessages(RunState* run) {
  const std::string here = dos::CurrentDirectory();
  const std::string summaryName = InDirectory(here, bbs::kSummaryDataFileName);
  const std::string textName = InDirectory(here, bbs::kMessageTextFileName);
  const std::string noteName = InDirectory(here, kExportNoteName);
  int summary = -1, text = -1;
  if (dos::Open(summaryName, 2, &summary) != dos::kOk) return FileStop("opening", summaryName);
  if (dos::Open(textName, 0, &text) != dos::kOk) {
    dos::Close(summary);
    return FileStop("opening", textName);
  }

  const bbs::ConfigRecord& config = run->config;
  const FidoAddress ours{config.zone(), config.net(), config.node(), config.point()};
  std::map<std::string, DirectoryState> directories;
  // The file being made: header, control lines, text and tail, written
  // with one call.
  std::vector<uint8_t> file;
  NoteWriter list;           // the note, open from its first line on
  bool noteMade = false;
  size_t listed = 0;         // work files written and listed
  std::string lastFinal;     // the .msg name of the last of them

  // The stop that ends the pass: what was written before it goes out all
  // the same (steps 3 to 6).
  std::string stopWhat, stopName, stopLine;
  auto stop = [&](const char* what, const std::string& name) {
    stopWhat = what;
    stopName = name;
  };

  int64_t position = static_cast<int64_t>(bbs::kSummaryRecordSize);
  if (bbs::StartSummaryScan(summary) != dos::kOk) stop("reading", summaryName);
  for (; stopWhat.empty(); position += static_cast<int64_t>(bbs::kSummaryRecordSize)) {
    bbs::SummaryRecord r;
    bool got = false;
    if (bbs::ReadNextSummary(summary, &r, &got) != dos::kOk) {
      stop("reading", summaryName);
      break;
    }
    if (!got) break;
    if (r.flags() & (bbs::kMsgSent | bbs::kMsgNoExport)) continue;

    MsgHeader header;
    header.setFromUser(ProperCase(r.fromName()));
    header.setToUser(ProperCase(r.toName()));
    header.setSubject(r.subject());
    header.setDateTime(DateText(r.written()));
    header.setTimesRead(kExportedTimesRead);
    header.setAttribute(r.flags());
    header.setDestNode(r.destNode());
    header.setOrigNode(r.origNode());
    header.setCost(r.cost());
    header.setOrigNet(r.origNet());
    header.setDestNet(r.destNet());

    file.resize(kMsgHeaderSize + r.textLength());
    size_t length = 0;
    if (bbs::ReadMessageText(text, r, file.data() + kMsgHeaderSize, &length) != dos::kOk) {
      stop("reading", textName);
      break;
    }
    file.resize(kMsgHeaderSize + length);
    std::copy(header.bytes.begin(), header.bytes.end(), file.begin());

    const int area = r.area();
    const bool external = SlotExternal(*run, area);
    std::string directory = run->mailDirectory;
    if (external) directory += "\\" + bbs::SectionAreaName(run->areas[area]);
    auto [entry, first] = directories.try_emplace(Upper(directory));
    DirectoryState& state = entry->second;
    if (first) {
      state.highest = HighestMessageFile(directory);
      OriginFile origin = BuildOriginLine(directory + "\\origin", config, &state.origin);
      if (origin == kOriginUnreadable) {
        stop("reading", directory + "\\origin");
        break;
      }
      if (origin == kOriginMissing) state.origin = run->defaultOrigin;
    }
    ++state.highest;
    char number[32];
    std::snprintf(number, sizeof number, "%ld", state.highest);
    Outgoing out;
    out.position = position;
    out.number = r.number();
    out.textOffset = r.textOffset();
    out.work = directory + "\\" + number + kWorkExtension;
    out.final = directory + "\\" + number + ".msg";
    std::string areaName = SlotFilled(*run, area) ? bbs::SectionAreaName(run->areas[area]) : "";
    Say("Msgfile %u -> %s %ld      \n", static_cast<unsigned>(r.number()),
        ProperCase(areaName).c_str(), state.highest);

    if (!noteMade) {
      const std::string firstLine = std::string(kNoteFirstLine) + "\r\n";
      int error = dos::Create(noteName, &list.handle);
      if (error == dos::kOk && (!WriteAll(list.handle, firstLine.data(), firstLine.size()) ||
                                dos::FlushFile(list.handle) != dos::kOk)) {
        error = bbs::kBaseShortWrite;
      }
      if (error != dos::kOk) {
        if (list.handle >= 0) dos::Close(list.handle);
        dos::Delete(noteName);
        stop("writing", noteName);
        break;
      }
      noteMade = true;
      // The work files and their list reach the disk together, before the
      // list is closed (the note itself is on disk before the first file).
      dos::BeginFlushBatch();
    }
    int handle = -1;
    if (dos::CreateFresh(out.work, &handle) != dos::kOk) {
      // A create can fail after the name is made (its flush), and a work
      // file is never left without its note.
      dos::Delete(out.work);
      stop("creating", out.final);
      stopLine = dos::UnmappedDriveText(out.final);
      break;
    }
    if (!external) {
      const std::string front = NetmailControlLines(
          FidoAddress{r.destZone(), r.destNet(), r.destNode(), r.destPoint()}, ours);
      file.insert(file.begin() + kMsgHeaderSize, front.begin(), front.end());
    } else if (run->originSwitch) {
      std::string tail = std::string(kTearLine) + state.origin;
      if (config.seenBySwitch()) tail += kSeenBy;
      file.insert(file.end(), tail.begin(), tail.end());
    }
    bool ok = WriteAll(handle, file.data(), file.size());
    ok = dos::Close(handle) == dos::kOk && ok;
    if (!ok) {
      dos::Delete(out.work);
      stop("writing", out.final);
      break;
    }
    ++listed;
    lastFinal = out.final;
    AddEntry(&list, out);
    if (list.failed) {
      stop("writing", noteName);
      break;
    }
  }
  if (stopWhat.empty()) Say("\n");

  // Step 3: the list decides the export.  Work files that may not be on
  // disk, or a list not written whole, are no list to decide on: the
  // export is taken back (or left for the next run to take back).
  int status = 0;
  std::string failed;
  if (noteMade) {
    WriteOut(&list);
    const bool filesDown = dos::EndFlushBatch() == dos::kOk;
    if (listed == 0) {
      dos::Close(list.handle);
      if (!Remove(noteName)) status = FileStop("deleting", noteName);
    } else if (!filesDown || list.failed) {
      dos::Close(list.handle);
      if (stopWhat.empty()) stop("writing", filesDown ? noteName : DirectoryOf(lastFinal));
      TakeBack(*run, noteName);
    } else {
      list.pending = std::string(kNoteLastLine) + "\r\n";
      const bool ended = WriteOut(&list);
      const int closed = dos::Close(list.handle);
      if (!ended || closed != dos::kOk) {
        const bool gone = TakeBack(*run, noteName);
        status = FileStop("writing", noteName);
        if (!gone) Say("%s", kFinishedNextRun);
      } else if (FinishList(summary, summaryName, noteName, &failed) != 0) {
        status = FileStop("writing", failed);
        Say("%s", kFinishedNextRun);
      }
    }
  }
  int closedSummary = dos::Close(summary);
  dos::Close(text);
  if (status == 0 && closedSummary != dos::kOk) {
    status = FileStop("writing", summaryName);
  }
  if (!stopWhat.empty()) {
    status = FileStop(stopWhat.c_str(), stopName);
    if (!stopLine.empty()) SayFailure("%s\n", stopLine.c_str());
  }
  return status;
}

}  // namespace echomail
