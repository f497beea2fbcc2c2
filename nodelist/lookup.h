// Looking addresses up in the compiled nodelist as the BBS does: the
// NetRecord of the address's zone and net in NETLIST.VLM, then, within the
// group of NODELIST.VLM records it points at, the record with the node's
// number (node 0 is the net's own line).  Both files are read a record at a
// time, so a lookup needs the same little memory whatever the list's size.
//
// The files come from VLMNCOMP, but they may be damaged, cut short or out of
// step with each other (one of them copied from another run): every record
// number taken from NETLIST.VLM is checked against NODELIST.VLM before it is
// used, and such a fault is reported, never read past.
#pragma once

#include <cstdint>
#include <string>

#include "nodelist/command_line.h"
#include "nodelist/records.h"

namespace nodelist {

struct CompiledFiles {
  int nodes = -1;            // NODELIST.VLM
  int nets = -1;             // NETLIST.VLM
  int64_t nodeRecords = 0;   // whole records in NODELIST.VLM
  int64_t netRecords = 0;    // whole records in NETLIST.VLM
  int64_t nodesAt = -1;      // record the next read of NODELIST.VLM gets; -1 unknown
  int64_t netsAt = -1;       // the same for NETLIST.VLM
};

// Exit codes of VLMNODE, worst last.
enum class LookupResult {
  kFound = 0,
  kNotFound = 1,
  kDamaged = 2,  // the compiled files are missing, unreadable or damaged
};

// Opens both files and checks what can be checked without reading them
// whole: whole records, a signature record 0, a NETLIST.VLM that is not
// empty.  On failure writes one line saying what is wrong and returns false.
bool OpenCompiledFiles(CompiledFiles* files);
void CloseCompiledFiles(CompiledFiles* files);

// Carries out one request and writes its lines:
//   zone:net/node<TAB>name<TAB>remainder     for each record found
//   zone:net/node<TAB>not found              (zone:net for a whole net)
// A damaged file gives one line saying what is wrong and kDamaged.
LookupResult LookUp(CompiledFiles* files, const LookupRequest& request);

// One found record as a line: the address, the name and the remainder as
// stored (up to their first zero byte), tab-separated.
std::string RecordLine(long long zone, long long net, long long node, const NodeRecord& record);

}  // namespace nodelist
