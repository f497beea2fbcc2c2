// Case-blind lookup of one name in a host directory, without reading the
// directory for every name.
//
// Among the spellings of a name that equal it ignoring case, the one chosen
// is the exact spelling when it exists, else the first in byte order.  In
// byte order the all-upper-case spelling comes first and the all-lower-case
// one last, with every mixed spelling between them.  So a lookup tries the
// exact and the upper-case spelling on disk directly, and only the mixed
// spellings need knowing the directory: those (rare in a BBS, which writes
// upper case, or a mailer, which writes lower case) are kept per directory
// from one read of it, and the lower-case spelling is tried last.
//
// The kept names stay true to the disk: the program's own creates, renames
// and deletes update them, and the directory's identity and modification
// time are compared before the kept names are believed, so a change by
// another process makes the next lookup read the directory again.  A change
// made within the same clock tick as the read cannot show in the time; such
// a read is not trusted and the directory is read again when the kept names
// are needed, until the tick has passed.
#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <time.h>

#include <set>
#include <string>
#include <unordered_map>

#include "dos/dos.h"
#include "dos/internal.h"

namespace dos::internal {

namespace {

struct Stamp {
  dev_t device = 0;
  ino_t inode = 0;
  struct timespec modified = {0, 0};
};

bool SameStamp(const Stamp& a, const Stamp& b) {
  return a.device == b.device && a.inode == b.inode && a.modified.tv_sec == b.modified.tv_sec &&
         a.modified.tv_nsec == b.modified.tv_nsec;
}

bool Before(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Orders names ignoring case first, then by their bytes: the spellings of
// one name stand together, the first in byte order first.
struct CaseBlindOrder {
  bool operator()(const std::string& a, const std::string& b) const {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
      char x = UpperAscii(a[i]), y = UpperAscii(b[i]);
      if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
  }
};

struct Directory {
  Stamp stamp;           // the directory as it was when `mixed` was last true
  bool trusted = false;  // the stamp can reveal every later change
  std::set<std::string, CaseBlindOrder> mixed;  // names with both letter cases
};

// Keyed by the directory's host path as ResolvePath walks it ("" is the
// current directory); the stamp tells when the path names another
// directory now (a change of the current directory, a directory replaced).
// Never destroyed: names are looked up at exit too.
std::unordered_map<std::string, Directory>& directories =
    *new std::unordered_map<std::string, Directory>;

std::string KeyOf(const std::string& dir) {
  std::string key = dir;
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  if (key == ".") key.clear();
  return key;
}

bool HasLower(const std::string& s) {
  for (char c : s) {
    if (c >= 'a' && c <= 'z') return true;
  }
  return false;
}

bool HasUpper(const std::string& s) {
  for (char c : s) {
    if (c >= 'A' && c <= 'Z') return true;
  }
  return false;
}

bool IsMixed(const std::string& s) { return HasLower(s) && HasUpper(s); }

std::string LowerAscii(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool StampOf(const std::string& dir, Stamp* stamp) {
  struct stat st;
  if (stat(dir.empty() ? "." : dir.c_str(), &st) != 0) return false;
  stamp->device = st.st_dev;
  stamp->inode = st.st_ino;
  stamp->modified = st.st_mtim;
  return true;
}

// Reads the directory's mixed spellings.  kOk, kPathNotFound when `dir` is
// no directory, kFileNotFound when it cannot be read.
int Load(const std::string& dir, Directory* d) {
  struct timespec readTime;
  clock_gettime(CLOCK_REALTIME_COARSE, &readTime);
  DIR* handle = opendir(dir.empty() ? "." : dir.c_str());
  if (handle == nullptr) {
    if (errno == ENOENT || errno == ENOTDIR) return kPathNotFound;
    return kFileNotFound;
  }
  struct stat st;
  if (fstat(dirfd(handle), &st) != 0) {
    closedir(handle);
    return kFileNotFound;
  }
  d->mixed.clear();
  while (struct dirent* e = readdir(handle)) {
    if (IsMixed(e->d_name)) d->mixed.insert(e->d_name);
  }
  closedir(handle);
  d->stamp.device = st.st_dev;
  d->stamp.inode = st.st_ino;
  d->stamp.modified = st.st_mtim;
  // A change later in the tick of the last one would leave the time as it
  // is: only a directory last changed before this read began is trusted.
  d->trusted = Before(st.st_mtim, readTime);
  return kOk;
}

// The kept names of `dir`, read again when the directory changed.
int Current(const std::string& dir, const struct stat* known, Directory** out) {
  std::string key = KeyOf(dir);
  auto it = directories.find(key);
  if (it != directories.end() && it->second.trusted) {
    Stamp now;
    if (known != nullptr) {
      now.device = known->st_dev;
      now.inode = known->st_ino;
      now.modified = known->st_mtim;
    }
    if ((known != nullptr || StampOf(key, &now)) && SameStamp(now, it->second.stamp)) {
      *out = &it->second;
      return kOk;
    }
  }
  Directory fresh;
  int rc = Load(key, &fresh);
  if (rc != kOk) {
    if (it != directories.end()) directories.erase(it);
    return rc;
  }
  Directory& d = directories[key];
  d = std::move(fresh);
  *out = &d;
  return kOk;
}

bool Exists(const std::string& dir, const std::string& name, int* error) {
  struct stat st;
  if (lstat(JoinHost(dir, name).c_str(), &st) == 0) return true;
  *error = errno;
  return false;
}

// Splits a host path into the key of its directory and its last name.
void Split(const std::string& hostPath, std::string* key, std::string* name) {
  size_t slash = hostPath.find_last_of('/');
  if (slash == std::string::npos) {
    key->clear();
    *name = hostPath;
    return;
  }
  *key = KeyOf(slash == 0 ? "/" : hostPath.substr(0, slash));
  *name = hostPath.substr(slash + 1);
}

// After a change the program made itself: the kept names follow it, and
// the directory's new time is taken as known.  `removed` and `added` are
// names of the one directory `key`, either of them empty.
void Changed(const std::string& key, const std::string& removed, const std::string& added) {
  auto it = directories.find(key);
  if (it == directories.end()) return;
  Directory& d = it->second;
  Stamp now;
  if (!StampOf(key, &now) || now.device != d.stamp.device || now.inode != d.stamp.inode) {
    directories.erase(it);
    return;
  }
  if (IsMixed(removed)) d.mixed.erase(removed);
  if (IsMixed(added)) d.mixed.insert(added);
  d.stamp = now;
}

}  // namespace

int FindName(const std::string& dir, const std::string& name, std::string* found,
             const struct stat* directory) {
  int error = 0;
  if (Exists(dir, name, &error)) {
    *found = name;
    return kOk;
  }
  if (error == ENOTDIR) return kPathNotFound;
  std::string upper = UpperAscii(name);
  if (upper != name && Exists(dir, upper, &error)) {
    *found = upper;
    return kOk;
  }
  if (!HasLower(upper) && !HasUpper(upper)) {
    // No letters: there is no other spelling.  Tell a missing directory
    // from a missing name.
    if (directory != nullptr) return kFileNotFound;
    Stamp stamp;
    if (!StampOf(KeyOf(dir), &stamp)) {
      return (errno == ENOENT || errno == ENOTDIR) ? kPathNotFound : kFileNotFound;
    }
    return kFileNotFound;
  }
  Directory* d = nullptr;
  int rc = Current(dir, directory, &d);
  if (rc != kOk) return rc;
  // The upper-case spelling sorts before every other one of its name, so
  // the first kept name from there on is the first mixed spelling, if any.
  auto m = d->mixed.lower_bound(upper);
  if (m != d->mixed.end() && EqualIgnoringCase(*m, name)) {
    *found = *m;
    return kOk;
  }
  std::string lower = LowerAscii(name);
  if (lower != name && Exists(dir, lower, &error)) {
    *found = lower;
    return kOk;
  }
  return kFileNotFound;
}

void NoteNameAdded(const std::string& hostPath) {
  std::string key, name;
  Split(hostPath, &key, &name);
  Changed(key, "", name);
}

void NoteNameRemoved(const std::string& hostPath) {
  std::string key, name;
  Split(hostPath, &key, &name);
  Changed(key, name, "");
}

void NoteNameMoved(const std::string& from, const std::string& to) {
  std::string fromKey, fromName, toKey, toName;
  Split(from, &fromKey, &fromName);
  Split(to, &toKey, &toName);
  if (fromKey == toKey) {
    Changed(fromKey, fromName, toName);
    return;
  }
  Changed(fromKey, fromName, "");
  Changed(toKey, "", toName);
}

}  // namespace dos::internal
