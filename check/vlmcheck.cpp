/*
 * Holds the repair texts the phases name, the state that CheckSettings fills for later phases, the
 * name lookup every phase uses, and the run itself. RunVlmcheck reads the options, resets the
 * report and the shared state, and refuses a directory without any installation file. It then runs
 * the phases in their fixed order and returns the exit status that FinishReport works out.
 */
#include "check/vlmcheck.h"

#include <sys/stat.h>

#include "bbsdata/cmdline.h"
#include "check/report.h"
#include "dos/dos.h"

namespace check {

const char kRunVlmfile[] = "run VLMFILE, which rebuilds the NEWIN store from NEWIN.DAT";
const char kRunKeyfill[] =
    "run keyfill, which rebuilds the SUMMARY store (summary.dat and summary.ix) from summary.dat";
const char kRunRenumber[] =
    "run VLMIMP -r, which numbers the messages 1, 2, 3 ... again, carries reply links and "
    "last-read numbers over and starts keyfill";
const char kRestoreMessageBase[] =
    "restore summary.dat, summary.ix and message.bb# together from your last backup";
const char kRestoreUsers[] = "restore user.dat and user.ix together from your last backup";
const char kRunVlmncomp[] =
    "run VLMNCOMP, which compiles NODELIST.BBS into NODELIST.VLM and NETLIST.VLM again";

// Both are reset at the start of each run, so a second run in the same process starts with nothing
// learnt.
bool SectionRead = false;
std::set<std::string> FileAreaNames;

namespace {

const char* const kUsage[] = {
    "Usage: VLMCHECK [-v]",
    "Run it in the BBS directory.  It reads every file of the installation and",
    "changes none: the record stores (NEWIN, SUMMARY, USER and any other), the",
    "message base, CONFIG.BB#, SECTION.BB# and the directories they name,",
    "NODELIST.VLM and NETLIST.VLM, and the work files an interrupted program",
    "leaves behind.  It lists every problem it finds, then for each file with",
    "problems the repair: the program to run or the backup to restore.",
    "  -v         list every check made",
    "  -h, --help, /?  this text",
    "  --version  the program's name and version",
    "Exit status: 0 sound, 1 problems found, 2 a file could not be read.",
};

void ShowUsage() {
  for (const char* line : kUsage) dos::WriteLine(line);
}

// The files every converted installation has.  Without any of them this
// is no BBS directory, and there is nothing to check.
bool AnyInstallationFile() {
  // One file of the five is enough to go on; the phases report the others as they are missing.
  for (const char* name : {"CONFIG.BB#", "SECTION.BB#", "NEWIN.DAT", "summary.dat", "user.dat"}) {
    if (Locate(name).exists) return true;
  }
  return false;
}

}  // namespace

// Until the name resolves, shown keeps the name as given and host stays empty; after that, shown
// is the last part of the host path, e.g. host "/bbs/SUMMARY.DAT" shows "SUMMARY.DAT". exists is
// set only when stat succeeds.
Located Locate(const std::string& dosName) {
  Located found;
  found.shown = dosName;
  std::string host;
  if (dos::ResolvePath(dosName, &host) != dos::kOk) return found;
  found.host = host;
  size_t slash = host.rfind('/');
  found.shown = slash == std::string::npos ? host : host.substr(slash + 1);
  struct stat st;
  if (stat(host.c_str(), &st) == 0) {
    found.exists = true;
    found.directory = S_ISDIR(st.st_mode);
  }
  return found;
}

int RunVlmcheck(const std::vector<std::string>& arguments) {
  bool verbose = false;
  // Options are taken in order and help or version returns at once, so "-v --help" prints only the
  // usage; an unknown option exits with the unreadable status.
  for (const std::string& a : arguments) {
    if (a == "-v" || a == "--verbose") {
      verbose = true;
    } else if (a == "-h" || a == "--help" || a == "/?") {
      ShowUsage();
      dos::Flush();
      return kExitSound;
    } else if (a == "--version") {
      bbs::WriteVersion("VLMCHECK");
      dos::Flush();
      return kExitSound;
    } else {
      dos::WriteFailureLine("VLMCHECK: unknown option " + a);
      ShowUsage();
      dos::Flush();
      return kExitUnreadable;
    }
  }

  StartReport(verbose);
  SectionRead = false;
  FileAreaNames.clear();
  const std::string here = dos::CurrentDirectory();
  if (!AnyInstallationFile()) {
    dos::WriteFailureLine("VLMCHECK: " + here +
                          " holds no BBS installation (no CONFIG.BB#, SECTION.BB#, NEWIN.DAT, "
                          "summary.dat or user.dat): run VLMCHECK in the BBS directory.");
    dos::Flush();
    return kExitUnreadable;
  }
  if (verbose) dos::WriteLine("Checking the installation in " + here + " ...");
  // CheckSettings runs first because it fills SectionRead and FileAreaNames, which later phases
  // share.
  CheckSettings();
  CheckStores();
  CheckMessageBase();
  CheckDescriptionAreas();
  CheckNodelist();
  CheckLeftovers();
  return FinishReport();
}

}  // namespace check
