// What interrupted runs leave behind.  Each program of the suite that
// rewrites a file does so through a work file that it renames at the end,
// or through a save file that a rebuild deletes once it is complete; such a
// file still there means the run was cut short.  Each is named with what it
// means and what to do, which depends on whether the file it was to
// replace is still there.
#include <dirent.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "check/report.h"
#include "check/vlmcheck.h"
#include "dos/dos.h"

namespace check {

namespace {

// A left-over work file: a problem with its repair.
void Leftover(const Located& file, const std::string& meaning, const std::string& repair) {
  Problem(file.shown, meaning);
  Repair(file.shown, repair);
}

void CheckNewinWorkFiles() {
  Located newin = Locate("NEWIN.DAT");
  Located merge = Locate("OLD.BB#");
  if (merge.exists) {
    if (newin.exists) {
      Leftover(merge, "the work file of a VLMFILE run that was cut short before it replaced "
                      "NEWIN.DAT (NEWIN.DAT is as it was before that run)",
               "delete OLD.BB#, then run VLMFILE again");
    } else {
      // The line of NEWIN.DAT names the rename back, when NEWIN.BAK is there.
      Leftover(merge, "the work file of a VLMFILE run that was cut short after it moved "
                      "NEWIN.DAT to NEWIN.BAK",
               Locate("NEWIN.BAK").exists
                   ? "once NEWIN.DAT is back, delete OLD.BB#, then run VLMFILE again"
                   : "restore NEWIN.DAT from your last backup, delete OLD.BB#, then run VLMFILE "
                     "again");
    }
  }
  Located rewrite = Locate("NEWIN.$$$");
  if (rewrite.exists) {
    if (newin.exists) {
      Leftover(rewrite, "the work file of an AREA-TAG or EXT-SWAP run that was cut short "
                        "before it replaced NEWIN.DAT (NEWIN.DAT is as it was before)",
               "delete NEWIN.$$$, then run that AREA-TAG or EXT-SWAP command again");
    } else {
      Leftover(rewrite, "the rewritten descriptions of an AREA-TAG or EXT-SWAP run that was "
                        "cut short after it deleted NEWIN.DAT",
               "rename NEWIN.$$$ to NEWIN.DAT");
    }
  }
  Located save = Locate("NEWIN.SAV");
  // Without NEWIN.DAT the line of NEWIN.DAT names the way back.
  if (save.exists && newin.exists) {
    // VLMFILE's rebuild takes its records from a save file it finds, and
    // the partial NEWIN.DAT is replaced.
    Leftover(save, "the descriptions of a rebuild of the NEWIN store that was cut short "
                   "(NEWIN.DAT holds only part of them)",
             "run VLMFILE, whose rebuild takes the descriptions from NEWIN.SAV");
  }
}

void CheckStoreSaveFiles() {
  Located summary = Locate("SUMMARY.SAV");
  if (summary.exists) {
    Leftover(summary, "the messages of a keyfill run that was cut short (summary.dat holds "
                      "only part of them; VLMIMP refuses to run meanwhile)",
             "run keyfill, which continues the rebuild from SUMMARY.SAV");
  }
  Located workIndex = Locate("SUMMARY.IX$");
  if (workIndex.exists) {
    Leftover(workIndex, "the new index of a keyfill run that was cut short before it replaced "
                        "summary.ix (summary.ix is as it was before)",
             "run keyfill, which makes the index again and deletes SUMMARY.IX$");
  }
  Located users = Locate("USER.SAV");
  if (users.exists) {
    Leftover(users, "the users of a rebuild of the USER store that was cut short (user.dat "
                    "holds only part of them)",
             kRestoreUsers);
  }
  // Save files of any other store.
  dos::FindData found;
  for (int rc = dos::FindFirst("*.SAV", 0, &found); rc == dos::kOk; rc = dos::FindNext(&found)) {
    if (found.name == "NEWIN.SAV" || found.name == "SUMMARY.SAV" || found.name == "USER.SAV") {
      continue;
    }
    std::string base = found.name.substr(0, found.name.size() - 4);
    if (!Locate(base + ".DAT").exists) continue;  // not a store's save file
    Located save = Locate(found.name);
    Leftover(save, "the records of a rebuild of the " + base + " store that was cut short",
             "restore " + base + ".DAT and its index from your last backup");
  }
}

// VLMIMP keeps a note while it moves messages between the base and the
// mail directories, and writes a linked base under a work name; every run
// of VLMIMP first finishes or takes back what a note says.
void CheckVlmimpLeftovers() {
  Located import = Locate("VLMIMP.JNL");
  if (import.exists) {
    Leftover(import, "the note of a VLMIMP import that was cut short: until the next VLMIMP "
                     "run finishes or takes it back, its messages may be in the base and still "
                     "waiting in the mail directory",
             "run VLMIMP -i, which finishes or takes back that import first");
  }
  Located exported = Locate("VLMEXP.JNL");
  if (exported.exists) {
    Leftover(exported, "the note of a VLMIMP export that was cut short: until the next VLMIMP "
                       "run finishes or takes it back, its messages may wait under work names "
                       "(N.$$$) in the mail directories",
             "run VLMIMP -e, which finishes or takes back that export first");
  }
  // The renumber's work files are the note's business while it is there:
  // deleting one of a decided renumber would lose its half of the base.
  Located renumber = Locate("VLMREN.JNL");
  if (renumber.exists) {
    Leftover(renumber, "the note of a VLMIMP renumber that was cut short: until the next VLMIMP "
                       "run finishes or takes it back, the renumbered summary.dat and user.dat "
                       "may wait under work names (SUMMARY.REN, USER.REN) or be in place in part; "
                       "leave those files to VLMIMP",
             "run VLMIMP -r, which finishes or takes back that renumber first");
  }
  for (const char* work : {"SUMMARY.REN", "USER.REN"}) {
    Located file = Locate(work);
    if (!file.exists || renumber.exists) continue;
    Leftover(file, "a work file of a VLMIMP renumber that was taken back (summary.dat and "
                   "user.dat are as they were before it)",
             std::string("delete ") + work + " (the next VLMIMP run deletes it too)");
  }
  Located linked = Locate("SUMMARY.$$$");
  if (linked.exists) {
    Leftover(linked, "the work file of a VLMIMP -l run that was cut short before it replaced "
                     "summary.dat (summary.dat is as it was before)",
             "delete SUMMARY.$$$, then run VLMIMP -l again");
  }
}

void CheckConversionLeftovers() {
  Located section = Locate("SECTION.BAK");
  if (section.exists) {
    Leftover(section, "the area file VLMCONV was writing when it was cut short",
             "restore the 5.x installation from the backup VLMCONV asked for, then run "
             "VLMCONV again");
  }
  Located message = Locate("MESSAGE.BAK");
  if (message.exists) {
    Leftover(message, "the message texts VLMCONV was writing when it was cut short",
             "restore the 5.x installation from the backup VLMCONV asked for, then run "
             "VLMCONV again");
  }
  // 5.x files that VLMCONV converts and then erases.
  bool converted = Locate("NEWIN.DAT").exists || Locate("summary.dat").exists ||
                   Locate("user.dat").exists;
  for (const char* old : {"USERDAT.BB#", "USERIDX.BB#", "NEWIN.BB#", "SUMMARY.BB#", "LOG.BB#"}) {
    Located file = Locate(old);
    if (!file.exists) continue;
    if (converted) {
      Leftover(file, "a 5.x file beside the converted installation: VLMCONV did not finish",
               "restore the 5.x installation from the backup VLMCONV asked for, then run "
               "VLMCONV again");
    } else {
      Leftover(file, "a 5.x file: this installation has not been converted to 6.0",
               "run VLMCONV");
    }
  }
  Located legacy = Locate("LEGACY.ERR");
  if (legacy.exists) {
    Note(legacy.shown, "VLMCONV stopped once on a damaged 5.x file; this is its report "
                       "(delete it once it is dealt with)");
  }
}

void CheckReportsAndMarkers() {
  for (const char* report : {"NEWIN.MSG", "SUMMARY.MSG"}) {
    Located file = Locate(report);
    if (file.exists) {
      Note(file.shown, std::string("a rebuild left out records whose key another record "
                                   "held already; they are listed here") +
                           (std::string(report) == "SUMMARY.MSG"
                                ? " (messages with a number taken twice)"
                                : " (descriptions of one file name taken twice)"));
    }
  }
  dos::FindData found;
  for (int rc = dos::FindFirst("VLMUP???.BB#", 0, &found); rc == dos::kOk;
       rc = dos::FindNext(&found)) {
    Note(found.hostName, "a node of the BBS is running (or stopped without removing its "
                         "marker): files may change while they are checked, and the "
                         "maintenance programs refuse to run while it is there");
  }
  Located backup = Locate("NEWIN.BAK");
  if (backup.exists) {
    Checked(backup.shown, "the NEWIN.DAT of before the last VLMFILE run, kept as a backup");
  }
}

// Names that differ only in letter case are one name to the programs, but
// the host can hold a file under each: which one a program reaches is then
// not the sysop's choice.  Of two such names at most one is in upper case
// alone, so a first look at the directory notes only the names with a
// lower-case letter, and a second gathers the names that fold onto them:
// a directory of thousands of names as DOS writes them costs no memory.
bool HasLowerCase(const std::string& name) {
  return std::any_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

std::string Folded(std::string name) {
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

void CheckNamesInTwoCases() {
  std::map<std::string, std::vector<std::string>> byName;
  for (int look = 0; look < 2; ++look) {
    DIR* d = opendir(".");
    if (d == nullptr) break;
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (!dos::IsDosName(name)) continue;
      if (look == 0) {
        if (HasLowerCase(name)) byName.try_emplace(Folded(name));
        continue;
      }
      auto it = byName.find(Folded(name));
      if (it != byName.end()) it->second.push_back(name);
    }
    closedir(d);
    if (byName.empty()) break;
  }
  for (auto& [upper, names] : byName) {
    if (names.size() < 2) continue;
    std::sort(names.begin(), names.end());
    // Reported under the name the programs reach.
    Located reached = Locate(upper);
    std::string others;
    for (const std::string& name : names) {
      if (name == reached.shown) continue;
      others += (others.empty() ? "" : ", ") + name;
    }
    Problem(reached.shown, "the directory also holds " + others +
                               ": one name to the programs, more than one file on disk");
    Repair(reached.shown, "keep the right one of them and delete or rename the others");
  }
}

}  // namespace

void CheckLeftovers() {
  CheckNamesInTwoCases();
  CheckNewinWorkFiles();
  CheckStoreSaveFiles();
  CheckVlmimpLeftovers();
  CheckConversionLeftovers();
  CheckReportsAndMarkers();
  Checked("the BBS directory", "work files of interrupted runs (OLD.BB#, NEWIN.$$$, *.SAV, VLMIMP.JNL, "
               "VLMEXP.JNL, VLMREN.JNL, SUMMARY.REN, USER.REN, SUMMARY.$$$, SUMMARY.IX$, SECTION.BAK, MESSAGE.BAK, 5.x files): none left unless listed above");
}

}  // namespace check
