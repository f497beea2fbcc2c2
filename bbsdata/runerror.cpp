/*
 * Turns failed file calls into a two-line report and an exit. Each Checked wrapper calls the
 * matching dos function. On any error it hands the code, an operation word and a file name to
 * RuntimeError, which writes RuntimeErrorLine and an explanation chosen by code and operation,
 * flushes, and exits with the code as status, so a wrapper returns only on success. The open and
 * create wrappers record each new handle's path in a shared map, which read, write, seek, size and
 * close use to name the file; an unrecorded handle is reported without a name.
 */
#include "bbsdata/runerror.h"

#include <cstdlib>
#include <map>

#include "dos/dos.h"

namespace bbs {
namespace {

// File names of the handles the program has open, for the reports.
std::map<int, std::string> handleNames;

}  // namespace

std::string RuntimeErrorLine(int code, const std::string& operation, const std::string& file) {
  // For example, (2, "open", "NEWIN.DAT") gives "Runtime error 2 at open NEWIN.DAT."; an empty
  // file gives "Runtime error 2 at open.".
  std::string line = "Runtime error " + std::to_string(code) + " at " + operation;
  if (!file.empty()) line += " " + file;
  return line + ".";
}

namespace {

// For a rename the report names "FROM to TO"; the explanation speaks of
// the file that was to be renamed.
std::string Subject(const std::string& operation, const std::string& file) {
  // Lower case so that it reads inside a sentence; RuntimeErrorExplanation capitalises it when it
  // opens the text.
  if (file.empty()) return "the file";
  if (operation == "rename") {
    // For "A.DAT to B.DAT" the subject is "A.DAT".
    size_t to = file.find(" to ");
    if (to != std::string::npos) return file.substr(0, to);
  }
  return file;
}

// The unmapped drive of the report's path (either path of a rename).
std::string UnmappedDrive(const std::string& file) {
  std::string text = dos::UnmappedDriveText(file);
  size_t to = file.find(" to ");
  // The whole text starts with the first path, so that path is tried first; the +4 skips " to " to
  // reach the second.
  if (text.empty() && to != std::string::npos) text = dos::UnmappedDriveText(file.substr(to + 4));
  return text;
}

std::string Explain(int code, const std::string& operation, const std::string& file) {
  const std::string name = Subject(operation, file);
  // Create and mkdir share one explanation for code 5.
  const bool makes = operation == "create" || operation == "mkdir";
  switch (code) {
    case 1:
      return "A position or request outside " + name +
             " was refused: the file may be damaged; VLMCHECK can look it over.";
    case 2:
      if (operation == "chdir" || operation == "mkdir") {
        return "The directory " + name + " does not exist: check the directory names in the "
               "BBS's configuration.";
      }
      return name + " does not exist: run the program in the BBS directory, and restore the "
             "file from your backup if it was lost.";
    case 3:
      return "A directory on the way to " + name + " does not exist: run the program in the "
             "BBS directory and check the directory names in the BBS's configuration.";
    case 4:
      return "Too many files are open at once: raise the limit of open files (ulimit -n) and "
             "run the program again.";
    case 5:
      // Code 5 is split by operation; open falls through to the general access text unless the
      // path is a special file.
      if (operation == "rename") {
        return name + " cannot be renamed: the new name is taken already, or the directory "
               "is read-only or not yours; check the directory's permissions and owner.";
      }
      if (makes) {
        return name + " cannot be made: its directory is read-only or not yours, a read-only "
               "file or a directory holds the name, or the disk is full; check permissions, "
               "owner and free space.";
      }
      if (operation == "close") {
        // A close only fails with it when the file's last bytes could not
        // be written.
        return "The disk is full (or your disk quota is used up) while writing the end of " +
               name + ": free some space and run the program again.";
      }
      if (operation == "erase") {
        return name + " cannot be erased: it or its directory is read-only or not yours; "
               "check their permissions and owner.";
      }
      if (operation == "open") {
        // The programs open only regular files: a FIFO would keep them
        // waiting for a writer, a device is no BBS file.
        const std::string kind = dos::SpecialFileKind(name);
        // An empty kind falls through to the general access-denied text below.
        if (!kind.empty()) {
          return name + " is not a regular file but " + kind + ": the programs read and write "
                 "only plain files; put the real file in its place.";
        }
      }
      return "Access denied to " + name + ": it is read-only, a directory, or not yours; check "
             "the file's permissions and owner.";
    case 6:
    case 12:
    case 102:
    case 103:
    case 104:
    case 105:
      return "The program used " + name + " in a way it was not opened for: this is a fault "
             "of the program, not of your files; please report it with the lines above.";
    case 15: {
      // The raw file text is passed here, not the subject, so both paths of a rename are checked.
      std::string unmapped = UnmappedDrive(file);
      if (!unmapped.empty()) return unmapped;
      return "The drive of " + name + " is not mapped: set VLM_DRIVE_ and its letter to the "
             "directory it stands for.";
    }
    case 17:
      return name + " and its new name lie on different file systems: keep the BBS "
             "directory's files on one file system.";
    case 31:
    case 154:
    case 156:
    case 158:
    case 160:
    case 161:
    case 162:
      return "The disk reported an error on " + name + ": check the disk and the file system "
             "(the kernel log shows the cause) before you run the program again.";
    case 33:
      return name + " is locked by another program: make sure no BBS node or other program "
             "is using it, then run the program again.";
    case 100:
      return name + " ends before the data the program expected: it was cut short or is "
             "damaged; restore it from your backup or check it with VLMCHECK.";
    case 101:
      return "The disk is full (or your disk quota is used up) while writing " + name +
             ": free some space and run the program again.";
    case 106:
      return name + " holds text where a number was expected: correct that entry of the file "
             "and run the program again.";
    case 150:
      return "The disk holding " + name + " is write-protected or mounted read-only: mount it "
             "for writing and run the program again.";
    case 151:
    case 152:
    case 153:
    case 155:
    case 157:
      return "The drive holding " + name + " is not ready or not known: check that the disk "
             "is mounted and reachable.";
    default:
      return "Error " + std::to_string(code) + " on " + name + ": check the file, its "
             "permissions and the disk, then run the program again.";
  }
}

}  // namespace

std::string RuntimeErrorExplanation(int code, const std::string& operation,
                                    const std::string& file) {
  std::string text = Explain(code, operation, file);
  // Only a leading lower-case "the " is changed. For example, code 2 on a handle with no name
  // gives "the file does not exist: …", which starts "The file" here.
  if (text.compare(0, 4, "the ") == 0) text[0] = 'T';
  return text;
}

void RuntimeError(int code, const std::string& operation, const std::string& file) {
  // Never returns: the status is the code itself.
  dos::WriteFailureLine(RuntimeErrorLine(code, operation, file));
  dos::WriteFailureLine(RuntimeErrorExplanation(code, operation, file));
  dos::Flush();
  std::exit(code);
}

// A handle number opened again overwrites the earlier name.
void NameHandle(int handle, const std::string& name) { handleNames[handle] = name; }

std::string HandleName(int handle) {
  auto it = handleNames.find(handle);
  return it == handleNames.end() ? std::string() : it->second;
}

int CheckedOpen(const std::string& path, uint8_t mode) {
  int handle = -1;
  int error = dos::Open(path, mode, &handle);
  // RuntimeError does not return, so the handle is named only after a successful open.
  if (error != dos::kOk) RuntimeError(error, "open", path);
  NameHandle(handle, path);
  return handle;
}

int CheckedCreate(const std::string& path) {
  int handle = -1;
  int error = dos::Create(path, &handle);
  if (error != dos::kOk) RuntimeError(error, "create", path);
  NameHandle(handle, path);
  return handle;
}

int CheckedCreateFresh(const std::string& path) {
  int handle = -1;
  int error = dos::CreateFresh(path, &handle);
  // Reported as "create" like CheckedCreate, so it gets the same explanations.
  if (error != dos::kOk) RuntimeError(error, "create", path);
  NameHandle(handle, path);
  return handle;
}

size_t CheckedRead(int handle, void* buffer, size_t count) {
  size_t got = 0;
  int error = dos::Read(handle, buffer, count, &got);
  // The map gives the report the path this handle was opened with.
  if (error != dos::kOk) RuntimeError(error, "read", HandleName(handle));
  return got;
}

void CheckedReadExact(int handle, void* buffer, size_t count) {
  // A count below the one asked for is an error here even when dos reports none, and is reported
  // as kShortRead.
  if (CheckedRead(handle, buffer, count) != count) {
    RuntimeError(kShortRead, "read", HandleName(handle));
  }
}

void CheckedWrite(int handle, const void* buffer, size_t count) {
  size_t wrote = 0;
  int error = dos::Write(handle, buffer, count, &wrote);
  if (error != dos::kOk) RuntimeError(error, "write", HandleName(handle));
  // The dos error is checked first; a partial write without one is reported as kShortWrite.
  if (wrote != count) RuntimeError(kShortWrite, "write", HandleName(handle));
}

int64_t CheckedSeek(int handle, int64_t offset, int origin) {
  int64_t position = 0;
  int error = dos::Seek(handle, offset, origin, &position);
  if (error != dos::kOk) RuntimeError(error, "seek", HandleName(handle));
  return position;
}

int64_t CheckedFileSize(int handle) {
  int64_t size = 0;
  int error = dos::FileSize(handle, &size);
  if (error != dos::kOk) RuntimeError(error, "size", HandleName(handle));
  return size;
}

void CheckedClose(int handle) {
  // The name is taken and the entry dropped before closing, so a failing close still names its
  // file and the map keeps no name for a handle number that may be handed out again.
  std::string name = HandleName(handle);
  handleNames.erase(handle);
  int error = dos::Close(handle);
  if (error != dos::kOk) RuntimeError(error, "close", name);
}

void CheckedRename(const std::string& from, const std::string& to) {
  int error = dos::Rename(from, to);
  // The "FROM to TO" form is what Subject and UnmappedDrive split.
  if (error != dos::kOk) RuntimeError(error, "rename", from + " to " + to);
}

void CheckedDelete(const std::string& path) {
  int error = dos::Delete(path);
  // "erase" is the word Explain tests for under code 5.
  if (error != dos::kOk) RuntimeError(error, "erase", path);
}

void CheckedMakeDirectory(const std::string& path) {
  int error = dos::MakeDirectory(path);
  if (error != dos::kOk) RuntimeError(error, "mkdir", path);
}

void CheckedChangeDirectory(const std::string& path) {
  int error = dos::ChangeDirectory(path);
  // "chdir" selects the directory wording for code 2.
  if (error != dos::kOk) RuntimeError(error, "chdir", path);
}

}  // namespace bbs
