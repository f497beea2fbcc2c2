#include "editors/rewrite.h"

#include <cstdlib>

#include "bbsdata/runerror.h"
#include "bbsdata/text.h"
#include "dos/dos.h"

namespace editors {

std::string CommandArgument(const std::string& argument) {
  return bbs::UpperCase(argument).substr(0, 12);
}

std::string MissingArguments(const std::vector<std::pair<std::string, std::string>>& named) {
  std::vector<std::string> missing;
  for (const auto& [name, value] : named) {
    if (value.empty()) missing.push_back(name);
  }
  std::string list;
  for (size_t i = 0; i < missing.size(); ++i) {
    if (i > 0) list += i + 1 == missing.size() ? " and " : ", ";
    list += missing[i];
  }
  return (missing.size() == 1 ? "missing argument " : "missing arguments ") + list;
}

int OpenNewinOrStop() {
  int handle = -1;
  int error = dos::Open(bbs::kNewinDataFile, 2, &handle);
  if (error == dos::kFileNotFound || error == dos::kPathNotFound) {
    dos::WriteFailure("Newin file not found.  Aborting...");
    dos::Flush();
    std::exit(1);
  }
  if (error != dos::kOk) {
    // A NEWIN.DAT that is there but read-only, not ours or locked is no
    // missing one: the sysop looks for the wrong thing if told it is.
    dos::WriteFailureLine(std::string(bbs::kNewinDataFile) +
                          " is there but cannot be opened for reading and writing (DOS error " +
                          std::to_string(error) + ").  Aborting...");
    dos::WriteFailureLine(bbs::RuntimeErrorExplanation(error, "open", bbs::kNewinDataFile));
    dos::Flush();
    std::exit(1);
  }
  bbs::NameHandle(handle, bbs::kNewinDataFile);
  return handle;
}

void CheckDiskSpaceOrStop(int newin) {
  int64_t records = bbs::CheckedFileSize(newin) / static_cast<int64_t>(bbs::kNewinRecordSize);
  int64_t needed = records * static_cast<int64_t>(bbs::kNewinRecordSize);
  if (dos::FreeSpace(dos::CurrentDrive()) > needed) return;
  bbs::CheckedClose(newin);
  dos::WriteFailureLine("Insufficient disk space.");
  dos::WriteLine("");
  dos::Flush();
  std::exit(1);
}

void RewriteNewin(int newin, RecordRule rule) {
  int work = bbs::CheckedCreateFresh(bbs::kNewinWorkFile);
  int64_t size = bbs::CheckedFileSize(newin);
  int64_t position = bbs::CheckedSeek(newin, 0, 0);
  // The end test follows each read, so a first read is always tried; a
  // piece shorter than a record is no record and is left out.  A failing
  // read ends the run: dropping a record over a device error would lose
  // it for good once NEWIN.DAT is replaced.
  do {
    bbs::NewinRecord record;
    size_t got = bbs::CheckedRead(newin, record.data(), bbs::kNewinRecordSize);
    position += static_cast<int64_t>(got);
    if (got == bbs::kNewinRecordSize) {
      rule(record);
      bbs::CheckedWrite(work, record.data(), bbs::kNewinRecordSize);
    } else if (got == 0) {
      break;
    }
  } while (position < size);
  bbs::CheckedClose(newin);
  bbs::CheckedClose(work);
  // One rename that replaces: there is no moment without a NEWIN.DAT.
  if (int error = dos::ReplaceFile(bbs::kNewinWorkFile, bbs::kNewinDataFile)) {
    bbs::RuntimeError(error, "rename", bbs::kNewinWorkFile);
  }
}

}  // namespace editors
