// Drive letters, the current drive and directory, and the case-blind
// resolution of DOS paths to host paths.
#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "dos/dos.h"
#include "dos/internal.h"

namespace dos {

namespace internal {

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperAscii(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = UpperAscii(c);
  return out;
}

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

std::string JoinHost(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

int ErrorFromErrno(int error) {
  switch (error) {
    case 0:
      return kOk;
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case EEXIST:
    case ENOTEMPTY:
    case ETXTBSY:
    case EBUSY:
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kAccessDenied;
    case EBADF:
      return kInvalidHandle;
    case EXDEV:
      return kNotSameDevice;
    case EINVAL:
      return kInvalidFunction;
    case EIO:
      SetIoFailure();
      return kGeneralFailure;
    default:
      return kGeneralFailure;
  }
}

}  // namespace internal

using internal::EqualIgnoringCase;
using internal::JoinHost;

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char UpperDrive(char drive) { return internal::UpperAscii(drive); }

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A mapped directory as it compares against getcwd(): symbolic links
// resolved when it exists, trailing slashes dropped.
std::string CanonicalRoot(const std::string& root) {
  char buffer[PATH_MAX];
  std::string path = root;
  if (realpath(root.c_str(), buffer) != nullptr) path = buffer;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string HostCurrentDirectory() {
  std::vector<char> buffer(PATH_MAX);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return "/";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

// Length of root when it is a whole-component prefix of path, else -1.
long PrefixLength(const std::string& root, const std::string& path) {
  if (root == "/") return 1;
  if (path.compare(0, root.size(), root) != 0) return -1;
  if (path.size() == root.size() || path[root.size()] == '/') return static_cast<long>(root.size());
  return -1;
}

// The order in which drive letters win a tie: C to Z, then A and B.
const char kDriveOrder[] = "CDEFGHIJKLMNOPQRSTUVWXYZAB";

// Picks the drive of the host directory `cwd` and the length of its root.
char DriveOf(const std::string& cwd, size_t* rootLength) {
  char best = 'C';
  long bestLength = -1;
  for (const char* d = kDriveOrder; *d != '\0'; ++d) {
    const std::string root = DriveRoot(*d);
    if (root.empty()) continue;
    long length = PrefixLength(CanonicalRoot(root), cwd);
    if (length > bestLength) {
      best = *d;
      bestLength = length;
    }
  }
  if (rootLength != nullptr) *rootLength = bestLength < 0 ? 0 : static_cast<size_t>(bestLength);
  return best;
}

int MatchComponent(const std::string& dir, const std::string& name, std::string* found,
                   const struct stat* directory = nullptr) {
  return internal::FindName(dir, name, found, directory);
}

// The directories of recent paths, as resolved.  A program works in a few
// directories with thousands of names in each, and walking every component
// of every path costs a look at the disk per component.  A directory kept
// here is believed after one look that it is still a directory, and, for
// each component that was matched in another letter case, one look that
// the directory holding it has not changed since (a spelling that would
// win could have come).
struct DirectoryStamp {
  std::string host;  // the directory holding a component matched ignoring case
  dev_t device = 0;
  ino_t inode = 0;
  struct timespec modified = {0, 0};
};

struct ResolvedDirectory {
  std::string host;                     // what the walk gave
  std::vector<DirectoryStamp> folded;   // see above
};

// Keyed by the walk's start and the directory's components as given.
// Never destroyed: paths are resolved at exit too.
std::unordered_map<std::string, ResolvedDirectory>& resolved =
    *new std::unordered_map<std::string, ResolvedDirectory>;
constexpr size_t kResolvedDirectories = 32;

bool StampOf(const std::string& host, DirectoryStamp* stamp, struct stat* seen = nullptr) {
  struct stat own;
  struct stat& st = seen != nullptr ? *seen : own;
  if (stat(host.empty() ? "." : host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  stamp->host = host;
  stamp->device = st.st_dev;
  stamp->inode = st.st_ino;
  stamp->modified = st.st_mtim;
  return true;
}

bool SameStamp(const DirectoryStamp& a, const DirectoryStamp& b) {
  return a.device == b.device && a.inode == b.inode && a.modified.tv_sec == b.modified.tv_sec &&
         a.modified.tv_nsec == b.modified.tv_nsec;
}

// The kept resolution of `key`, when it still holds, and the directory's
// status as just seen.
bool KeptDirectory(const std::string& key, std::string* host, struct stat* seen) {
  auto it = resolved.find(key);
  if (it == resolved.end()) return false;
  DirectoryStamp now;
  bool holds = StampOf(it->second.host, &now, seen);
  for (const DirectoryStamp& f : it->second.folded) {
    if (!holds) break;
    holds = StampOf(f.host, &now) && SameStamp(now, f);
  }
  if (!holds) {
    resolved.erase(it);
    return false;
  }
  *host = it->second.host;
  return true;
}

}  // namespace

std::string DriveRoot(char drive) {
  std::string name = "VLM_DRIVE_";
  const char* value = getenv((name + UpperDrive(drive)).c_str());
  if (value == nullptr || *value == '\0') {
    char lower = static_cast<char>(UpperDrive(drive) - 'A' + 'a');
    value = getenv((name + lower).c_str());
  }
  if (value == nullptr || *value == '\0') return UpperDrive(drive) == 'C' ? "/" : "";
  return value;
}

bool DriveMapped(char drive) { return IsDriveLetter(drive) && !DriveRoot(drive).empty(); }

std::string DriveVariable(char drive) { return std::string("VLM_DRIVE_") + UpperDrive(drive); }

std::string UnmappedDriveText(const std::string& dosPath) {
  if (dosPath.size() < 2 || dosPath[1] != ':' || DriveMapped(dosPath[0])) return "";
  const char letter = UpperDrive(dosPath[0]);
  return std::string("Drive ") + letter + ": is not mapped: set " + DriveVariable(letter) +
         " to the directory it stands for.";
}

char CurrentDrive() { return DriveOf(HostCurrentDirectory(), nullptr); }

std::string CurrentDirectory() {
  std::string cwd = HostCurrentDirectory();
  size_t rootLength = 0;
  char drive = DriveOf(cwd, &rootLength);
  std::string rest = cwd.substr(rootLength);
  while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
  for (char& c : rest) {
    if (c == '/') c = '\\';
  }
  return std::string(1, drive) + ":\\" + rest;
}

int ResolvePath(const std::string& dosPath, std::string* hostPath) {
  std::string rest = dosPath;
  bool hasDrive = rest.size() >= 2 && IsDriveLetter(rest[0]) && rest[1] == ':';
  char drive = hasDrive ? UpperDrive(rest[0]) : 0;
  if (hasDrive) rest.erase(0, 2);
  // Nothing is ever read, made or deleted under / for a letter nobody mapped.
  if (hasDrive && !DriveMapped(drive)) return kInvalidDrive;
  bool absolute = !rest.empty() && IsSeparator(rest[0]);

  // Where the walk starts: a drive root, or the host's current directory
  // ("" keeps the result relative).  DOS keeps one current directory per
  // drive; the host has one, so a relative path on another drive starts at
  // that drive's root.
  std::string base;
  if (absolute) {
    base = DriveRoot(hasDrive ? drive : CurrentDrive());
  } else if (hasDrive && drive != CurrentDrive()) {
    base = DriveRoot(drive);
    absolute = true;
  }

  // Components, with "." dropped and ".." taken back lexically; at a drive
  // root ".." stays at the root, as it does on DOS.
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= rest.size()) {
    size_t j = i;
    while (j < rest.size() && !IsSeparator(rest[j])) ++j;
    std::string part = rest.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }

  // The directories on the way, kept from an earlier walk or walked now.
  std::string host = base;
  const size_t directories = parts.empty() ? 0 : parts.size() - 1;
  std::string key;
  struct stat seen;
  size_t k = 0;
  if (directories > 0) {
    key = base + '\n';
    for (size_t d = 0; d < directories; ++d) key += parts[d] + '\\';
    if (KeptDirectory(key, &host, &seen)) k = directories;
  }
  const bool kept = k > 0;
  struct timespec walkStart;
  clock_gettime(CLOCK_REALTIME_COARSE, &walkStart);
  ResolvedDirectory walked;
  bool keep = k == 0;
  for (; k < parts.size(); ++k) {
    std::string found = parts[k];
    if (parts[k] != "..") {
      int rc = MatchComponent(host, parts[k], &found, kept ? &seen : nullptr);
      if (rc == kPathNotFound) return kPathNotFound;
      if (rc == kFileNotFound) {
        if (k + 1 < parts.size()) return kPathNotFound;
        found = parts[k];  // a new name keeps the caller's letters
      }
      if (k < directories && found != parts[k] && keep) {
        // Only a directory last changed before this walk began shows a
        // later change in its time.
        DirectoryStamp stamp;
        keep = StampOf(host, &stamp) &&
               (stamp.modified.tv_sec < walkStart.tv_sec ||
                (stamp.modified.tv_sec == walkStart.tv_sec &&
                 stamp.modified.tv_nsec < walkStart.tv_nsec));
        walked.folded.push_back(std::move(stamp));
      }
    }
    host = JoinHost(host, found);
    if (k + 1 == directories && keep) {
      if (resolved.size() >= kResolvedDirectories) resolved.clear();
      walked.host = host;
      resolved[key] = std::move(walked);
    }
  }
  *hostPath = host.empty() ? std::string(".") : std::move(host);
  return kOk;
}

int MakeDirectory(const std::string& path) {
  std::string host;
  int rc = ResolvePath(path, &host);
  if (rc != kOk) return rc;
  if (mkdir(host.c_str(), 0777) != 0) {
    if (errno == ENOENT) return kPathNotFound;
    return internal::ErrorFromErrno(errno);
  }
  internal::NoteNameAdded(host);
  internal::SettleNewDirectory(host);
  return kOk;
}

int ChangeDirectory(const std::string& path) {
  std::string host;
  int rc = ResolvePath(path, &host);
  if (rc != kOk) return rc;
  if (chdir(host.c_str()) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return kPathNotFound;
    return internal::ErrorFromErrno(errno);
  }
  return kOk;
}

int64_t FreeSpace(char drive) {
  std::string root = DriveRoot(drive == 0 ? CurrentDrive() : drive);
  if (root.empty()) return -1;
  struct statvfs st;
  if (statvfs(root.c_str(), &st) != 0) return -1;
  unsigned long long bytes = static_cast<unsigned long long>(st.f_bavail) * st.f_frsize;
  const unsigned long long kCap = 2147483647ULL;
  return static_cast<int64_t>(bytes > kCap ? kCap : bytes);
}

}  // namespace dos
