// The export: every message of the base that is not yet sent goes out as
// a new stored-message file, netmail into the mail directory and echomail
// into its area's directory, and is then marked sent in place.
#include <cstdio>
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

// What the export keeps about one directory for the whole run.  Keyed by
// the directory rather than by area number: the netmail area and the area
// numbers without a slot all write into the mail directory, and they must
// draw their file numbers from one counter or one would replace another's
// file in the same run.
struct DirectoryState {
  long highest = 0;    // highest file number used so far
  std::string origin;  // the origin line for echomail written here
};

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

bool WriteAll(int handle, const void* data, size_t count) {
  if (count == 0) return true;  // a write of nothing would cut the file
  size_t wrote = 0;
  return dos::Write(handle, data, count, &wrote) == dos::kOk && wrote == count;
}

}  // namespace

int ExportMessages(RunState* run) {
  const std::string here = dos::CurrentDirectory();
  const std::string summaryName = InDirectory(here, bbs::kSummaryDataFileName);
  const std::string textName = InDirectory(here, bbs::kMessageTextFileName);
  int summary = -1, text = -1;
  if (dos::Open(summaryName, 2, &summary) != dos::kOk) return FileStop("opening", summaryName);
  if (dos::Open(textName, 0, &text) != dos::kOk) {
    dos::Close(summary);
    return FileStop("opening", textName);
  }
  auto closeBase = [&]() {
    dos::Close(summary);
    dos::Close(text);
  };

  const bbs::ConfigRecord& config = run->config;
  const FidoAddress ours{config.zone(), config.net(), config.node(), config.point()};
  std::map<std::string, DirectoryState> directories;
  std::vector<uint8_t> body(65536);

  bbs::StartSummaryScan(summary);
  for (;;) {
    bbs::SummaryRecord r;
    bool got = false;
    if (bbs::ReadNextSummary(summary, &r, &got) != dos::kOk || !got) break;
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
      closeBase();
      return FileStop("reading", textName);
    }

    const int area = r.area();
    const bool external = SlotExternal(*run, area);
    std::string directory = run->mailDirectory;
    if (external) directory += "\\" + bbs::SectionAreaName(run->areas[area]);
    auto [entry, first] = directories.try_emplace(Upper(directory));
    DirectoryState& state = entry->second;
    if (first) {
      state.highest = HighestMessageFile(directory);
      if (!BuildOriginLine(directory + "\\origin", config, &state.origin)) {
        state.origin = run->defaultOrigin;
      }
    }
    ++state.highest;
    char number[32];
    std::snprintf(number, sizeof number, "%ld.msg", state.highest);
    const std::string fileName = directory + "\\" + number;
    std::string areaName = SlotFilled(*run, area) ? bbs::SectionAreaName(run->areas[area]) : "";
    Say("Msgfile %u -> %s %ld      \n", static_cast<unsigned>(r.number()),
        ProperCase(areaName).c_str(), state.highest);

    int file = -1;
    if (dos::Create(fileName, &file) != dos::kOk) {
      closeBase();
      const int stop = FileStop("creating", fileName);
      const std::string unmapped = dos::UnmappedDriveText(fileName);
      if (!unmapped.empty()) Say("%s\n", unmapped.c_str());
      return stop;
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
      closeBase();
      return FileStop("writing", fileName);
    }

    r.setFlags(r.flags() | bbs::kMsgSent);
    if (bbs::RewriteSummary(summary, r) != dos::kOk) {
      closeBase();
      return FileStop("writing", summaryName);
    }
  }
  Say("\n");
  closeBase();
  return 0;
}

}  // namespace echomail
