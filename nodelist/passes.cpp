#include "nodelist/passes.h"

#include <algorithm>

#include "bbsdata/runerror.h"
#include "nodelist/line.h"
#include "nodelist/screen.h"

namespace nodelist {
namespace {

constexpr char kNodelistFile[] = "NODELIST.VLM";
constexpr char kNetlistFile[] = "NETLIST.VLM";

// Names and remainders keep "_" for the blanks that the blank-separated
// fields cannot hold.
std::string Unescaped(std::string text) {
  std::replace(text.begin(), text.end(), '_', ' ');
  return text;
}

int16_t Low16(int64_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF)); }

}  // namespace

bool ApplyLine(std::string line, FirstPassState* state) {
  NodeRecord& work = state->work;
  LineKind kind = TakeKeyword(line);
  int16_t number = ReadNumber(NextToken(line));
  bool netLine = IsNetLine(kind);
  if (netLine) {
    if (number >= 1 && number <= 9) {
      state->zoneShown = number;
      SetZone(work, static_cast<uint8_t>(number));
    }
    // A region or zone line is also the region the screen shows.
    if (kind != LineKind::kHost) state->regionShown = number;
    SetNode(work, 0);
    SetNet(work, number);
  } else {
    SetNode(work, number);
  }
  SetFigure(work, ReadNumber(NextToken(line)));
  NextToken(line);
  SetName(work, Unescaped(NextToken(line)));
  NextToken(line);
  SetRemainder(work, Unescaped(line.substr(0, std::min(line.size(), kRemainderWidth))));
  return netLine;
}

bool AddToNetList(const NodeRecord& record, int64_t n, SecondPassState* state,
                  NetRecord* finished) {
  if (GetNode(record) == 0) {
    bool complete = !state->firstGroup;
    if (complete) *finished = state->work;
    state->firstGroup = false;
    state->work = StartNetRecord(record, Low16(n), 1);
    return complete;
  }
  SetCount(state->work, Low16(GetCount(state->work) + 1));
  return false;
}

int CompileNodes(TextFile* text) {
  int netlist = bbs::CheckedCreate(kNetlistFile);
  int nodes = bbs::CheckedCreate(kNodelistFile);
  FirstPassState state;
  bbs::CheckedWrite(nodes, state.work.bytes.data(), kRecordSize);
  ShowNetHeading();
  std::string line;
  while (ReadTextLine(text, &line)) {
    if (ApplyLine(line, &state)) {
      ShowNetValues(state.zoneShown, state.regionShown, GetNet(state.work));
    }
    bbs::CheckedWrite(nodes, state.work.bytes.data(), kRecordSize);
  }
  bbs::CheckedClose(nodes);
  return netlist;
}

void BuildNetList(int netlist) {
  int nodes = bbs::CheckedOpen(kNodelistFile, 0);
  ShowCreatingIndex();
  // A trailing piece shorter than a record is not a record.
  int64_t records = bbs::CheckedFileSize(nodes) / static_cast<int64_t>(kRecordSize);
  SecondPassState state;
  NodeRecord record;
  NetRecord finished;
  for (int64_t n = 0; n < records; ++n) {
    bbs::CheckedReadExact(nodes, record.bytes.data(), kRecordSize);
    if (AddToNetList(record, n, &state, &finished)) {
      bbs::CheckedWrite(netlist, finished.bytes.data(), kRecordSize);
    }
  }
  bbs::CheckedWrite(netlist, state.work.bytes.data(), kRecordSize);
  bbs::CheckedClose(netlist);
  bbs::CheckedClose(nodes);
}

}  // namespace nodelist
