// Directory search with DOS patterns over the 8.3 names of a host directory.
#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/internal.h"

namespace dos {

using internal::JoinHost;
using internal::UpperAscii;

namespace {

// Characters DOS refuses in a name (besides control characters and blanks).
bool IsForbidden(unsigned char c) {
  if (c <= 0x20 || c == 0x7F) return true;
  static const char kForbidden[] = "\"*+,./:;<=>?[\\]|";
  for (const char* f = kForbidden; *f != '\0'; ++f) {
    if (c == static_cast<unsigned char>(*f)) return true;
  }
  return false;
}

// The 11 characters of a name as DOS keeps it in a directory entry: name
// and extension, each padded with blanks.  A '*' in a pattern fills the rest
// of its part with '?'; text beyond 8 or 3 characters is dropped.
std::string ElevenOf(const std::string& name) {
  std::string eleven(11, ' ');
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  auto fill = [&eleven](const std::string& part, size_t at, size_t width) {
    for (size_t i = 0; i < part.size() && i < width; ++i) {
      if (part[i] == '*') {
        for (size_t k = i; k < width; ++k) eleven[at + k] = '?';
        return;
      }
      eleven[at + i] = UpperAscii(part[i]);
    }
  };
  fill(base, 0, 8);
  fill(ext, 8, 3);
  return eleven;
}

uint16_t DosTime(const struct tm& t) {
  return static_cast<uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
}

uint16_t DosDate(const struct tm& t) {
  int year = t.tm_year + 1900;
  if (year < 1980) return (1 << 5) | 1;  // DOS dates begin on 1 January 1980
  if (year > 2107) year = 2107;
  return static_cast<uint16_t>(((year - 1980) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
}

// Fills the public fields of `find` from entry `find->next` and advances.
// Entries that vanished since the search began are passed over.
int Deliver(FindData* find) {
  while (find->next < find->pending.size()) {
    size_t i = find->next++;
    struct stat st;
    if (stat(JoinHost(find->hostDirectory, find->pendingHostNames[i]).c_str(), &st) != 0) {
      continue;
    }
    find->name = find->pending[i];
    find->hostName = find->pendingHostNames[i];
    find->attributes = find->pendingAttributes[i];
    find->size = st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
    struct tm t;
    time_t mtime = st.st_mtime;
    localtime_r(&mtime, &t);
    find->time = DosTime(t);
    find->date = DosDate(t);
    return kOk;
  }
  return kNoMoreFiles;
}

}  // namespace

bool DosNameLess(const std::string& a, const std::string& b) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      // A mailer numbers its files 1, 2, ... 10 without leading zeros: the
      // run with fewer significant digits is the smaller number.
      size_t iz = i, jz = j;
      while (iz < a.size() && a[iz] == '0') ++iz;
      while (jz < b.size() && b[jz] == '0') ++jz;
      size_t ie = iz, je = jz;
      while (ie < a.size() && digit(a[ie])) ++ie;
      while (je < b.size() && digit(b[je])) ++je;
      if (ie - iz != je - jz) return ie - iz < je - jz;
      int c = a.compare(iz, ie - iz, b, jz, je - jz);
      if (c != 0) return c < 0;
      i = ie;
      j = je;
      continue;
    }
    unsigned char ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
    if (ca != cb) return ca < cb;
    ++i;
    ++j;
  }
  if ((i < a.size()) != (j < b.size())) return j < b.size();
  // Equal up to leading zeros ("09" and "9"): bytes decide, so the order is total.
  return a < b;
}

bool IsDosName(const std::string& name) {
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  if (base.empty() || base.size() > 8) return false;
  if (dot != std::string::npos) {
    std::string ext = name.substr(dot + 1);
    if (ext.empty() || ext.size() > 3) return false;
    for (char c : ext) {
      if (IsForbidden(static_cast<unsigned char>(c))) return false;
    }
  }
  for (char c : base) {
    if (IsForbidden(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool MatchesPattern(const std::string& pattern, const std::string& name) {
  std::string p = ElevenOf(pattern);
  std::string n = ElevenOf(name);
  for (size_t i = 0; i < 11; ++i) {
    if (p[i] != '?' && p[i] != n[i]) return false;
  }
  return true;
}

int FindFirst(const std::string& pattern, uint8_t attributeMask, FindData* find) {
  size_t cut = pattern.find_last_of("\\/:");
  std::string dirPart = cut == std::string::npos ? "" : pattern.substr(0, cut + 1);
  std::string namePart = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
  // "X:" alone is the current directory of X; "\" alone the root.
  std::string hostDir;
  if (dirPart.empty()) {
    hostDir = "";
  } else {
    int rc = ResolvePath(dirPart.back() == ':' ? dirPart + "." : dirPart, &hostDir);
    if (rc != kOk) return rc;
    if (hostDir == ".") hostDir = "";
  }

  *find = FindData();
  find->hostDirectory = hostDir;
  DIR* d = opendir(hostDir.empty() ? "." : hostDir.c_str());
  if (d == nullptr) {
    if (errno == ENOENT || errno == ENOTDIR) return kPathNotFound;
    return internal::ErrorFromErrno(errno);
  }
  struct Entry {
    std::string dosName;
    std::string hostName;
    uint8_t attributes;
  };
  std::vector<Entry> entries;
  if (!namePart.empty()) {
    while (struct dirent* e = readdir(d)) {
      std::string hostName = e->d_name;
      if (hostName[0] == '.' || !IsDosName(hostName)) continue;
      std::string dosName = UpperAscii(hostName);
      if (!MatchesPattern(namePart, dosName)) continue;
      struct stat st;
      if (stat(JoinHost(hostDir, hostName).c_str(), &st) != 0) continue;
      uint8_t attributes = AttributesOf(st.st_mode);
      if ((attributes & kAttrDirectory) != 0 && (attributeMask & kAttrDirectory) == 0) continue;
      if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
      entries.push_back({dosName, hostName, attributes});
    }
  }
  closedir(d);

  // Sorted by DOS name (digit runs by value, so 9.MSG comes before 10.MSG),
  // then host name.  Host names that differ only in case
  // are one DOS name: the one that opening the name would reach is kept
  // (the upper-case spelling, else the first in byte order).
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.dosName != b.dosName) return DosNameLess(a.dosName, b.dosName);
    bool aExact = a.hostName == a.dosName, bExact = b.hostName == b.dosName;
    if (aExact != bExact) return aExact;
    return a.hostName < b.hostName;
  });
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0 && entries[i].dosName == entries[i - 1].dosName) continue;
    find->pending.push_back(entries[i].dosName);
    find->pendingHostNames.push_back(entries[i].hostName);
    find->pendingAttributes.push_back(entries[i].attributes);
  }
  return Deliver(find);
}

int FindNext(FindData* find) { return Deliver(find); }

}  // namespace dos
