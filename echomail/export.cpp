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
//   2. every message's work file is written and flushed;
//   3. the list of work files is added to the note, with a last line that
//      says the list is whole: from here on the export is decided;
//   4. the sent bits are set and summary.dat flushed;
//   5. the work files are renamed to their .msg names;
//   6. the note is deleted.
// A run that finds a note with a whole list does 4 to 6 again (each step
// can be done twice); one that finds a note without it deletes the work
// files and the note, and its messages wait for the next export.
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

int WriteText(const std::string& name, const std::string& text, bool append) {
  int handle = -1;
  int error = append ? dos::Open(name, 2, &handle) : dos::Create(name, &handle);
  if (error != dos::kOk) return error;
  int64_t position = 0;
  if (append) error = dos::Seek(handle, 0, 2, &position);
  if (error == dos::kOk && !WriteAll(handle, text.data(), text.size())) {
    error = bbs::kBaseShortWrite;
  }
  int closed = dos::Close(handle);
  return error != dos::kOk ? error : closed;
}

// The note as read: whole says its list is complete.
struct ExportNote {
  bool whole = false;
  std::vector<Outgoing> list;
};

std::string NoteList(const std::vector<Outgoing>& list) {
  std::string text;
  for (const Outgoing& o : list) {
    char line[96];
    std::snprintf(line, sizeof line, "%lld %u %lu\r\n", static_cast<long long>(o.position),
                  static_cast<unsigned>(o.number), static_cast<unsigned long>(o.textOffset));
    text += line + o.work + "\r\n" + o.final + "\r\n";
  }
  return text + kNoteLastLine + "\r\n";
}

// False when the note cannot be read at all.
bool ReadNote(const std::string& name, ExportNote* note) {
  int handle = -1;
  if (dos::Open(name, 0, &handle) != dos::kOk) return false;
  std::string text;
  char buffer[4096];
  for (;;) {
    size_t got = 0;
    if (dos::Read(handle, buffer, sizeof buffer, &got) != dos::kOk) {
      dos::Close(handle);
      return false;
    }
    if (got == 0) break;
    text.append(buffer, got);
  }
  dos::Close(handle);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  // Anything after the last line end is a line cut short: not whole.
  if (start != text.size() || lines.size() < 2 || lines.front() != kNoteFirstLine ||
      lines.back() != kNoteLastLine || (lines.size() - 2) % 3 != 0) {
    return true;
  }
  for (size_t i = 1; i + 1 < lines.size(); i += 3) {
    Outgoing o;
    long long position = -1;
    unsigned number = 0;
    unsigned long offset = 0;
    char rest = 0;
    if (std::sscanf(lines[i].c_str(), "%lld %u %lu%c", &position, &number, &offset, &rest) != 3 ||
        position < 0 || number > 65535 || lines[i + 1].empty() || lines[i + 2].empty()) {
      return true;
    }
    o.position = position;
    o.number = static_cast<uint16_t>(number);
    o.textOffset = static_cast<uint32_t>(offset);
    o.work = lines[i + 1];
    o.final = lines[i + 2];
    note->list.push_back(o);
  }
  note->whole = true;
  return true;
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

// Puts a work file in place under its .msg name, or under the next free
// number should something have taken that name meanwhile.  A work file
// that is gone was put in place before.
int PutInPlace(const Outgoing& o) {
  if (!Exists(o.work)) return dos::kOk;
  int error = dos::Rename(o.work, o.final);
  if (error == dos::kOk || !Exists(o.final)) return error;
  const std::string directory = DirectoryOf(o.final);
  char number[32];
  std::snprintf(number, sizeof number, "%ld.msg", HighestMessageFile(directory) + 1);
  return dos::Rename(o.work, directory + "\\" + number);
}

// Steps 4 to 6 for a decided list.  Returns 0, or the failing file's name
// in *failed with the error.
int FinishList(int summary, const std::vector<Outgoing>& list, const std::string& summaryName,
               const std::string& noteName, std::string* failed) {
  for (const Outgoing& o : list) {
    if (MarkSent(summary, o) != dos::kOk) {
      *failed = summaryName;
      return 1;
    }
  }
  if (dos::FlushFile(summary) != dos::kOk) {
    *failed = summaryName;
    return 1;
  }
  // The renames reach the disk together, before the note goes.
  dos::BeginFlushBatch();
  for (const Outgoing& o : list) {
    if (PutInPlace(o) != dos::kOk) {
      dos::EndFlushBatch();
      *failed = o.work;
      return 1;
    }
  }
  if (dos::EndFlushBatch() != dos::kOk) {
    *failed = DirectoryOf(list.front().final);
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

}  // namespace

int FinishInterruptedExport(RunState* run) {
  const char* noteName = kExportNoteName;
  if (!Exists(noteName)) return 0;
  ExportNote note;
  if (!ReadNote(noteName, &note)) return FileStop("reading", noteName);
  if (!note.whole) {
    // Undecided: nothing was marked and no work file was put in place.
    for (const std::string& directory : ExportDirectories(*run)) {
      std::vector<std::string> work;
      dos::FindData found;
      int rc = dos::FindFirst(directory + "\\*" + kWorkExtension, 0, &found);
      for (; rc == dos::kOk; rc = dos::FindNext(&found)) {
        if (FileNumber(found.name, kWorkExtension) >= 0) work.push_back(found.name);
      }
      for (const std::string& name : work) {
        const std::string path = directory + "\\" + name;
        if (dos::Delete(path) != dos::kOk) return FileStop("deleting", path);
      }
    }
    if (dos::Delete(noteName) != dos::kOk) return FileStop("deleting", noteName);
    Say("The export cut short last time was taken back: its messages wait to be exported.\n");
    return 0;
  }
  const char* summaryName = bbs::kSummaryDataFileName;
  int summary = -1;
  if (dos::Open(summaryName, 2, &summary) != dos::kOk) return FileStop("opening", summaryName);
  std::string failed;
  int error = FinishList(summary, note.list, summaryName, noteName, &failed);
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
  std::vector<uint8_t> body(65536);
  std::vector<Outgoing> written;
  bool noteMade = false;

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

    size_t length = 0;
    if (bbs::ReadMessageText(text, r, body.data(), &length) != dos::kOk) {
      stop("reading", textName);
      break;
    }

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
      if (WriteText(noteName, std::string(kNoteFirstLine) + "\r\n", false) != dos::kOk) {
        dos::Delete(noteName);
        stop("writing", noteName);
        break;
      }
      noteMade = true;
      // The work files reach the disk together, before their list is
      // written (the note itself is on disk before the first of them).
      dos::BeginFlushBatch();
    }
    int file = -1;
    if (dos::CreateFresh(out.work, &file) != dos::kOk) {
      // A create can fail after the name is made (its flush), and a work
      // file is never left without its note.
      dos::Delete(out.work);
      stop("creating", out.final);
      stopLine = dos::UnmappedDriveText(out.final);
      break;
    }
    std::string tail;
    std::string front;
    if (!external) {
      front = NetmailControlLines(
          FidoAddress{r.destZone(), r.destNet(), r.destNode(), r.destPoint()}, ours);
    } else if (run->originSwitch) {
      tail = std::string(kTearLine) + state.origin;
      if (config.seenBySwitch()) tail += kSeenBy;
    }
    bool ok = WriteAll(file, header.bytes.data(), kMsgHeaderSize) &&
              WriteAll(file, front.data(), front.size()) && WriteAll(file, body.data(), length) &&
              WriteAll(file, tail.data(), tail.size());
    ok = dos::Close(file) == dos::kOk && ok;
    if (!ok) {
      dos::Delete(out.work);
      stop("writing", out.final);
      break;
    }
    written.push_back(out);
  }
  if (stopWhat.empty()) Say("\n");
  if (noteMade && dos::EndFlushBatch() != dos::kOk && !written.empty()) {
    // Work files that may not be on disk are no list to decide on.
    if (stopWhat.empty()) stop("writing", DirectoryOf(written.back().final));
    if (Remove(noteName)) {
      for (const Outgoing& o : written) dos::Delete(o.work);
      noteMade = false;
    }
    written.clear();
  }

  // Step 3: the list decides the export.  Should it not be written whole,
  // the work files go (the note first: a note without them would send
  // nothing, one with a list but without them would mark unsent messages).
  int status = 0;
  std::string failed;
  if (!written.empty()) {
    if (WriteText(noteName, NoteList(written), true) != dos::kOk) {
      if (Remove(noteName)) {
        for (const Outgoing& o : written) dos::Delete(o.work);
        noteMade = false;
      }
      status = FileStop("writing", noteName);
      if (noteMade) Say("%s", kFinishedNextRun);
    } else if (FinishList(summary, written, summaryName, noteName, &failed) != 0) {
      status = FileStop("writing", failed);
      Say("%s", kFinishedNextRun);
    }
  } else if (noteMade && !Remove(noteName)) {
    status = FileStop("deleting", noteName);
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
