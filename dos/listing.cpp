// A directory listed in one read, for programs that order the names
// themselves.
//
// A search (find.cpp) hands names out in order and so reads a large
// directory once for every window of names it holds; a program that sorts
// the names anyway needs none of that.  Here every entry is looked at as
// the directory gives it, and only the entry that opening its DOS name
// reaches counts: an entry without lower-case letters always does (it is
// the exact spelling, or the first in byte order); a spelling with
// lower-case letters counts only when no other spelling of its name comes
// before it.  A first pass over the directory notes, in two small bitmaps
// by the hash of the upper-case name, which names have an all-upper or a
// mixed spelling; only a lower-case entry whose name is marked there is
// looked up on disk, so a directory in one letter case costs one read and
// no lookup per name.  The kind of an entry comes from the directory where
// the host says it; links and entries of unknown kind are looked at.
#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/internal.h"

namespace dos {

namespace {

constexpr size_t kLongestName = 12;  // 8.3
// Bits per bitmap: 16 KB each, few false marks up to some 100,000 names.
constexpr uint32_t kBits = 1u << 17;

struct Letters {
  bool lower = false;
  bool upper = false;
};

Letters LettersOf(const char* name) {
  Letters l;
  for (const char* c = name; *c != '\0'; ++c) {
    if (*c >= 'a' && *c <= 'z') l.lower = true;
    if (*c >= 'A' && *c <= 'Z') l.upper = true;
  }
  return l;
}

// FNV-1a of the name folded to upper case: every spelling of a name marks
// the same bit.
uint32_t BitOf(const char* name) {
  uint32_t h = 2166136261u;
  for (const char* c = name; *c != '\0'; ++c) {
    h ^= static_cast<unsigned char>(internal::UpperAscii(*c));
    h *= 16777619u;
  }
  return h & (kBits - 1);
}

struct Bitmap {
  std::vector<uint64_t> words = std::vector<uint64_t>(kBits / 64, 0);
  void Set(uint32_t bit) { words[bit / 64] |= uint64_t{1} << (bit % 64); }
  bool Test(uint32_t bit) const { return (words[bit / 64] >> (bit % 64) & 1) != 0; }
};

// Entries a DOS program can never see.
bool Invisible(const char* name) { return name[0] == '.' || std::strlen(name) > kLongestName; }

// 1 file, 2 directory, 0 neither (or gone).
int KindOf(const std::string& dir, const struct dirent* e) {
  if (e->d_type == DT_REG) return 1;
  if (e->d_type == DT_DIR) return 2;
  struct stat st;
  if (stat(internal::JoinHost(dir, e->d_name).c_str(), &st) != 0) return 0;
  if (S_ISREG(st.st_mode)) return 1;
  if (S_ISDIR(st.st_mode)) return 2;
  return 0;
}

}  // namespace

int ListDirectory(const std::string& pattern, uint8_t attributeMask,
                  const std::function<void(const std::string& name)>& visit) {
  const size_t cut = pattern.find_last_of("\\/:");
  const std::string dirPart = cut == std::string::npos ? "" : pattern.substr(0, cut + 1);
  const std::string namePart = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
  std::string hostDir;
  if (!dirPart.empty()) {
    // "X:" alone is the current directory of X; "\" alone the root.
    const int rc = ResolvePath(dirPart.back() == ':' ? dirPart + "." : dirPart, &hostDir);
    if (rc != kOk) return rc;
    if (hostDir == ".") hostDir.clear();
  }
  DIR* d = opendir(hostDir.empty() ? "." : hostDir.c_str());
  if (d == nullptr) {
    if (errno == ENOENT || errno == ENOTDIR) return kPathNotFound;
    return internal::ErrorFromErrno(errno);
  }
  if (namePart.empty()) {
    closedir(d);
    return kOk;  // nothing matches an empty name
  }

  Bitmap upperSpelled, mixedSpelled;
  while (const struct dirent* e = readdir(d)) {
    if (Invisible(e->d_name)) continue;
    const Letters l = LettersOf(e->d_name);
    if (l.upper && !l.lower) upperSpelled.Set(BitOf(e->d_name));
    if (l.upper && l.lower) mixedSpelled.Set(BitOf(e->d_name));
  }

  rewinddir(d);
  while (const struct dirent* e = readdir(d)) {
    if (Invisible(e->d_name)) continue;
    const std::string host = e->d_name;
    const std::string dosName = internal::UpperAscii(host);
    if (!IsDosName(dosName) || !MatchesPattern(namePart, dosName)) continue;
    const Letters l = LettersOf(e->d_name);
    if (l.lower) {
      // Another spelling may come first; only then is it worth a lookup.
      const uint32_t bit = BitOf(e->d_name);
      if (l.upper || upperSpelled.Test(bit) || mixedSpelled.Test(bit)) {
        std::string reached;
        if (internal::FindName(hostDir, dosName, &reached) != kOk || reached != host) continue;
      }
    }
    const int kind = KindOf(hostDir, e);
    if (kind == 0 || (kind == 2 && (attributeMask & kAttrDirectory) == 0)) continue;
    visit(dosName);
  }
  closedir(d);
  return kOk;
}

}  // namespace dos
