// Directory search with DOS patterns over the 8.3 names of a host directory.
#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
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

// A search holds at most this many names at a time (12 bytes each), the
// first ones in order after the last name delivered; a directory with more
// is read again for the next ones.  Memory stays small whatever the size
// of the directory, and a directory up to this size is read once.  While a
// window is read and put in order it takes some 28 bytes a name, about
// 230,000 bytes: well inside the 600,000 the programs are given, next to
// what else they hold.
size_t window = 8192;
constexpr size_t kNameBytes = 12;  // the longest 8.3 name

std::string_view NameAt(const std::vector<char>& names, size_t i) {
  const char* p = names.data() + i * kNameBytes;
  size_t length = 0;
  while (length < kNameBytes && p[length] != '\0') ++length;
  return std::string_view(p, length);
}

// Reads the directory for the next window: the first names in order after
// find->last that are DOS names matching the pattern.  kOk, or the DOS
// error of a directory that cannot be read.
int ReadWindow(FindData* find) {
  find->names.clear();
  find->next = 0;
  find->more = false;
  DIR* d = opendir(find->hostDirectory.empty() ? "." : find->hostDirectory.c_str());
  if (d == nullptr) {
    if (errno == ENOENT || errno == ENOTDIR) return kPathNotFound;
    return internal::ErrorFromErrno(errno);
  }
  // A heap with the greatest name on top while the window is full.
  std::vector<char>& names = find->names;
  size_t count = 0;
  auto less = [&names](size_t a, size_t b) { return DosNameLess(NameAt(names, a), NameAt(names, b)); };
  std::vector<uint32_t> heap;
  char name[kNameBytes];
  while (struct dirent* e = readdir(d)) {
    const char* host = e->d_name;
    size_t length = strlen(host);
    if (host[0] == '.' || length > kNameBytes) continue;
    std::string dosName = UpperAscii(std::string(host, length));
    if (!IsDosName(dosName) || !MatchesPattern(find->pattern, dosName)) continue;
    if (find->started && !DosNameLess(find->last, dosName)) continue;
    std::memset(name, 0, sizeof name);
    std::memcpy(name, dosName.data(), length);
    if (count == window) {
      find->more = true;
      std::string_view top = NameAt(names, heap.front());
      if (!DosNameLess(std::string_view(name, length), top)) continue;
      // The greatest held name gives way to this one, in its slot.
      uint32_t slot = heap.front();
      std::pop_heap(heap.begin(), heap.end(), [&](uint32_t a, uint32_t b) { return less(a, b); });
      std::memcpy(names.data() + slot * kNameBytes, name, kNameBytes);
      heap.back() = slot;
      std::push_heap(heap.begin(), heap.end(), [&](uint32_t a, uint32_t b) { return less(a, b); });
      continue;
    }
    names.insert(names.end(), name, name + kNameBytes);
    heap.push_back(static_cast<uint32_t>(count));
    ++count;
    if (count == window) {
      std::make_heap(heap.begin(), heap.end(), [&](uint32_t a, uint32_t b) { return less(a, b); });
    }
  }
  closedir(d);
  // In order, each DOS name once (two host spellings of one name are one).
  std::sort(heap.begin(), heap.end(), [&](uint32_t a, uint32_t b) { return less(a, b); });
  std::vector<char> ordered;
  ordered.reserve(heap.size() * kNameBytes);
  for (size_t i = 0; i < heap.size(); ++i) {
    if (i > 0 && NameAt(names, heap[i]) == NameAt(names, heap[i - 1])) continue;
    const char* p = names.data() + heap[i] * kNameBytes;
    ordered.insert(ordered.end(), p, p + kNameBytes);
  }
  names.swap(ordered);
  names.shrink_to_fit();
  return kOk;
}

// Fills the public fields of `find` from the next name and advances.
// Entries that vanished since the directory was read, directories unless
// asked for, and what is neither file nor directory are passed over.
int Deliver(FindData* find) {
  for (;;) {
    if (find->next * kNameBytes >= find->names.size()) {
      if (!find->more) return kNoMoreFiles;
      int rc = ReadWindow(find);
      if (rc != kOk) return rc;
      continue;
    }
    std::string dosName(NameAt(find->names, find->next++));
    find->last = dosName;
    find->started = true;
    // The host entry that opening the name reaches: the upper-case
    // spelling, else the first in byte order.
    std::string hostName;
    if (internal::FindName(find->hostDirectory, dosName, &hostName) != kOk) continue;
    struct stat st;
    if (stat(JoinHost(find->hostDirectory, hostName).c_str(), &st) != 0) continue;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
    uint8_t attributes = AttributesOf(st.st_mode);
    if ((attributes & kAttrDirectory) != 0 && (find->mask & kAttrDirectory) == 0) continue;
    find->name = dosName;
    find->hostName = hostName;
    find->attributes = attributes;
    find->size = st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
    struct tm t;
    time_t mtime = st.st_mtime;
    localtime_r(&mtime, &t);
    find->time = DosTime(t);
    find->date = DosDate(t);
    return kOk;
  }
}

}  // namespace

namespace internal {
void SetSearchWindow(size_t names) { window = names < 1 ? 1 : names; }
}  // namespace internal

bool DosNameLess(std::string_view a, std::string_view b) {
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
  find->pattern = namePart;
  find->mask = attributeMask;
  if (namePart.empty()) {
    // Nothing matches an empty name; a missing directory still shows.
    DIR* d = opendir(hostDir.empty() ? "." : hostDir.c_str());
    if (d == nullptr) {
      if (errno == ENOENT || errno == ENOTDIR) return kPathNotFound;
      return internal::ErrorFromErrno(errno);
    }
    closedir(d);
    return kNoMoreFiles;
  }
  int rc = ReadWindow(find);
  if (rc != kOk) return rc;
  return Deliver(find);
}

int FindNext(FindData* find) { return Deliver(find); }

}  // namespace dos
