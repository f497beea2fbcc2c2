// The import: stored-message files of the netmail directory and of every
// external area's directory go into the message base, each as a summary
// record appended to summary.dat and its text appended to message.bb#.
// summary.ix is left behind; keyfill brings it up to date at the end.
#include <cstdio>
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

  if (!run->killSwitch) {
    // Marked local, no later import takes the file again.
    header.setAttribute(header.attribute() | bbs::kMsgLocal);
    int64_t position = 0;
    size_t wrote = 0;
    if (dos::Seek(handle, 0, 0, &position) != dos::kOk ||
        dos::Write(handle, header.bytes.data(), kMsgHeaderSize, &wrote) != dos::kOk ||
        wrote != kMsgHeaderSize) {
      dos::Close(handle);
      FileStop("writing", InDirectory(dos::CurrentDirectory(), name));
      return kFatal;
    }
  }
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

  if (bbs::AppendMessage(s->summary, s->text, &r, text.data(), textLength) != dos::kOk) {
    FileStop("writing", s->summaryName + " or " + s->textName);
    return kFatal;
  }
  uint32_t size = textLength + static_cast<uint32_t>(kMsgHeaderSize);
  run->freeSpace = run->freeSpace > size ? run->freeSpace - size : 0;
  if (run->killSwitch) dos::Delete(name);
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

int ImportMessages(RunState* run) {
  ImportState s;
  s.run = run;
  MakeControlSearchers(&s.searchers);
  // The configured minimum, a signed word, compared as an unsigned long.
  s.minFree = static_cast<uint32_t>(static_cast<int32_t>(run->config.minFreeSpace()));

  const std::string start = dos::CurrentDirectory();
  s.summaryName = InDirectory(start, bbs::kSummaryDataFileName);
  s.textName = InDirectory(start, bbs::kMessageTextFileName);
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
