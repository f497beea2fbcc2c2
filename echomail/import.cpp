// The import: stored-message files of the netmail directory and of every
// external area's directory go into the message base, each as a summary
// record appended to summary.dat and its text appended to message.bb#.
// summary.ix is left behind; keyfill brings it up to date at the end.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bbsdata/msgbase.h"
#include "dos/dos.h"
#include "echomail/msgfile.h"
#include "echomail/vlmimp.h"

namespace echomail {
namespace {

// A text the base can hold: textLength is 16 bits.
constexpr uint32_t kMaxTextLength = 65535;
constexpr uint32_t kLastMessageNumber = 65535;
// At or above this last number the import refuses to start.
constexpr uint16_t kRenumberNeeded = 65530;

constexpr const char* kRenumberMessage =
    "Must perform a renumber before messages may be imported\n\n";

enum FileResult { kSkipped = 0, kStored = 1, kStopImport = 2, kFatal = 3 };

struct ImportState {
  RunState* run;
  int summary = -1;
  int text = -1;
  std::string summaryName;
  std::string textName;
  uint32_t nextNumber = 0;  // 32 bits, so that passing 65535 shows
  ControlSearchers searchers;
  uint32_t minFree = 0;
  std::string journalName;
};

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

// The note of one message on its way into the base, kept in the BBS
// directory from before the append until the stored-message file is marked
// (or deleted with -k).  Appending and marking are two files; a run cut
// off between them would leave the message in the base and still waiting,
// and the next run would store it twice.  The note lets the next run
// finish the one step or take back the other.
struct ImportNote {
  int64_t summaryLength = 0;  // summary.dat before the append
  int64_t textLength = 0;     // message.bb# before the append
  bool kill = false;          // the file is to be deleted, not marked
  std::string file;           // the stored-message file, full DOS path
};

int WriteNote(const std::string& name, const ImportNote& note) {
  char head[64];
  std::snprintf(head, sizeof head, "%lld\r\n%lld\r\n%c\r\n",
                static_cast<long long>(note.summaryLength),
                static_cast<long long>(note.textLength), note.kill ? 'K' : 'L');
  const std::string text = head + note.file + "\r\n";
  int handle = -1;
  int error = dos::Create(name, &handle);
  if (error != dos::kOk) return error;
  size_t wrote = 0;
  error = dos::Write(handle, text.data(), text.size(), &wrote);
  int closed = dos::Close(handle);
  if (error == dos::kOk && wrote != text.size()) error = bbs::kBaseShortWrite;
  return error != dos::kOk ? error : closed;
}

// False when the note cannot be read or is not one of ours.
bool ReadNote(const std::string& name, ImportNote* note) {
  int handle = -1;
  if (dos::Open(name, 0, &handle) != dos::kOk) return false;
  std::string text(1024, '\0');
  size_t got = 0;
  int error = dos::Read(handle, text.data(), text.size(), &got);
  dos::Close(handle);
  if (error != dos::kOk) return false;
  text.resize(got);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  if (lines.size() != 4 || (lines[2] != "K" && lines[2] != "L") || lines[3].empty()) return false;
  char* rest = nullptr;
  note->summaryLength = std::strtoll(lines[0].c_str(), &rest, 10);
  if (lines[0].empty() || *rest != 0 || note->summaryLength < 0) return false;
  note->textLength = std::strtoll(lines[1].c_str(), &rest, 10);
  if (lines[1].empty() || *rest != 0 || note->textLength < 0) return false;
  note->kill = lines[2] == "K";
  note->file = lines[3];
  return true;
}

// Cuts an open base file back to `length` and flushes it.
int CutBack(int handle, int64_t length) {
  int64_t position = 0;
  size_t wrote = 0;
  int error = dos::Seek(handle, length, 0, &position);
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
    Say("\n%s", kRenumberMessage);
    return kStopImport;
  }
  uint32_t textLength = found.size - kMsgHeaderSize;
  if (textLength > kMaxTextLength) {
    dos::Close(handle);
    Say("%s %s: text of %lu bytes is too long for the message base, file left alone\n",
        ProperCase(bbs::SectionAreaName(run->areas[area])).c_str(), name.c_str(),
        static_cast<unsigned long>(textLength));
    return kSkipped;
  }

  Say("%s %s -> msgfile %u          \r",
      ProperCase(bbs::SectionAreaName(run->areas[area])).c_str(), name.c_str(),
      static_cast<unsigned>(s->nextNumber));

  // The text with a zero after it, as the parsers like it.
  std::vector<uint8_t> text(textLength + 1, 0);
  size_t got = 0;
  while (got < textLength) {
    size_t piece = 0;
    if (dos::Read(handle, text.data() + got, textLength - got, &piece) != dos::kOk) {
      dos::Close(handle);
      FileStop("reading", InDirectory(dos::CurrentDirectory(), name));
      return kFatal;
    }
    if (piece == 0) break;
    got += piece;
  }
  textLength = static_cast<uint32_t>(got);
  text[textLength] = 0;

  // The file is marked (or deleted) only once the message is safely in the
  // base, below: marked first, a failed append would lose it for good.
  dos::Close(handle);

  bbs::SummaryRecord r;
  if (!ParseDateText(header.dateTime(), kHdrDateWidth, r.written())) {
    char rejected[32];
    std::snprintf(rejected, sizeof rejected, "%ld.msb", n);
    dos::Rename(name, rejected);
    return kSkipped;
  }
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

  TextView view{text.data(), textLength};
  if (external) {
    FidoAddress a = ParseOriginAddress(&s->searchers, view);
    r.setOrigZone(a.zone);
    r.setOrigNet(a.net);
    r.setOrigNode(a.node);
    r.setOrigPoint(a.point);
  } else {
    FidoAddress a = ParseIntlOrigin(&s->searchers, view);
    r.setOrigZone(a.zone);
    r.setOrigNet(a.net != 0 ? a.net : header.origNet());
    r.setOrigNode(a.node != 0 ? a.node : header.origNode());
    r.setOrigPoint(ParseFmptPoint(&s->searchers, view));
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

  ImportNote note;
  note.textLength = textOffset;
  note.kill = run->killSwitch;
  note.file = InDirectory(dos::CurrentDirectory(), name);
  if (dos::FileSize(s->summary, &note.summaryLength) != dos::kOk) {
    FileStop("reading", s->summaryName);
    return kFatal;
  }
  if (WriteNote(s->journalName, note) != dos::kOk) {
    dos::Delete(s->journalName);
    FileStop("writing", s->journalName);
    return kFatal;
  }
  if (bbs::AppendMessage(s->summary, s->text, &r, text.data(), textLength) != dos::kOk ||
      dos::FlushFile(s->text) != dos::kOk || dos::FlushFile(s->summary) != dos::kOk) {
    // Nothing of a message that did not go in whole stays in the base; the
    // file waits for the next run.  When even that fails, the note stays
    // and the next run does it.
    if (CutBack(s->summary, note.summaryLength) == dos::kOk &&
        CutBack(s->text, note.textLength) == dos::kOk) {
      dos::Delete(s->journalName);
    }
    FileStop("writing", s->summaryName + " or " + s->textName);
    return kFatal;
  }
  uint32_t size = textLength + static_cast<uint32_t>(kMsgHeaderSize);
  run->freeSpace = run->freeSpace > size ? run->freeSpace - size : 0;
  // Marked local (or deleted), no later import takes the file again.
  if (MarkImported(note.file, note.kill) != dos::kOk) {
    FileStop("writing", note.file);
    return kFatal;
  }
  if (dos::Delete(s->journalName) != dos::kOk) {
    FileStop("deleting", s->journalName);
    return kFatal;
  }
  return kStored;
}

// Imports the files of the current directory; *stored counts the messages.
FileResult ImportDirectory(ImportState* s, int area, int* stored) {
  dos::FindData found;
  if (dos::FindFirst("*.msg", 0, &found) != dos::kOk) return kSkipped;
  for (;;) {
    FileResult result = ImportFile(s, area, found);
    if (result == kStored) ++*stored;
    if (result == kStopImport || result == kFatal) return result;
    if (dos::FindNext(&found) != dos::kOk) return kSkipped;
    if (!(s->run->freeSpace > s->minFree)) return kSkipped;
  }
}

}  // namespace

int FinishInterruptedImport(RunState* run) {
  uint8_t attributes = 0;
  if (dos::GetAttributes(kImportNoteName, &attributes) != dos::kOk) return 0;
  ImportNote note;
  if (!ReadNote(kImportNoteName, &note)) {
    // The note is written whole and flushed before the base is touched: one
    // that is not whole means the run stopped before the message went in.
    if (dos::Delete(kImportNoteName) != dos::kOk) return FileStop("deleting", kImportNoteName);
    Say("The import cut short last time had not begun to store its message.\n");
    return 0;
  }
  int summary = -1, text = -1;
  if (dos::Open(bbs::kSummaryDataFileName, 2, &summary) != dos::kOk) {
    return FileStop("opening", bbs::kSummaryDataFileName);
  }
  if (dos::Open(bbs::kMessageTextFileName, 2, &text) != dos::kOk) {
    dos::Close(summary);
    return FileStop("opening", bbs::kMessageTextFileName);
  }
  int64_t summaryLength = 0;
  int error = dos::FileSize(summary, &summaryLength);
  const bool stored = summaryLength >= note.summaryLength +
                                          static_cast<int64_t>(bbs::kSummaryRecordSize);
  if (error == dos::kOk && !stored) {
    // The message did not go in whole: what there is of it goes.
    error = CutBack(summary, note.summaryLength);
    if (error == dos::kOk) error = CutBack(text, note.textLength);
  }
  int closed = dos::Close(summary);
  int closedText = dos::Close(text);
  if (error != dos::kOk || closed != dos::kOk || closedText != dos::kOk) {
    return FileStop("writing", std::string(bbs::kSummaryDataFileName) + " or " +
                                   bbs::kMessageTextFileName);
  }
  if (stored) {
    if (MarkImported(note.file, note.kill) != dos::kOk) return FileStop("writing", note.file);
    run->keyfillFlag = true;
  }
  if (dos::Delete(kImportNoteName) != dos::kOk) return FileStop("deleting", kImportNoteName);
  Say("The import cut short last time was %s.\n",
      stored ? "finished: its last message is marked as imported"
             : "taken back: its last message waits to be imported");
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
    Say("%s", kRenumberMessage);
    closeBase();
    return 1;
  }
  s.nextNumber = last.number() + 1u;

  FileResult outcome = kSkipped;
  for (int area = 0; area < bbs::kMessageAreaCount && outcome == kSkipped; ++area) {
    if (!(s.minFree <= run->freeSpace)) continue;
    if (!SlotFilled(*run, area)) continue;
    std::string directory = run->mailDirectory;
    if (SlotExternal(*run, area)) {
      directory += "\\" + bbs::SectionAreaName(run->areas[area]);
    }
    // Each area's directory is entered from the BBS directory, so that a
    // relative mail directory means the same for every area.
    if (dos::ChangeDirectory(start) != dos::kOk ||
        dos::ChangeDirectory(directory) != dos::kOk) {
      Say("Directory %s not found - area skipped\n", directory.c_str());
      const std::string unmapped = dos::UnmappedDriveText(directory);
      if (!unmapped.empty()) Say("%s\n", unmapped.c_str());
      continue;
    }
    int stored = 0;
    outcome = ImportDirectory(&s, area, &stored);
    if (stored > 0) {
      Say("\n");
      run->keyfillFlag = true;
    }
  }
  dos::ChangeDirectory(start);
  closeBase();
  return outcome == kFatal ? 1 : 0;
}

}  // namespace echomail
