/*
 * Maps the case-blind DOS names the programs use onto the host's actual spelling of files, and
 * renames files to a chosen spelling. HostSpelling resolves a name through dos::ResolvePath and
 * returns only the last path component, and only for a regular file. HostSpellingCount scans the
 * current directory for every case-blind match, so a caller can spot two host files that the
 * programs see as one. Respell renames only between spellings that differ in letter case, never
 * over a different file, and then flushes the directory. SpellLike derives a new file's name from
 * a sibling's spelling.
 */
#include "keyfill/host_names.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fcntl.h>

#include <cctype>
#include <cerrno>
#include <cstdio>

#include "dos/dos.h"

namespace keyfill {

namespace {

// Splits a host path into its directory (with the slash, may be empty) and
// last component.
void SplitHostPath(const std::string& path, std::string* directory, std::string* name) {
  // "a/b/c.dat" gives directory "a/b/" and name "c.dat"; "c.dat" gives an empty directory, which
  // Respell treats as ".".
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    directory->clear();
    *name = path;
  } else {
    *directory = path.substr(0, slash + 1);
    *name = path.substr(slash + 1);
  }
}

// Different lengths never match; the unsigned char casts keep std::tolower defined for bytes above
// 127.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string HostSpelling(const std::string& dosName) {
  std::string host;
  if (dos::ResolvePath(dosName, &host) != dos::kOk) return "";
  struct stat st;
  // lstat does not follow links, so a symbolic link, a directory or a missing file all give "".
  if (lstat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
  std::string directory, name;
  SplitHostPath(host, &directory, &name);
  return name;
}

int HostSpellingCount(const std::string& dosName) {
  DIR* directory = opendir(".");
  if (directory == nullptr) return 0;
  int count = 0;
  while (const dirent* entry = readdir(directory)) {
    // Each case-blind match counts, so SUMMARY.DAT and summary.dat side by side give 2.
    if (SameIgnoringCase(entry->d_name, dosName)) ++count;
  }
  closedir(directory);
  return count;
}

int Respell(const std::string& dosName, const std::string& spelling) {
  std::string from;
  int rc = dos::ResolvePath(dosName, &from);
  if (rc != dos::kOk) return rc;
  struct stat source;
  if (lstat(from.c_str(), &source) != 0 || !S_ISREG(source.st_mode)) {
    return dos::kFileNotFound;
  }
  std::string directory, name;
  SplitHostPath(from, &directory, &name);
  // The same spelling succeeds without touching the disk, and a spelling that differs beyond
  // letter case is refused as access denied.
  if (name == spelling) return dos::kOk;
  if (!SameIgnoringCase(name, spelling)) return dos::kAccessDenied;
  const std::string to = directory + spelling;
  // On a host that ignores letter case the new spelling reaches the same
  // file; anywhere else a file of that spelling is another file, and it is
  // never replaced.
  struct stat target;
  if (lstat(to.c_str(), &target) == 0 &&
      (target.st_dev != source.st_dev || target.st_ino != source.st_ino)) {
    return dos::kAccessDenied;
  }
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    // Only ENOENT maps to "file not found"; every other rename failure maps to "access denied".
    return errno == ENOENT ? dos::kFileNotFound : dos::kAccessDenied;
  }
  // The new spelling on disk, as the rest of the run's changes are.
  int fd = open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return dos::kAccessDenied;
  // EINVAL and EROFS, from file systems that cannot sync a directory, count as success. Any other
  // failure returns kGeneralFailure even though the rename has already happened.
  int flushed = fsync(fd) == 0 || errno == EINVAL || errno == EROFS ? dos::kOk : dos::kGeneralFailure;
  close(fd);
  return flushed;
}

std::string SpellLike(const std::string& sibling, const std::string& extension) {
  size_t dot = sibling.rfind('.');
  std::string base = dot == std::string::npos ? sibling : sibling.substr(0, dot);
  // Upper case needs a dot followed by at least one character, all of them upper case.
  // "SUMMARY.DAT" with "ix" gives "SUMMARY.IX", "Data.Dat" gives "Data.ix", "FILE.BB1" gives
  // "FILE.bb1" because a digit is not upper case, and "DATA" gives "DATA.ix".
  bool upper = dot != std::string::npos && dot + 1 < sibling.size();
  for (size_t i = dot + 1; upper && i < sibling.size(); ++i) {
    if (!std::isupper(static_cast<unsigned char>(sibling[i]))) upper = false;
  }
  std::string ext = extension;
  for (char& c : ext) {
    c = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c))
                                : std::tolower(static_cast<unsigned char>(c)));
  }
  return base + "." + ext;
}

}  // namespace keyfill
