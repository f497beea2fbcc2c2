// The two passes of the compiler: the text nodelist to NODELIST.VLM, then
// NODELIST.VLM to NETLIST.VLM.  Each pass holds one record at a time, so a
// nodelist of any size is compiled in the same little memory.
#pragma once

#include <cstdint>
#include <string>

#include "nodelist/records.h"
#include "nodelist/textfile.h"

namespace nodelist {

// What the first pass carries from one line to the next.
struct FirstPassState {
  NodeRecord work = SignatureRecord();  // node, net and zone carry over
  int16_t zoneShown = 0;                // the zone the screen shows
  int16_t regionShown = 0;              // the region the screen shows
};

// Fills the working record from one line of the nodelist (its first 180
// characters, line end removed).  Returns true for a net line, whose number
// is then in `net` of the working record and whose display values are set.
bool ApplyLine(std::string line, FirstPassState* state);

// What the second pass carries from one record to the next.
struct SecondPassState {
  NetRecord work;           // the group being counted
  bool firstGroup = true;   // no group has been started yet
};

// Counts NodeRecord number n into the groups.  Returns true when the record
// starts a new group and the previous group, now complete, is in *finished.
bool AddToNetList(const NodeRecord& record, int64_t n, SecondPassState* state,
                  NetRecord* finished);

// First pass: creates NETLIST.VLM and NODELIST.VLM, writes the signature
// record and one NodeRecord per line of `text`, showing every net line.
// Returns the handle of NETLIST.VLM, still open; NODELIST.VLM is closed.
// A failing file operation ends the program with a run-time error report.
int CompileNodes(TextFile* text);

// Second pass: reads NODELIST.VLM from record 0 and appends one NetRecord
// per group to NETLIST.VLM (handle `netlist`), then closes both.
void BuildNetList(int netlist);

}  // namespace nodelist
