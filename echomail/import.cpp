// The import: stored-message files of the netmail directory and of every
// external area's directory go into the message base, each as a summary
// record appended to summary.dat and its text appended to message.bb#.
// summary.ix is left behind; keyfill brings it up to date at the end.
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bbsdata/msgbase.h"
#include "dos/dos.h"
#include "echomail/msgfile.h"
#include "echomail/note.h"
#include "echomail/vlmimp.h"

namespace echomail {
namespace {

// A text the base can hold: textLength is 16 bits.
constexpr uint32_t kMaxTextLength = 65535;
constexpr uint32_t kLastMessageNumber = 65535;
// At or above this last number the import refuses to start.
constexpr uint16_t kRenumberNeeded = 65530;
// Bytes of a text read and appended at a time: most messages in one.
constexpr size_t kTextBlock = 8192;

constexpr const char* kRenumberMessage =
    "Must perform a renumber before messages may be imported\n\n";

// kBaseFailed: appending to the base or to the note failed; the batch
// cannot go in.
enum FileResult { kSkipped = 0, kStored = 1, kStopImport = 2, kFatal = 3, kBaseFailed = 4 };


// The number of a stored-message name: decimal digits directly followed by
// a dot.  False for any other name.
bool MessageFileNumber(const std::string& name, long* number) {
  size_t i = 0;
  long n = 0;
  while (i < name.size() && name[i] >= '0' && name[i] <= '9') {
    n = n * 10 + (name[i] - '0');
    ++i;
  }
  if (i == 0 || i >= name.size() || name[i] != '.') return false;
  *number = n;
  return true;
}

// The note of the messages on their way into the base, kept in the BBS
// directory from before the first of them is appended until every one of
// their stored-message files is marked (or deleted with -k).  Appending and
// marking are two files; a run cut off between them would leave messages
// in the base and still waiting, and the next run would store them twice.
// The note lets the next run finish the one step or take back the other.
//
// The messages go in as one batch, flushed to the base together and their
// files marked together: flushing each message and each mark on its own
// would cost several trips to the disk per message.  VLMIMP.JNL, lines
// ending in CR LF:
//   summary.dat's length before the batch
//   message.bb#'s length before the batch
//   K (the files are to be deleted) or L (marked local)
//   the full DOS path of each file whose message was appended, in order
//   END, written once every message of the batch is on disk in the base
// Without END nothing of the batch is marked yet, and what there is of it
// in the base is taken back; with END every file listed is marked.
struct ImportNote {
  int64_t summaryLength = 0;  // summary.dat before the batch
  int64_t textLength = 0;     // message.bb# before the batch
  bool kill = false;          // the files are to be deleted, not marked
};

constexpr const char* kNoteEnd = "END";

// Makes the note with its head, on disk before the base is touched.
int StartNote(const std::string& name, const ImportNote& note, int* handle) {
  char head[64];
  std::snprintf(head, sizeof head, "%lld\r\n%lld\r\n%c\r\n",
                static_cast<long long>(note.summaryLength),
                static_cast<long long>(note.textLength), note.kill ? 'K' : 'L');
  int error = dos::Create(name, handle);
  if (error != dos::kOk) return error;
  error = WriteNoteText(*handle, head);
  if (error == dos::kOk) error = dos::FlushFile(*handle);
  if (error != dos::kOk) {
    dos::Close(*handle);
    *handle = -1;
  }
  return error;
}

// Opens the note and reads its head.  False when it cannot be read or is
// not one of ours (the handle is closed then).
bool OpenNote(const std::string& name, NoteReader* r, ImportNote* note) {
  if (dos::Open(name, 0, &r->handle) != dos::kOk) return false;
  std::string lines[3];
  bool ok = true;
  for (std::string& line : lines) ok = ok && NextNoteLine(r, &line);
  ok = ok && (lines[2] == "K" || lines[2] == "L");
  char* rest = nullptr;
  if (ok) {
    note->summaryLength = std::strtoll(lines[0].c_str(), &rest, 10);
    ok = !lines[0].empty() && *rest == 0 && note->summaryLength >= 0;
  }
  if (ok) {
    note->textLength = std::strtoll(lines[1].c_str(), &rest, 10);
    ok = !lines[1].empty() && *rest == 0 && note->textLength >= 0;
  }
  note->kill = lines[2] == "K";
  if (!ok) {
    dos::Close(r->handle);
    r->handle = -1;
  }
  return ok;
}

// Cuts an open base file back to `length` and flushes it; a file no longer
// than that is left as it is.
int CutBack(int handle, int64_t length) {
  int64_t size = 0;
  int error = dos::FileSize(handle, &size);
  if (error != dos::kOk || size <= length) return error;
  int64_t position = 0;
  size_t wrote = 0;
  error = dos::Seek(handle, length, 0, &position);
  if (error == dos::kOk) error = dos::Write(handle, nullptr, 0, &wrote);
  if (error == dos::kOk) error = dos::FlushFile(handle);
  return error;
}

// Marks an imported file local, or deletes it with -k.  A file that is
// gone already needs neither.
int MarkImported(const std::string& file, bool kill) {
  if (kill) {
    int error = dos::Delete(file);
    return error == dos::kFileNotFound ? dos::kOk : error;
  }
  int handle = -1;
  int error = dos::Open(file, 2, &handle);
  if (error == dos::kFileNotFound) return dos::kOk;
  if (error != dos::kOk) return error;
  MsgHeader header;
  bool whole = false;
  error = bbs::ReadNextRecord(handle, header.bytes.data(), kMsgHeaderSize, &whole);
  if (error == dos::kOk && whole) {
    header.setAttribute(header.attribute() | bbs::kMsgLocal);
    int64_t position = 0;
    size_t wrote = 0;
    error = dos::Seek(handle, 0, 0, &position);
    if (error == dos::kOk) error = dos::Write(handle, header.bytes.data(), kMsgHeaderSize, &wrote);
    if (error == dos::kOk && wrote != kMsgHeaderSize) error = bbs::kBaseShortWrite;
  }
  int closed = dos::Close(handle);
  return error != dos::kOk ? error : closed;
}

struct ImportState {
  RunState* run;
  int summary = -1;
  int text = -1;
  std::string summaryName;
  std::string textName;
  uint32_t nextNumber = 0;  // 32 bits, so that passing 65535 shows
  ControlSearchers searchers;
  uint32_t minFree = 0;
  bool spaceShort = false;  // messages left waiting for want of free space
  std::string journalName;
  int note = -1;       // the note, open while a batch goes into the base
  ImportNote batch;    // its head
  // The directories the batch took files from.  A directory read a second
  // time (two areas may share one) must see the marks of the first time.
  std::vector<std::string> batchDirectories;
  // A block of the text on its way from a stored-message file to the base.
  std::vector<uint8_t> block = std::vector<uint8_t>(kTextBlock);
};

enum NoteState { kNoteForeign, kNoteUnreadable, kNoteOpen, kNoteCommitted };

// Reads the note through: its head, and whether it ends in END.
NoteState ReadNote(const std::string& name, ImportNote* note) {
  NoteReader r;
  if (!OpenNote(name, &r, note)) return r.bad ? kNoteUnreadable : kNoteForeign;
  std::string line, last;
  while (NextNoteLine(&r, &line)) last = line;
  dos::Close(r.handle);
  if (r.bad) return kNoteUnreadable;
  return last == kNoteEnd ? kNoteCommitted : kNoteOpen;
}

// Marks (or deletes) every file a committed note lists, and then, all of
// it on disk, deletes the note.  0 or the stop's status.
int MarkNotedFiles(const std::string& noteName, const ImportNote& note) {
  NoteReader r;
  ImportNote head;
  if (!OpenNote(noteName, &r, &head)) return FileStop("reading", noteName);
  std::string file;
  std::string failed;
  dos::BeginFlushBatch();
  while (failed.empty() && NextNoteLine(&r, &file) && file != kNoteEnd) {
    if (MarkImported(file, note.kill) != dos::kOk) failed = file;
  }
  dos::Close(r.handle);
  // Only once every mark is on disk may the note go.
  int flushed = dos::EndFlushBatch();
  if (!failed.empty()) return FileStop("writing", failed);
  if (r.bad) return FileStop("reading", noteName);
  if (flushed != dos::kOk) return FileStop("writing", "the imported message files");
  if (dos::Delete(noteName) != dos::kOk) return FileStop("deleting", noteName);
  return 0;
}

// Writes all of count bytes at the handle's position; a short write (a
// full disk) is an error of its own.
int WriteAllOf(int handle, const uint8_t* bytes, size_t count) {
  while (count > 0) {
    size_t wrote = 0;
    const int error = dos::Write(handle, bytes, count, &wrote);
    if (error != dos::kOk) return error;
    if (wrote == 0) return bbs::kBaseShortWrite;
    bytes += wrote;
    count -= wrote;
  }
  return dos::kOk;
}

// Makes the note of a batch before its first message touches the base.
// False when it could not be made (the run stops).
bool StartBatch(ImportState* s) {
  if (s->note >= 0) return true;
  int64_t textLength = 0;
  if (dos::FileSize(s->text, &textLength) != dos::kOk) {
    FileStop("reading", s->textName);
    return false;
  }
  s->batch = ImportNote{};
  s->batch.textLength = textLength;
  s->batch.kill = s->run->killSwitch;
  if (dos::FileSize(s->summary, &s->batch.summaryLength) != dos::kOk) {
    FileStop("reading", s->summaryName);
    return false;
  }
  if (StartNote(s->journalName, s->batch, &s->note) != dos::kOk) {
    dos::Delete(s->journalName);
    FileStop("writing", s->journalName);
    return false;
  }
  return true;
}

FileResult ImportFile(ImportState* s, int area, const dos::FindData& found) {
  RunState* run = s->run;
  const bool external = SlotExternal(*run, area);
  const std::string& name = found.name;

  int64_t textOffset = 0;
  if (dos::FileSize(s->text, &textOffset) != dos::kOk) {
    FileStop("reading", s->textName);
    return kFatal;
  }
  long n = 0;
  if (!MessageFileNumber(name, &n)) return kSkipped;
  if (found.size <= kMsgHeaderSize) {
    // An empty echomail file is of no use to anyone; a netmail one stays
    // for the sysop to look at.
    if (external) dos::Delete(name);
    return kSkipped;
  }

  int handle = -1;
  if (dos::Open(name, 2, &handle) != dos::kOk) {
    FileStop("opening", InDirectory(dos::CurrentDirectory(), name));
    return kFatal;
  }
  MsgHeader header;
  bool whole = false;
  if (bbs::ReadNextRecord(handle, header.bytes.data(), kMsgHeaderSize, &whole) != dos::kOk ||
      !whole) {
    dos::Close(handle);
    FileStop("reading", InDirectory(dos::CurrentDirectory(), name));
    return kFatal;
  }
  bool highWater = n == 1 && external && (header.replyTo() != 0 || header.nextReply() != 0);
  bool ours = (header.attribute() & (bbs::kMsgInTransit | bbs::kMsgLocal)) != 0 ||
              header.timesRead() > 999;
  if (highWater || ours) {
    dos::Close(handle);
    return kSkipped;
  }
  if (s->nextNumber > kLastMessageNumber) {
    // No number is left for this message: the rest waits for a renumber.
    dos::Close(handle);
    SayFailure("\n%s", kRenumberMessage);
    return kStopImport;
  }
  uint32_t textLength = found.size - kMsgHeaderSize;
  if (textLength > kMaxTextLength) {
    dos::Close(handle);
    SayFailure("%s %s: text of %lu bytes is too long for the message base, file left alone\n",
               ProperCase(bbs::SectionAreaName(run->areas[area])).c_str(), name.c_str(),
               static_cast<unsigned long>(textLength));
    return kSkipped;
  }

  Say("%s %s -> msgfile %u          \r",
      ProperCase(bbs::SectionAreaName(run->areas[area])).c_str(), name.c_str(),
      static_cast<unsigned>(s->nextNumber));

  // The date is all of the header the base takes that can be refused; a
  // refused file's text is of no use, so it is looked at first.
  bbs::SummaryRecord r;
  if (!ParseDateText(header.dateTime(), kHdrDateWidth, r.written())) {
    dos::Close(handle);
    char rejected[32];
    std::snprintf(rejected, sizeof rejected, "%ld.msb", n);
    dos::Rename(name, rejected);
    return kSkipped;
  }

  // The text goes into message.bb# a block at a time as it is read, never
  // held whole; the lines the summary takes addresses from are found on
  // the way and read back from the base after.  The file is marked (or
  // deleted) only once the message is safely in the base: marked first, a
  // failed append would lose it for good.
  const std::string shown = InDirectory(dos::CurrentDirectory(), name);
  ControlScan scan;
  size_t got = 0;
  size_t lastBlock = 0;  // bytes of the text's last block, still in s->block
  bool appending = false;
  int64_t appendAt = 0;
  while (got < textLength) {
    size_t piece = 0;
    if (dos::Read(handle, s->block.data(), std::min<size_t>(s->block.size(), textLength - got),
                  &piece) != dos::kOk) {
      dos::Close(handle);
      // What went into the base of this message is taken back; when even
      // that fails, the whole batch is.
      if (appending && CutBack(s->text, appendAt) != dos::kOk) {
        FileStop("writing", s->textName);
        return kBaseFailed;
      }
      FileStop("reading", shown);
      return kFatal;
    }
    if (piece == 0) break;
    if (!appending) {
      if (!StartBatch(s)) {
        dos::Close(handle);
        return kFatal;
      }
      if (dos::Seek(s->text, 0, 2, &appendAt) != dos::kOk) {
        dos::Close(handle);
        FileStop("writing", s->summaryName + " or " + s->textName);
        return kBaseFailed;
      }
      appending = true;
    }
    if (WriteAllOf(s->text, s->block.data(), piece) != dos::kOk) {
      dos::Close(handle);
      FileStop("writing", s->summaryName + " or " + s->textName);
      return kBaseFailed;
    }
    ScanControlBlock(&s->searchers, &scan, s->block.data(), piece);
    got += piece;
    lastBlock = piece;
  }
  dos::Close(handle);
  textLength = static_cast<uint32_t>(got);
  if (!appending) {
    // No text at all: the summary still says where its text would begin.
    if (!StartBatch(s)) return kFatal;
    if (dos::Seek(s->text, 0, 2, &appendAt) != dos::kOk) {
      FileStop("writing", s->summaryName + " or " + s->textName);
      return kBaseFailed;
    }
  }
  textOffset = appendAt;

  r.setStoreLink(0);
  r.setFromName(AsciiUpper(header.fromUser()));
  r.setToName(AsciiUpper(header.toUser()));
  r.setNumber(static_cast<uint16_t>(s->nextNumber));
  ++s->nextNumber;
  r.setArea(static_cast<uint8_t>(area));
  r.setSubject(RemoveReplyPrefixes(header.subject()));
  uint16_t flags = header.attribute() & (external ? 0x88FE : 0x88FF);
  flags |= bbs::kMsgSent;
  r.setFlags(flags);
  r.setVisibility((flags & bbs::kMsgPrivate) ? bbs::kVisibilityPrivate : bbs::kVisibilityPublic);

  // The text as the parsers see it: its last block from memory, the rest
  // read back from the base.
  TextSource source;
  const size_t lastStart = textLength - lastBlock;
  source.read = [&](size_t offset, uint8_t* into, size_t count) {
    if (offset >= lastStart) {
      std::memcpy(into, s->block.data() + (offset - lastStart), count);
      return true;
    }
    int64_t position = 0;
    size_t read = 0;
    return dos::Seek(s->text, appendAt + static_cast<int64_t>(offset), 0, &position) == dos::kOk &&
           dos::Read(s->text, into, count, &read) == dos::kOk && read == count;
  };
  TextView view{nullptr, textLength, &source};
  if (external) {
    FidoAddress a = OriginAddressAt(view, scan.origin);
    r.setOrigZone(a.zone);
    r.setOrigNet(a.net);
    r.setOrigNode(a.node);
    r.setOrigPoint(a.point);
  } else {
    FidoAddress a = IntlOriginAt(view, scan.intl);
    r.setOrigZone(a.zone);
    r.setOrigNet(a.net != 0 ? a.net : header.origNet());
    r.setOrigNode(a.node != 0 ? a.node : header.origNode());
    r.setOrigPoint(FmptPointAt(view, scan.fmpt));
  }
  if (source.failed) {
    FileStop("reading", s->textName);
    return kBaseFailed;
  }
  r.setDestZone(run->config.zone());
  r.setDestNet(header.destNet());
  r.setDestNode(header.destNode());
  r.setDestPoint(run->config.point());
  r.setCost(header.cost());
  r.setReplyTo(0);
  r.setNextReply(0);
  r.setTextOffset(static_cast<uint32_t>(textOffset));
  r.setTextLength(static_cast<uint16_t>(textLength));

  // The file goes on the note once its message is appended: a listed file
  // is always one whose message went in.
  int64_t summaryEnd = 0;
  if (dos::Seek(s->summary, 0, 2, &summaryEnd) != dos::kOk ||
      WriteAllOf(s->summary, r.bytes.data(), bbs::kSummaryRecordSize) != dos::kOk) {
    FileStop("writing", s->summaryName + " or " + s->textName);
    return kBaseFailed;
  }
  if (WriteNoteText(s->note, shown + "\r\n") != dos::kOk) {
    FileStop("writing", s->journalName);
    return kBaseFailed;
  }
  uint32_t size = textLength + static_cast<uint32_t>(kMsgHeaderSize);
  run->freeSpace = run->freeSpace > size ? run->freeSpace - size : 0;
  return kStored;
}

// Takes the batch out of the base again after a failure; its files wait
// for the next run.  When even that fails, the note stays and the next run
// takes it back.
void TakeBackBatch(ImportState* s) {
  if (s->note < 0) return;
  dos::Close(s->note);
  s->note = -1;
  if (CutBack(s->summary, s->batch.summaryLength) == dos::kOk &&
      CutBack(s->text, s->batch.textLength) == dos::kOk) {
    dos::Delete(s->journalName);
  }
}

// Puts the batch on disk in the base, notes so with END, and marks its
// files.  0 or the stop's status.
int CommitBatch(ImportState* s) {
  s->batchDirectories.clear();
  if (s->note < 0) return 0;
  if (dos::FlushFile(s->text) != dos::kOk || dos::FlushFile(s->summary) != dos::kOk) {
    TakeBackBatch(s);
    return FileStop("writing", s->summaryName + " or " + s->textName);
  }
  // From here on the batch stays in the base: once END may be on disk, the
  // next run marks the files, whatever becomes of this one.
  s->run->keyfillFlag = true;
  int error = dos::FlushFile(s->note);  // every file listed before END
  if (error == dos::kOk) error = WriteNoteText(s->note, std::string(kNoteEnd) + "\r\n");
  int closed = dos::Close(s->note);
  s->note = -1;
  if (error != dos::kOk || closed != dos::kOk) return FileStop("writing", s->journalName);
  return MarkNotedFiles(s->journalName, s->batch);
}

// Imports the files of the current directory; *stored counts the messages.
FileResult ImportDirectory(ImportState* s, int area, int* stored) {
  dos::FindData found;
  if (dos::FindFirst("*.msg", 0, &found) != dos::kOk) return kSkipped;
  for (;;) {
    FileResult result = ImportFile(s, area, found);
    if (result == kStored) ++*stored;
    if (result == kStopImport || result == kFatal || result == kBaseFailed) return result;
    if (dos::FindNext(&found) != dos::kOk) return kSkipped;
    if (!(s->run->freeSpace > s->minFree)) {
      s->spaceShort = true;
      return kSkipped;
    }
  }
}

}  // namespace

int FinishInterruptedImport(RunState* run) {
  uint8_t attributes = 0;
  if (dos::GetAttributes(kImportNoteName, &attributes) != dos::kOk) return 0;
  ImportNote note;
  const NoteState state = ReadNote(kImportNoteName, &note);
  if (state == kNoteUnreadable) return FileStop("reading", kImportNoteName);
  if (state == kNoteForeign) {
    // The head is written whole and flushed before the base is touched: a
    // note without one means the run stopped before anything went in.
    if (dos::Delete(kImportNoteName) != dos::kOk) return FileStop("deleting", kImportNoteName);
    Say("The import cut short last time had not begun to store its messages.\n");
    return 0;
  }
  if (state == kNoteCommitted) {
    // Every message listed is in the base: the files are marked.
    run->keyfillFlag = true;
    if (int stop = MarkNotedFiles(kImportNoteName, note)) return stop;
    Say("The import cut short last time was finished: its messages are marked as imported.\n");
    return 0;
  }
  // The batch did not go in whole: what there is of it goes.
  int summary = -1, text = -1;
  if (dos::Open(bbs::kSummaryDataFileName, 2, &summary) != dos::kOk) {
    return FileStop("opening", bbs::kSummaryDataFileName);
  }
  if (dos::Open(bbs::kMessageTextFileName, 2, &text) != dos::kOk) {
    dos::Close(summary);
    return FileStop("opening", bbs::kMessageTextFileName);
  }
  int error = CutBack(summary, note.summaryLength);
  if (error == dos::kOk) error = CutBack(text, note.textLength);
  int closed = dos::Close(summary);
  int closedText = dos::Close(text);
  if (error != dos::kOk || closed != dos::kOk || closedText != dos::kOk) {
    return FileStop("writing", std::string(bbs::kSummaryDataFileName) + " or " +
                                   bbs::kMessageTextFileName);
  }
  if (dos::Delete(kImportNoteName) != dos::kOk) return FileStop("deleting", kImportNoteName);
  Say("The import cut short last time was taken back: its messages wait to be imported.\n");
  return 0;
}

int ImportMessages(RunState* run) {
  ImportState s;
  s.run = run;
  MakeControlSearchers(&s.searchers);
  // The configured minimum, a signed word, compared as an unsigned long.
  s.minFree = static_cast<uint32_t>(static_cast<int32_t>(run->config.minFreeSpace()));

  const std::string start = dos::CurrentDirectory();
  s.summaryName = InDirectory(start, bbs::kSummaryDataFileName);
  s.textName = InDirectory(start, bbs::kMessageTextFileName);
  s.journalName = InDirectory(start, kImportNoteName);
  if (dos::Open(s.summaryName, 2, &s.summary) != dos::kOk) {
    return FileStop("opening", s.summaryName);
  }
  if (dos::Open(s.textName, 2, &s.text) != dos::kOk) {
    dos::Close(s.summary);
    return FileStop("opening", s.textName);
  }
  auto closeBase = [&]() {
    dos::Close(s.summary);
    dos::Close(s.text);
  };

  bbs::SummaryRecord last;
  bool got = false;
  if (bbs::ReadLastSummary(s.summary, &last, &got) != dos::kOk || !got) {
    closeBase();
    return FileStop("reading", s.summaryName);
  }
  if (last.number() >= kRenumberNeeded) {
    SayFailure("%s", kRenumberMessage);
    closeBase();
    return 1;
  }
  s.nextNumber = last.number() + 1u;

  FileResult outcome = kSkipped;
  int areasTried = 0, areasSkipped = 0;
  for (int area = 0; area < bbs::kMessageAreaCount && outcome == kSkipped; ++area) {
    if (!SlotFilled(*run, area)) continue;
    if (!(s.minFree <= run->freeSpace)) {
      s.spaceShort = true;
      continue;
    }
    std::string directory = run->mailDirectory;
    if (SlotExternal(*run, area)) {
      directory += "\\" + bbs::SectionAreaName(run->areas[area]);
    }
    // Each area's directory is entered from the BBS directory, so that a
    // relative mail directory means the same for every area.
    ++areasTried;
    if (dos::ChangeDirectory(start) != dos::kOk ||
        dos::ChangeDirectory(directory) != dos::kOk) {
      ++areasSkipped;
      SayFailure("Directory %s not found - area skipped\n", directory.c_str());
      const std::string unmapped = dos::UnmappedDriveText(directory);
      if (!unmapped.empty()) SayFailure("%s\n", unmapped.c_str());
      continue;
    }
    const std::string here = dos::CurrentDirectory();
    bool again = false;
    for (const std::string& seen : s.batchDirectories) again = again || seen == here;
    if (again && CommitBatch(&s) != 0) {
      outcome = kFatal;
      break;
    }
    s.batchDirectories.push_back(here);
    int stored = 0;
    outcome = ImportDirectory(&s, area, &stored);
    if (stored > 0) Say("\n");
  }
  dos::ChangeDirectory(start);
  int status = outcome == kFatal ? 1 : 0;
  if (outcome == kBaseFailed) {
    TakeBackBatch(&s);
    status = 1;
  } else if (CommitBatch(&s) != 0) {
    status = 1;
  }
  closeBase();
  // The configured minimum keeps the disk from filling up; a run stopped by
  // it has left mail behind, and a cron job must hear of the full disk.
  if (s.spaceShort && status == 0) {
    SayFailure("Free space on the drive is at or below the minimum in CONFIG.BB# (%lu bytes): "
               "the messages left wait for a later run.\n",
               static_cast<unsigned long>(s.minFree));
  }
  // Messages left waiting for a renumber or for free space, or not one area
  // that could be looked at: the later phases still run, but the run did
  // not do its job.
  if (outcome == kStopImport || s.spaceShort ||
      (areasTried > 0 && areasSkipped == areasTried)) {
    run->incomplete = true;
  }
  return status;
}

}  // namespace echomail
