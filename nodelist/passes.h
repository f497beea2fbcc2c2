// The two passes of the compiler: the text nodelist to NODELIST.VLM, then
// NODELIST.VLM to NETLIST.VLM.  Each pass holds one record at a time, so a
// nodelist of any size is compiled in the same little memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "nodelist/records.h"
#include "nodelist/textfile.h"

namespace nodelist {

// `first` of a NetRecord is a 16-bit signed record number: a group that
// starts after this record cannot be listed in NETLIST.VLM, and a group
// cannot count more records than this.
constexpr int64_t kLastListedRecord = 32767;

// What the first pass carries from one line to the next.
struct FirstPassState {
  NodeRecord work = SignatureRecord();  // node, net and zone carry over
  int16_t zoneShown = 0;                // the zone the screen shows
  int16_t regionShown = 0;              // the region the screen shows
};

// Fills the working record from one line of the nodelist (line end removed,
// at most kReadWidth characters; a line in the distributed form is read as
// the blank form, then its first 180 characters count).  Returns true for a
// net line, whose number is then in `net` of the working record and whose
// display values are set.
bool ApplyLine(std::string_view line, FirstPassState* state);

// A group of NodeRecords as the second pass counts it: its NetRecord, and
// where it starts and how long it is in full, before they are cut to the
// record's 16-bit fields.
struct NetGroup {
  NetRecord record;
  int64_t first = 0;
  int64_t count = 0;
};

// What the second pass carries from one record to the next.
struct SecondPassState {
  NetGroup work;            // the group being counted
  bool firstGroup = true;   // no group has been started yet
};

// Counts NodeRecord number n into the groups.  Returns true when the record
// starts a new group and the previous group, now complete, is in *finished.
bool AddToNetList(const NodeRecord& record, int64_t n, SecondPassState* state,
                  NetGroup* finished);

// How the groups went into NETLIST.VLM.
struct NetListTally {
  int64_t listed = 0;    // NetRecords written
  int64_t leftOut = 0;   // groups that start after kLastListedRecord
  int64_t cutShort = 0;  // groups of more records than `count` can say,
                         // listed with count kLastListedRecord
};

// Sets `first` and `count` of a complete group's NetRecord.  Returns false
// for a group that starts after kLastListedRecord: it is left out.  A count
// above kLastListedRecord is written as kLastListedRecord and tallied.
bool FinishGroup(NetGroup* group, NetListTally* tally);

// First pass: writes the signature record and one NodeRecord per line of
// `text` to `nodes`, showing the net lines.
void CompileNodes(TextFile* text, int nodes);

// Second pass: reads the NodeRecords from `nodes` (positioned at record 0)
// and appends one NetRecord per group that can be listed to `netlist`.
NetListTally BuildNetList(int nodes, int netlist);

// True when `path` names NODELIST.VLM or NETLIST.VLM of the current
// directory, by whatever name: compiling it would truncate the very file
// being read.
bool IsAnOutputFile(const std::string& path);

// The whole output of a run: writes NETLIST.VLM and NODELIST.VLM under work
// names (NETLIST.$$$, NODELIST.$$$), runs both passes over them, and puts
// each in place, complete, by one rename that replaces.  Every name and
// every open, create, close and rename of the two files is here and
// nowhere else.  A failing file operation ends the program with a run-time
// error report; the files of the last run are then as they were.
NetListTally WriteCompiledFiles(TextFile* text);

}  // namespace nodelist
