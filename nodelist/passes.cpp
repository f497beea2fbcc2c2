#include "nodelist/passes.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "bbsdata/runerror.h"
#include "dos/dos.h"
#include "nodelist/line.h"
#include "nodelist/screen.h"

namespace nodelist {
namespace {

constexpr char kNodelistFile[] = "NODELIST.VLM";
constexpr char kNetlistFile[] = "NETLIST.VLM";
// The work files the two are written under, each put in place by one rename
// when it is complete: a run that fails or is killed leaves the files of
// the last run as they were.
constexpr char kNodelistWork[] = "NODELIST.$$$";
constexpr char kNetlistWork[] = "NETLIST.$$$";

// A read-only output file is not replaced, as DOS would not let it be
// created over; the report is the one a create would give.
void RefuseReadOnly(const char* name) {
  uint8_t attributes = 0;
  if (dos::GetAttributes(name, &attributes) == dos::kOk && (attributes & dos::kAttrReadOnly) != 0 &&
      (attributes & dos::kAttrDirectory) == 0) {
    bbs::RuntimeError(5, "create", name);
  }
}

void PutInPlace(const char* work, const char* name) {
  if (int error = dos::ReplaceFile(work, name)) bbs::RuntimeError(error, "rename", work);
}

// A fixed character field from a token: zero bytes first, then at most
// `width` characters, "_" read as the blank that the blank-separated fields
// cannot hold.
// REQUIRES: p points at `width` writable bytes.
void PutUnescaped(uint8_t* p, size_t width, std::string_view text) {
  size_t length = text.size() < width ? text.size() : width;
  for (size_t i = 0; i < length; ++i) {
    char c = text[i];
    p[i] = static_cast<uint8_t>(c == '_' ? ' ' : c);
  }
  std::memset(p + length, 0, width - length);
}

}  // namespace

bool ApplyLine(std::string_view text, FirstPassState* state) {
  NodeRecord& work = state->work;
  // The blank form of the line's first kReadWidth characters is the line's
  // first 180 in the blank form, whatever follows: the distributed form
  // loses one leading character at most.
  char scratch[kReadWidth];
  std::string_view line = ToBlankForm(text.substr(0, kReadWidth), scratch);
  if (line.size() > kLineWidth) line = line.substr(0, kLineWidth);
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
  PutUnescaped(&work.bytes[kNodeNameOffset], kNameWidth, NextToken(line));
  NextToken(line);
  PutUnescaped(&work.bytes[kNodeRemainderOffset], kRemainderWidth, line);
  return netLine;
}

bool AddToNetList(const NodeRecord& record, int64_t n, SecondPassState* state,
                  NetGroup* finished) {
  if (GetNode(record) == 0) {
    bool complete = !state->firstGroup;
    if (complete) *finished = state->work;
    state->firstGroup = false;
    state->work.record = StartNetRecord(record, 0, 0);
    state->work.first = n;
    state->work.count = 1;
    return complete;
  }
  ++state->work.count;
  return false;
}

bool FinishGroup(NetGroup* group, NetListTally* tally) {
  if (group->first > kLastListedRecord) {
    ++tally->leftOut;
    return false;
  }
  int64_t count = group->count;
  if (count > kLastListedRecord) {
    count = kLastListedRecord;
    ++tally->cutShort;
  }
  SetFirst(group->record, static_cast<int16_t>(group->first));
  SetCount(group->record, static_cast<int16_t>(count));
  ++tally->listed;
  return true;
}

namespace {

// Records travel in blocks of 1024 (67 KiB): one system call a block
// instead of one a record.  The files are work files, so a write that
// fails in a block loses nothing that a failed single record would not.
constexpr size_t kBlockRecords = 1024;
constexpr size_t kBlockBytes = kBlockRecords * kRecordSize;

struct RecordOutput {
  int handle = -1;
  size_t used = 0;  // bytes of `block` waiting to be written
  uint8_t block[kBlockBytes];
};

void FlushRecords(RecordOutput* out) {
  if (out->used > 0) bbs::CheckedWrite(out->handle, out->block, out->used);
  out->used = 0;
}

void PutRecord(RecordOutput* out, const uint8_t* record) {
  std::memcpy(out->block + out->used, record, kRecordSize);
  out->used += kRecordSize;
  if (out->used == kBlockBytes) FlushRecords(out);
}

}  // namespace

void CompileNodes(TextFile* text, int nodes) {
  FirstPassState state;
  RecordOutput output;
  output.handle = nodes;
  PutRecord(&output, state.work.bytes.data());
  ShowNetHeading();
  std::string_view line;
  while (ReadTextLine(text, &line)) {
    if (ApplyLine(line, &state)) {
      ShowNetValues(state.zoneShown, state.regionShown, GetNet(state.work));
    }
    PutRecord(&output, state.work.bytes.data());
  }
  FlushRecords(&output);
}

NetListTally BuildNetList(int nodes, int netlist) {
  // A trailing piece shorter than a record is not a record.
  int64_t records = bbs::CheckedFileSize(nodes) / static_cast<int64_t>(kRecordSize);
  SecondPassState state;
  NetListTally tally;
  NodeRecord record;
  NetGroup finished;
  RecordOutput output;
  output.handle = netlist;
  uint8_t block[kBlockBytes];
  for (int64_t n = 0; n < records;) {
    int64_t left = records - n;
    size_t count = left < static_cast<int64_t>(kBlockRecords) ? static_cast<size_t>(left)
                                                               : kBlockRecords;
    bbs::CheckedReadExact(nodes, block, count * kRecordSize);
    for (size_t i = 0; i < count; ++i, ++n) {
      std::memcpy(record.bytes.data(), block + i * kRecordSize, kRecordSize);
      if (AddToNetList(record, n, &state, &finished) && FinishGroup(&finished, &tally)) {
        PutRecord(&output, finished.record.bytes.data());
      }
    }
  }
  if (FinishGroup(&state.work, &tally)) PutRecord(&output, state.work.record.bytes.data());
  FlushRecords(&output);
  return tally;
}

bool IsAnOutputFile(const std::string& path) {
  std::string input;
  if (dos::ResolvePath(path, &input) != dos::kOk) return false;
  for (const char* name : {kNodelistFile, kNetlistFile}) {
    std::string output;
    std::error_code error;
    if (dos::ResolvePath(name, &output) == dos::kOk &&
        std::filesystem::equivalent(input, output, error)) {
      return true;
    }
  }
  return false;
}

NetListTally WriteCompiledFiles(TextFile* text) {
  RefuseReadOnly(kNetlistFile);
  RefuseReadOnly(kNodelistFile);
  int netlist = bbs::CheckedCreateFresh(kNetlistWork);
  int nodes = bbs::CheckedCreateFresh(kNodelistWork);
  CompileNodes(text, nodes);
  bbs::CheckedClose(nodes);
  nodes = bbs::CheckedOpen(kNodelistWork, 0);
  ShowCreatingIndex();
  NetListTally tally = BuildNetList(nodes, netlist);
  bbs::CheckedClose(netlist);
  bbs::CheckedClose(nodes);
  // NODELIST.VLM first: until NETLIST.VLM follows, a lookup finds the two
  // out of step and says so, rather than reading records of another run.
  PutInPlace(kNodelistWork, kNodelistFile);
  PutInPlace(kNetlistWork, kNetlistFile);
  return tally;
}

}  // namespace nodelist
