// Who owns the files the programs make, and how they are made.
//
// The BBS runs as its own user; its sysop often runs the maintenance
// programs as root (from cron, from the mailer's event scripts).  A data
// file that came back owned by root with the default mode would lock the
// BBS out of its own files.  So:
//
// - A file made where none was gets, when we run as root, the owner and
//   group of its directory (a plain user cannot give files away, and its
//   files are the BBS's already when it is the BBS's user).
// - A name that this run emptied (deleted, or renamed away) and fills again
//   with a file of its own making gives that file the owner, group and mode
//   of the file that had the name first.  This covers every "write a work
//   file, move the old data aside, put the work file in its place" of the
//   programs and the store's rebuild, without each of them asking.
// - ReplaceFile says the same in one call for a work file that takes the
//   place of a data file.
//
// Creating never writes through a symbolic link: a link standing at the
// name is removed and a fresh file made in its place.  Work files go
// further (CreateFresh): whatever stood at the name goes, so a stale work
// file hard-linked to a file outside the BBS directory is not written
// either.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <iterator>
#include <string>
#include <utility>

#include "dos/dos.h"
#include "dos/internal.h"

namespace dos {

namespace {

// What a name held before this run emptied it.
struct Former {
  uid_t owner;
  gid_t group;
  mode_t mode;  // permission bits only
};

// Keyed by NameKey: the names this run emptied, with the first file each
// held.  A file of our own making that leaves a name is not noted: it is
// no former holder, and a job that writes thousands of work files and
// renames them into place would keep a note per file.
std::map<std::string, Former> formerHolders;

// Files this run made (device and inode).  Only these take a former
// holder's owner and mode when renamed onto its name; a data file moved
// aside (NEWIN.DAT to NEWIN.BAK) keeps its own.  Kept as runs of inode
// numbers, first to last: files made one after the other mostly get
// numbers one after the other, so a job that makes thousands of files
// keeps a few runs, not an entry a file.
std::map<std::pair<dev_t, ino_t>, ino_t> madeHere;

// The run of madeHere that holds (device, inode), or end().
std::map<std::pair<dev_t, ino_t>, ino_t>::iterator MadeRun(dev_t device, ino_t inode) {
  auto it = madeHere.upper_bound({device, inode});
  if (it == madeHere.begin()) return madeHere.end();
  --it;
  if (it->first.first != device || it->second < inode) return madeHere.end();
  return it;
}

bool MadeHere(dev_t device, ino_t inode) { return MadeRun(device, inode) != madeHere.end(); }

void NoteMade(dev_t device, ino_t inode) {
  if (MadeHere(device, inode)) return;
  auto next = madeHere.find({device, inode + 1});
  auto it = madeHere.upper_bound({device, inode});
  if (it != madeHere.begin()) {
    auto before = std::prev(it);
    if (before->first.first == device && before->second + 1 == inode) {
      // Joins the run before, and the one after when it now touches it.
      before->second = next != madeHere.end() ? next->second : inode;
      if (next != madeHere.end()) madeHere.erase(next);
      return;
    }
  }
  ino_t last = inode;
  if (next != madeHere.end()) {
    last = next->second;
    madeHere.erase(next);
  }
  madeHere.emplace(std::make_pair(device, inode), last);
}

void ForgetMade(dev_t device, ino_t inode) {
  auto it = MadeRun(device, inode);
  if (it == madeHere.end()) return;
  const ino_t first = it->first.second, last = it->second;
  madeHere.erase(it);
  if (first < inode) madeHere.emplace(std::make_pair(device, first), inode - 1);
  if (inode < last) madeHere.emplace(std::make_pair(device, inode + 1), last);
}

std::string ParentOf(const std::string& host) {
  size_t slash = host.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return host.substr(0, slash);
}

std::string LeafOf(const std::string& host) {
  size_t slash = host.rfind('/');
  return slash == std::string::npos ? host : host.substr(slash + 1);
}

// One key per DOS name: the directory's real path and the name in upper
// case, so NEWIN.DAT and newin.dat are one name, as they are to the programs.
std::string NameKey(const std::string& host) {
  char buffer[PATH_MAX];
  std::string parent = ParentOf(host);
  if (realpath(parent.c_str(), buffer) != nullptr) parent = buffer;
  return parent + "/" + internal::UpperAscii(LeafOf(host));
}

// The effective user does not change during a run.
bool AsRoot() {
  static const bool root = geteuid() == 0;
  return root;
}

// Gives an open file, now as `now`, the owner, group and permission bits
// of `former`.  Failures are let pass: a plain user keeps its own files,
// which is what it can do.
void Apply(int fd, const Former& former, const struct stat& now) {
  if (now.st_uid != former.owner || now.st_gid != former.group) {
    // A plain user may still hand the file to one of its own groups.
    if (fchown(fd, AsRoot() ? former.owner : static_cast<uid_t>(-1), former.group) != 0) {
      errno = 0;
    }
  }
  // After the chown, which clears set-id bits.
  if ((now.st_mode & 07777) != former.mode && fchmod(fd, former.mode) != 0) errno = 0;
}

void Apply(int fd, const Former& former) {
  struct stat now;
  if (fstat(fd, &now) == 0) Apply(fd, former, now);
}

// The owner and group of the directory that holds `host`, as a Former with
// the mode of `file`, or false when we are not root (nothing to do then).
bool DirectoryOwner(const struct stat& file, const std::string& host, Former* former) {
  if (!AsRoot()) return false;
  struct stat dir;
  if (stat(ParentOf(host).c_str(), &dir) != 0) return false;
  *former = Former{dir.st_uid, dir.st_gid, static_cast<mode_t>(file.st_mode & 07777)};
  return true;
}

// A new file at `host`, open as fd and as *st: owner and mode of the
// name's former holder when this run emptied the name, else (as root) the
// directory's owner.  False when the file cannot be looked at.
bool SettleNew(int fd, const std::string& host, struct stat* st) {
  if (fstat(fd, st) != 0) return false;
  NoteMade(st->st_dev, st->st_ino);
  auto it = formerHolders.empty() ? formerHolders.end() : formerHolders.find(NameKey(host));
  if (it != formerHolders.end()) {
    Apply(fd, it->second, *st);
    return true;
  }
  Former owner;
  if (DirectoryOwner(*st, host, &owner)) Apply(fd, owner, *st);
  return true;
}

constexpr int kFirstFileHandle = 5;

// The descriptor moved above the standard handles (see file.cpp).
int AboveStandard(int fd) {
  if (fd < 0 || fd >= kFirstFileHandle) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, kFirstFileHandle);
  int error = errno;
  close(fd);
  errno = error;
  return moved;
}

}  // namespace

namespace internal {

void NoteVacating(const std::string& host, bool deleting, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return;
  if (MadeHere(st.st_dev, st.st_ino)) {
    // Its inode may come back as another file's.
    if (deleting && st.st_nlink <= 1) ForgetMade(st.st_dev, st.st_ino);
    return;
  }
  formerHolders.emplace(NameKey(host),
                        Former{st.st_uid, st.st_gid, static_cast<mode_t>(st.st_mode & 07777)});
}

void SettleArrival(const std::string& host) {
  // Only a name this run emptied has a former holder to follow.
  if (formerHolders.empty()) return;
  struct stat st;
  if (lstat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (!MadeHere(st.st_dev, st.st_ino)) return;
  auto it = formerHolders.find(NameKey(host));
  if (it == formerHolders.end()) return;
  int fd = open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  Apply(fd, it->second);
  close(fd);
}

void SettleNewDirectory(const std::string& host) {
  if (!AsRoot()) return;
  struct stat parent;
  if (stat(ParentOf(host).c_str(), &parent) != 0) return;
  if (lchown(host.c_str(), parent.st_uid, parent.st_gid) != 0) errno = 0;
}

int CreateHostFile(const std::string& host, bool fresh, int* handle, struct stat* st) {
  // A few rounds: another process may put something at the name between
  // our look and our create.
  for (int round = 0; round < 8; ++round) {
    // Most names are new: made at once, looked at only when taken.
    int fd = AboveStandard(
        open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd >= 0) {
      if (!SettleNew(fd, host, st)) {
        int error = errno;
        close(fd);
        return ErrorFromErrno(error);
      }
      *handle = fd;
      return kOk;
    }
    if (errno == ENOENT) return kPathNotFound;
    if (errno != EEXIST) return ErrorFromErrno(errno);
    bool present = lstat(host.c_str(), st) == 0;
    if (!present) {
      if (errno == ENOENT) continue;
      if (errno == ENOTDIR) return kPathNotFound;
      return ErrorFromErrno(errno);
    }
    if (S_ISDIR(st->st_mode)) return kAccessDenied;
    if (S_ISREG(st->st_mode) && (st->st_mode & 0222) == 0) return kAccessDenied;
    if (fresh || !S_ISREG(st->st_mode)) {
      // A link, or a stale work file: its place is taken, its target or
      // contents never written.
      if (unlink(host.c_str()) != 0 && errno != ENOENT) return ErrorFromErrno(errno);
      continue;
    }
    // An existing data file is truncated in place: it keeps its inode,
    // owner and mode.
    fd = AboveStandard(open(host.c_str(), O_RDWR | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
    if (fd >= 0) {
      if (fstat(fd, st) != 0) {
        int error = errno;
        close(fd);
        return ErrorFromErrno(error);
      }
      *handle = fd;
      return kOk;
    }
    if (errno == ELOOP || errno == ENOENT) continue;
    return ErrorFromErrno(errno);
  }
  return kAccessDenied;
}

void KeepOwnerAndMode(int fd, const std::string& hostTarget) {
  struct stat old;
  if (lstat(hostTarget.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    Apply(fd, Former{old.st_uid, old.st_gid, static_cast<mode_t>(old.st_mode & 07777)});
    return;
  }
  struct stat file;
  Former owner;
  if (fstat(fd, &file) == 0 && DirectoryOwner(file, hostTarget, &owner)) Apply(fd, owner, file);
}

}  // namespace internal

}  // namespace dos
