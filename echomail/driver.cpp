// VLMIMP's driver: options, start-up checks, the readings every phase
// shares, the phase order, and keyfill at the end.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "bbsdata/cmdline.h"
#include "bbsdata/msgbase.h"
#include "bbsdata/nodecheck.h"
#include "bbsdata/runlock.h"
#include "dos/dos.h"
#include "echomail/vlmimp.h"

namespace echomail {
namespace {

const char* const kUsage[] = {
    "\nUsage: VLMIMP options\n\n",
    "    options:  -e  export from Velmora\n",
    "              -o  don't append origin line on export\n",
    "              -i  import to Velmora\n",
    "              -k  kill echo messages after import\n",
    "              -r  renumber messages\n",
    "              -l  link message reply threads\n",
    "              -lf force re-linking on all external areas\n",
    "\nOptions may be combined, and may be entered in any order.\n",
    "If '-lf' is selected, there is no need to also select '-l'.\n",
};

constexpr const char* kNotice = "Echomail bridge for the Velmora 6.x message base";

// Exit status when keyfill cannot be started.
constexpr int kNoKeyfillStatus = 255;

int ReadConfiguration(RunState* run) {
  Say("Reading config file\n");
  int handle = -1;
  if (dos::Open("config.bb#", 0, &handle) != dos::kOk) {
    SayFailure("\nError reading CONFIG.BB# - aborting!\n\n");
    return 1;
  }
  // A file shorter than the part we use is not a configuration we can take
  // the mail directory and our address from.
  bool whole = false;
  int error = bbs::ReadNextRecord(handle, run->config.bytes.data(), bbs::kConfigReadSize, &whole);
  dos::Close(handle);
  if (error != dos::kOk || !whole) {
    SayFailure("\nError reading CONFIG.BB# - aborting!\n\n");
    return 1;
  }
  run->mailDirectory = run->config.mailDirectory();
  return 0;
}

int ReadAreas(RunState* run) {
  int handle = -1;
  if (dos::Open("section.bb#", 0, &handle) != dos::kOk) {
    SayFailure("\nError reading SECTION.BB# - aborting!\n\n");
    return 1;
  }
  Say("Reading section file\n");
  for (auto& slot : run->areas) slot = bbs::SectionRecord();
  int kept = 0;
  for (;;) {
    bbs::SectionRecord r;
    bool got = false;
    if (bbs::ReadNextRecord(handle, r.bytes, bbs::kSectionRecordSize, &got) != dos::kOk) {
      // A table read only in part would leave areas out without a word.
      dos::Close(handle);
      SayFailure("\nError reading SECTION.BB# - aborting!\n\n");
      return 1;
    }
    if (!got) break;
    if (bbs::SectionAreaKind(r) != 'M') continue;
    if (bbs::SectionAreaName(r) != "NETMAIL" && bbs::SectionExternalMark(r) == 0) continue;
    ++kept;
    // The tables hold areas 0 to 99; a number outside them has no slot.
    int number = bbs::SectionAreaNumber(r);
    if (number >= 0 && number < bbs::kMessageAreaCount) run->areas[number] = r;
  }
  dos::Close(handle);
  Say("%i message areas found\n\n", kept);
  return 0;
}

// keyfill replaces us: KEYFILL.EXE or KEYFILL in the BBS directory (any
// letter case), else keyfill beside the running VLMIMP.  Returns only when
// none of them could be started.
std::vector<std::string> KeyfillCandidates() {
  std::vector<std::string> candidates;
  for (const char* name : {"keyfill.exe", "keyfill"}) {
    std::string host;
    if (dos::ResolvePath(name, &host) != dos::kOk) continue;
    if (host.find('/') == std::string::npos) host = "./" + host;
    candidates.push_back(host);
  }
  std::string self = dos::ProgramPath();
  size_t slash = self.rfind('/');
  if (slash != std::string::npos) candidates.push_back(self.substr(0, slash + 1) + "keyfill");
  return candidates;
}

const std::vector<std::string> kKeyfillArguments = {"keyfill"};

void StartKeyfill() {
  for (const std::string& path : KeyfillCandidates()) dos::ExecReplace(path, kKeyfillArguments);
}

// A stop that comes after messages were appended or renumbered still needs
// keyfill: until it has run, the SUMMARY store's header and index do not
// count those records, and the BBS would hand their record numbers out
// again.  keyfill runs as a child here, so the run still ends with the
// stop's status.
int StopAfterChanges(const RunState& run, int status) {
  if (run.keyfillFlag) {
    Say("Bringing the message index in line with the changes already made.\n");
    dos::RunFirstAndWait(KeyfillCandidates(), kKeyfillArguments);
  }
  return status;
}

}  // namespace

namespace {

std::string Format(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

}  // namespace

void Say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = Format(format, args);
  va_end(args);
  dos::Write(text);
}

void SayFailure(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = Format(format, args);
  va_end(args);
  dos::WriteFailure(text);
}

int OpenBaseForPass(const char* purpose, int* summary, int64_t* count) {
  const char* summaryName = bbs::kSummaryDataFileName;
  if (dos::Open(summaryName, 2, summary) != dos::kOk) return FileStop("opening", summaryName);
  *count = 0;
  bbs::CountSummaryRecords(*summary, count);
  if (*count > kMaxBaseRecords) {
    SayFailure("Must do a purge prior to %s\n\n", purpose);
    dos::Close(*summary);
    return 1;
  }
  return 0;
}

int FileStop(const char* what, const std::string& name) {
  SayFailure("\nError %s %s - aborting!\n\n", what, name.c_str());
  return 1;
}

std::string InDirectory(const std::string& directory, const std::string& name) {
  if (directory.size() == 3) return directory + name;  // a root such as C:\ .
  return directory + "\\" + name;
}

bool SlotFilled(const RunState& run, int area) {
  return area >= 0 && area < bbs::kMessageAreaCount &&
         bbs::SectionAreaNumber(run.areas[area]) != 0;
}

bool SlotExternal(const RunState& run, int area) {
  return SlotFilled(run, area) && bbs::SectionExternalMark(run.areas[area]) != 0;
}

bool ParseOptions(const std::vector<std::string>& arguments, RunState* run,
                  std::string* refused) {
  if (refused != nullptr) refused->clear();
  if (arguments.empty()) return false;
  for (size_t i = arguments.size(); i-- > 0;) {
    const std::string& a = arguments[i];
    if (refused != nullptr) *refused = a;
    if (a.size() < 2 || a[0] != '-') return false;
    char letter = static_cast<char>(a[1] >= 'A' && a[1] <= 'Z' ? a[1] + 32 : a[1]);
    switch (letter) {
      case 'e':
        run->exportSwitch = true;
        break;
      case 'i':
        run->importSwitch = true;
        break;
      case 'k':
        run->killSwitch = true;
        break;
      case 'o':
        run->originSwitch = false;
        break;
      case 'r':
        run->renumberSwitch = true;
        break;
      case 'l':
        run->linkCount += (a.size() > 2 && (a[2] == 'f' || a[2] == 'F')) ? 2 : 1;
        break;
      default:
        return false;
    }
  }
  if (refused != nullptr) refused->clear();
  return true;
}

OriginFile BuildOriginLine(const std::string& file, const bbs::ConfigRecord& config,
                           std::string* line) {
  std::string text;
  OriginFile found = kOriginMissing;
  int handle = -1;
  int opened = dos::Open(file, 0, &handle);
  if (opened == dos::kGeneralFailure) found = kOriginUnreadable;
  if (opened == dos::kOk) {
    found = kOriginFound;
    // The first line, at most 99 characters of it, its line end included.
    char c = 0;
    size_t got = 0;
    while (text.size() < 99) {
      if (dos::Read(handle, &c, 1, &got) != dos::kOk) {
        found = kOriginUnreadable;
        break;
      }
      if (got != 1) break;
      text += c;
      if (c == '\n') break;
    }
    dos::Close(handle);
  }
  size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  while (!text.empty() && (text.back() == ' ' || (text.back() >= '\t' && text.back() <= '\r'))) {
    text.pop_back();
  }
  char address[64];
  if (config.point() != 0) {
    std::snprintf(address, sizeof address, "(%i:%i/%i.%i)", config.zone(), config.net(),
                  config.node(), config.point());
  } else {
    std::snprintf(address, sizeof address, "(%i:%i/%i)", config.zone(), config.net(),
                  config.node());
  }
  // A long origin text keeps its whole line: cutting it would cut the
  // address, the one part the mail software reads.
  *line = " * Origin: " + text + " " + address + "\r\n\r\n";
  return found;
}

void WriteVlmimpUsage() {
  for (const char* line : kUsage) Say("%s", line);
}

int RunVlmimp(const std::vector<std::string>& arguments) {
  RunState run;
  Say("\n%s\n", kVlmimpTitle);
  Say("%s\n", kNotice);

  // A command line that asks for nothing, or for something VLMIMP does not
  // do, did not get its job done: a script must not read it as success.
  std::string refused;
  if (!ParseOptions(arguments, &run, &refused)) {
    if (arguments.empty()) {
      bbs::WriteCommandLineError(kProgramName, "no option given");
    } else {
      bbs::WriteCommandLineError(kProgramName, refused.empty()       ? "not an option: \"\""
                                               : refused[0] == '-' ? "unknown option " + refused
                                                                   : "not an option: " + refused);
    }
    WriteVlmimpUsage();
    return bbs::kUsageExit;
  }

  bbs::HoldBbsDirectory();
  const std::string marker = bbs::FirstFileMatching("vlmup*.bb#", 0);
  if (!marker.empty()) {
    SayFailure("Velmora appears to be running, can't process files....\n");
    SayFailure("%s\n", bbs::NodeMarkerLine(marker).c_str());
    return 1;
  }

  // keyfill moves summary.dat aside as SUMMARY.SAV while it rebuilds the
  // store and takes its records from there when it is run again.  Messages
  // appended to what an interrupted keyfill left as summary.dat would be
  // lost by that run, so nothing is done until keyfill has finished.
  uint8_t attributes = 0;
  if (dos::GetAttributes("summary.sav", &attributes) == dos::kOk) {
    SayFailure("An interrupted keyfill left SUMMARY.SAV: run keyfill first.\n");
    return 1;
  }

  run.keyfillFlag = false;
  int64_t free = dos::FreeSpace(0);
  run.freeSpace = free > 0 ? static_cast<uint32_t>(free) : 0;

  if (int stop = ReadConfiguration(&run)) return stop;
  // An empty mail directory would put the netmail in the BBS directory and
  // every echo area under the root of the drive.
  if ((run.importSwitch || run.exportSwitch) &&
      run.mailDirectory.find_first_not_of(' ') == std::string::npos) {
    SayFailure("\nThe mail directory in CONFIG.BB# is empty - aborting!\n\n");
    return 1;
  }
  if (BuildOriginLine("origin", run.config, &run.defaultOrigin) == kOriginUnreadable &&
      run.exportSwitch) {
    return FileStop("reading", "origin");
  }
  if (int stop = ReadAreas(&run)) return stop;

  // Whatever this run is to do, the base is made whole first.
  if (int stop = FinishInterruptedImport(&run)) return StopAfterChanges(run, stop);
  if (int stop = FinishInterruptedExport(&run)) return StopAfterChanges(run, stop);
  if (int stop = FinishInterruptedRenumber(&run)) return StopAfterChanges(run, stop);
  if (run.importSwitch) {
    if (int stop = ImportMessages(&run)) return StopAfterChanges(run, stop);
  }
  if (run.exportSwitch) {
    if (int stop = ExportMessages(&run)) return StopAfterChanges(run, stop);
  }
  if (run.renumberSwitch) {
    if (int stop = RenumberMessages(&run)) return StopAfterChanges(run, stop);
  }
  if (run.linkCount != 0) {
    if (int stop = LinkMessages(&run)) return StopAfterChanges(run, stop);
  }

  if (run.incomplete) return StopAfterChanges(run, 1);
  if (run.keyfillFlag) {
    dos::Flush();
    StartKeyfill();
    return kNoKeyfillStatus;
  }
  return 0;
}

}  // namespace echomail
