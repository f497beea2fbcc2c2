// VLMCHECK: is this BBS sound?  Run in the BBS directory, it reads every
// file of the installation, changes none and takes no lock, and reports
// each problem with the repair to run.  The phases live in check/*_phase.cpp
// and share what they learn through the few variables below.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace check {

// The whole run; returns the exit status (report.h).  `arguments` excludes
// the program's name.
int RunVlmcheck(const std::vector<std::string>& arguments);

// A file of the BBS directory as the programs name it (case-blind).
struct Located {
  bool exists = false;
  bool directory = false;  // the name is taken by a directory
  std::string host;        // host path, for reading
  std::string shown;       // the name as it stands on disk, for messages
};
Located Locate(const std::string& dosName);

// Repairs, as the report names them.
extern const char kRunVlmfile[];
extern const char kRunKeyfill[];
extern const char kRunRenumber[];
extern const char kRestoreMessageBase[];
extern const char kRestoreUsers[];
extern const char kRunVlmncomp[];

// The phases, in the order of a run.
void CheckSettings();          // CONFIG.BB#, SECTION.BB# and the directories they name, LCALR#
void CheckStores();            // every record store: NEWIN, SUMMARY, USER and others
void CheckMessageBase();       // summary.dat against message.bb# and user.dat
void CheckDescriptionAreas();  // NEWIN descriptions against the areas of SECTION.BB#
void CheckNodelist();          // NODELIST.VLM and NETLIST.VLM
void CheckLeftovers();         // work files of interrupted runs, node markers, reports

// What CheckSettings learnt of SECTION.BB#: whether it could be read, and
// the names of its file areas (trimmed, as VLMFILE matches them).
extern bool SectionRead;
extern std::set<std::string> FileAreaNames;

}  // namespace check
