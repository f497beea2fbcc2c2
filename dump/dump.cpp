#include "dump/dump.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <set>

#include "bbsdata/bytes.h"
#include "bbsdata/config_record.h"
#include "bbsdata/newin.h"
#include "bbsdata/section_record.h"
#include "bbsdata/summary_record.h"
#include "bbsdata/user_record.h"
#include "dos/dos.h"
#include "nodelist/records.h"
#include "store/layout.h"

namespace dump {

namespace {

using Bytes = std::vector<uint8_t>;

std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

std::string LastComponent(const std::string& path) {
  size_t cut = path.find_last_of("/\\:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string DirectoryOf(const std::string& path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// A file of the BBS, open for reading.  Files are read a block or a record
// at a time, never whole: a summary.dat of 65,535 messages, its message.bb#
// or a large nodelist would not fit in the memory the programs run in.
struct InFile {
  int fd = -1;
  int64_t size = 0;  // bytes when opened
};

// Opens the file found case-blind as the programs find it.  Only a regular
// file is read: a directory cannot be, and a FIFO or a device could keep the
// reader waiting for ever, so the file is opened without waiting and looked
// at before a byte is read.  *why says what stood in the way.
bool OpenIn(const std::string& path, InFile* file, std::string* why = nullptr) {
  auto refuse = [&](const std::string& reason) {
    if (why != nullptr) *why = reason;
    return false;
  };
  std::string host;
  if (dos::ResolvePath(path, &host) != 0) return refuse("cannot be read");
  int fd = open(host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) return refuse("cannot be read");
  if (fd < 0) return refuse(std::string("cannot be read: ") + std::strerror(errno));
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    bool directory = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    close(fd);
    return refuse(directory ? "is a directory, not a file" : "is not a regular file");
  }
  file->fd = fd;
  file->size = static_cast<int64_t>(st.st_size);
  return true;
}

void CloseIn(InFile* file) {
  if (file->fd >= 0) close(file->fd);
  file->fd = -1;
}

// Up to `count` bytes at `offset`: fewer only at the end of the file.  -1
// with *error set when the read fails.
ssize_t ReadIn(const InFile& file, int64_t offset, void* buffer, size_t count, int* error) {
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < count) {
    ssize_t n = pread(file.fd, out + done, count - done, static_cast<off_t>(offset) +
                                                             static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = errno;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// Exactly `count` bytes at `offset`; false when the file is shorter or the
// read fails.
bool ReadExactly(const InFile& file, int64_t offset, void* buffer, size_t count) {
  int error = 0;
  return ReadIn(file, offset, buffer, count, &error) == static_cast<ssize_t>(count);
}

std::string Format(const char* format, long long a) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, a);
  return buf;
}

std::string Num(long long v) { return Format("%lld", v); }
std::string Hex4(unsigned v) { return Format("0x%04llX", static_cast<long long>(v)); }

std::string Field(const std::string& name, const std::string& value) {
  return " " + name + "=" + value;
}

std::string Stamp(const uint8_t* p) {
  char buf[40];
  // second, minute, hour, day, month, year - 1900
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d_%02d:%02d:%02d", 1900 + p[5], p[4], p[3], p[2],
                p[1], p[0]);
  return buf;
}

// A record of one of the layouts, filled from the file's bytes.
// REQUIRES: p points at Record::bytes.size() readable bytes.
template <typename Record>
Record Load(const uint8_t* p) {
  Record r;
  std::copy(p, p + sizeof r.bytes, std::begin(r.bytes));
  return r;
}

// The store header that begins record 0 of a store's data file.
std::string StoreHeaderLine(const uint8_t* p) {
  return Field("firstFree", Num(bbs::GetI32(p + store::kHdrFirstFree))) +
         Field("freeCount", Num(bbs::GetI32(p + store::kHdrFreeCount))) +
         Field("allocated", Num(bbs::GetI32(p + store::kHdrAllocated))) +
         Field("recordLength", Num(bbs::GetI32(p + store::kHdrUnitSize))) +
         Field("keys", Num(p[store::kHdrKeyCount])) +
         Field("openFlag", Num(p[store::kHdrOpenFlag]));
}

// Control characters and the backslash as \xNN, as Quote shows them.
std::string EscapeControls(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F || c == '\\') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void Line(const std::string& file, long long record, const std::string& text) {
  dos::WriteLine(file + " " + Num(record) + ":" + text);
}

std::string NewinLine(const uint8_t* p) {
  auto r = Load<bbs::NewinRecord>(p);
  return Field("link", Num(r.storeLink())) + Field("made", Stamp(r.made().data())) +
         Field("state", Num(r.fileState())) + Field("file", Quote(r.fileName())) +
         Field("area", Quote(r.areaName())) + Field("uploader", Quote(r.uploader())) +
         Field("description", Quote(r.description()));
}

// zone:net/node.point, the written form of an address.
std::string Address(int zone, int net, int node, int point) {
  return Num(zone) + ":" + Num(net) + "/" + Num(node) + "." + Num(point);
}

std::string SummaryLine(const uint8_t* p) {
  auto r = Load<bbs::SummaryRecord>(p);
  return Field("link", Num(r.storeLink())) + Field("number", Num(r.number())) +
         Field("area", Num(r.area())) + Field("from", Quote(r.fromName())) +
         Field("to", Quote(r.toName())) + Field("written", Stamp(r.written())) +
         Field("subject", Quote(r.subject())) + Field("flags", Hex4(r.flags())) +
         Field("visibility", Num(r.visibility())) +
         Field("orig", Address(r.origZone(), r.origNet(), r.origNode(), r.origPoint())) +
         Field("dest", Address(r.destZone(), r.destNet(), r.destNode(), r.destPoint())) +
         Field("cost", Num(r.cost())) + Field("replyTo", Num(r.replyTo())) +
         Field("nextReply", Num(r.nextReply())) + Field("textOffset", Num(r.textOffset())) +
         Field("textLength", Num(r.textLength()));
}

std::string UserLine(const uint8_t* p) {
  auto r = Load<bbs::UserRecord>(p);
  std::string text = Field("link", Num(r.storeLink())) + Field("name", Quote(r.userName())) +
                     " lastRead=";
  bool any = false;
  for (int k = 0; k < bbs::kLastReadCount; ++k) {
    if (r.lastRead(k) == 0) continue;
    text += (any ? "," : "") + Num(k) + ":" + Num(r.lastRead(k));
    any = true;
  }
  if (!any) text += "-";
  return text;
}

std::string SectionLine(const uint8_t* p) {
  auto r = Load<bbs::SectionRecord>(p);
  return Field("kind", Quote(std::string(1, bbs::SectionAreaKind(r)))) +
         Field("name", Quote(bbs::SectionAreaName(r))) +
         Field("number", Num(bbs::SectionAreaNumber(r))) +
         Field("drive", Quote(std::string(1, bbs::SectionDrive(r)))) +
         Field("newFiles", Num(bbs::SectionNewFileSetting(r))) +
         Field("external", Num(bbs::SectionExternalMark(r))) +
         Field("setting3", Num(bbs::SectionAreaSetting3(r))) +
         Field("title", Quote(bbs::SectionAreaTitle(r)));
}

std::string NodeLine(const uint8_t* p) {
  auto r = Load<nodelist::NodeRecord>(p);
  return Field("node", Num(nodelist::GetNode(r))) + Field("net", Num(nodelist::GetNet(r))) +
         Field("zone", Num(nodelist::GetZone(r))) + Field("figure", Num(nodelist::GetFigure(r))) +
         Field("name", Quote(nodelist::GetName(r))) +
         Field("remainder", Quote(nodelist::GetRemainder(r)));
}

std::string NetLine(const uint8_t* p) {
  auto r = Load<nodelist::NetRecord>(p);
  return Field("zone", Num(nodelist::GetZone(r))) + Field("net", Num(nodelist::GetNet(r))) +
         Field("name", Quote(nodelist::GetFixedText(&r.bytes[nodelist::kNetNameOffset],
                                                    nodelist::kNameWidth))) +
         Field("remainder", Quote(nodelist::GetFixedText(&r.bytes[nodelist::kNetRemainderOffset],
                                                         nodelist::kRemainderWidth))) +
         Field("first", Num(nodelist::GetFirst(r))) + Field("count", Num(nodelist::GetCount(r)));
}

// The message text of a summary record, a line of the dump per text line.
void TextLines(const std::string& name, long long n, const uint8_t* r, const InFile& texts) {
  auto summary = Load<bbs::SummaryRecord>(r);
  uint32_t offset = summary.textOffset();
  uint16_t size = summary.textLength();
  std::string text(size, '\0');
  uint64_t textsSize = static_cast<uint64_t>(texts.size);
  if (offset > textsSize || size > textsSize - offset ||
      !ReadExactly(texts, offset, text.data(), size)) {
    Line(name, n, " text outside message.bb#");
    return;
  }
  // One line per text line (CR, CR LF or a bare LF ends one), so that grep
  // shows which message it is; any other control character is shown as an
  // escape and never breaks the record's line.
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string piece = text.substr(start, end - start);
    if (end < text.size() || !piece.empty()) Line(name, n, " | " + EscapeControls(piece));
    if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
}

// Fixed-length records, the first of them a store header when storeHeader
// says so, read a block of records at a time.
int DumpRecords(const std::string& name, const InFile& file, size_t length, bool storeHeader,
                std::string (*line)(const uint8_t*), const InFile* texts) {
  constexpr size_t kBlock = 32 * 1024;
  Bytes block((kBlock / length + 1) * length);
  int64_t at = 0;
  long long n = 0;
  for (;;) {
    int error = 0;
    ssize_t got = ReadIn(file, at, block.data(), block.size(), &error);
    if (got < 0) {
      dos::WriteFailureLine(name + ": cannot be read: " + std::strerror(error));
      return 1;
    }
    size_t whole = static_cast<size_t>(got) / length;
    for (size_t i = 0; i < whole; ++i, ++n) {
      const uint8_t* r = block.data() + i * length;
      if (n == 0 && storeHeader) {
        Line(name, 0, " header" + StoreHeaderLine(r));
        continue;
      }
      Line(name, n, line(r));
      if (texts != nullptr) TextLines(name, n, r, *texts);
    }
    at += got;
    // Only the end of the file leaves a block short.
    if (static_cast<size_t>(got) < block.size()) {
      size_t rest = static_cast<size_t>(got) % length;
      if (rest != 0) {
        dos::WriteLine(name + ": " + Num(static_cast<long long>(rest)) +
                       " bytes after the last whole record");
      }
      return 0;
    }
  }
}

int DumpConfig(const std::string& name, const InFile& file) {
  Bytes bytes(bbs::kConfigRecordSize);
  int error = 0;
  ssize_t got = ReadIn(file, 0, bytes.data(), bytes.size(), &error);
  if (got < 0) {
    dos::WriteFailureLine(name + ": cannot be read: " + std::strerror(error));
    return 1;
  }
  if (static_cast<size_t>(got) < bbs::kConfigRecordSize) {
    dos::WriteFailureLine(name + ": shorter than a configuration record (" +
                          Num(static_cast<long long>(got)) + " bytes)");
    return 1;
  }
  auto r = Load<bbs::ConfigRecord>(bytes.data());
  std::string settings;
  for (int i = 0; i < bbs::kConfigSettingCount; ++i) {
    settings += (i ? "," : "") + Num(r.setting(i));
  }
  Line(name, 0, Field("address", Address(r.zone(), r.net(), r.node(), r.point())) +
                    Field("sysop", Quote(r.sysopName())) + Field("mail", Quote(r.mailDirectory())) +
                    Field("menus", Quote(r.menuList())) + Field("settings", settings));
  return 0;
}

// One key of a store's index, walked in key order, a page read at a time.
struct KeyWalk {
  const InFile* index;
  size_t rowSize;
  size_t slotOffset;
  size_t keyLength;
  std::string name;
  int key;
  std::vector<bool> seen;  // by page: a damaged file must not send us round in circles
};

void WalkPage(KeyWalk& w, int32_t page, int depth) {
  if (page <= 0 || depth > 40) return;
  size_t at = static_cast<size_t>(page) * w.rowSize + w.slotOffset;
  size_t itemSize = static_cast<size_t>(store::ItemSize(static_cast<int>(w.keyLength)));
  size_t indexSize = static_cast<size_t>(w.index->size);
  // A page past the end was never seen before either: it is simply not there.
  if (at + store::kPageHeadSize > indexSize) return;
  size_t which = static_cast<size_t>(page);
  if (which >= w.seen.size() || w.seen[which]) return;
  w.seen[which] = true;
  uint8_t head[store::kPageHeadSize];
  Bytes items;
  int count = -1;
  if (ReadExactly(*w.index, static_cast<int64_t>(at), head, sizeof head)) {
    count = bbs::GetI16(head + store::kPageItemCount);
  }
  if (count < 0 || count > store::kMaxItems ||
      at + store::kPageHeadSize + static_cast<size_t>(count) * itemSize > indexSize) {
    dos::WriteLine(w.name + " key " + Num(w.key) + ": page " + Num(page) + " is damaged");
    return;
  }
  items.resize(static_cast<size_t>(count) * itemSize);
  if (!ReadExactly(*w.index, static_cast<int64_t>(at + store::kPageHeadSize), items.data(),
                   items.size())) {
    dos::WriteLine(w.name + " key " + Num(w.key) + ": page " + Num(page) + " is damaged");
    return;
  }
  WalkPage(w, bbs::GetI32(head + store::kPageLeftChild), depth + 1);
  for (int i = 0; i < count; ++i) {
    const uint8_t* item = items.data() + static_cast<size_t>(i) * itemSize;
    dos::WriteLine(w.name + " key " + Num(w.key) + ": " +
                   Quote(bbs::GetCounted(item + store::kItemText, w.keyLength)) +
                   " record=" + Num(bbs::GetI32(item + store::kItemRecord)));
    WalkPage(w, bbs::GetI32(item + store::kItemRightChild), depth + 1);
  }
}

int DumpIndex(const std::string& path, const std::string& name, const InFile& index) {
  // The number of keys is kept in the data file's header.
  std::string dataPath = path.substr(0, path.size() - 2) + "DAT";
  InFile data;
  uint8_t header[store::kHeaderSize];
  bool haveHeader = OpenIn(dataPath, &data) && data.size >= store::kHeaderSize &&
                    ReadExactly(data, 0, header, sizeof header);
  CloseIn(&data);
  if (!haveHeader) {
    dos::WriteFailureLine(name + ": the store's data file " + LastComponent(dataPath) +
                          " cannot be read");
    return 1;
  }
  int keys = header[store::kHdrKeyCount];
  if (keys < 1 || keys > 4) {
    dos::WriteFailureLine(name + ": the data file declares " + Num(keys) + " keys");
    return 1;
  }
  // The key headers begin the index's row 0, one in each key's slot.
  size_t indexSize = static_cast<size_t>(index.size);
  std::vector<size_t> pageSize;
  std::vector<Bytes> keyHeaders;
  size_t rowSize = 0;
  for (int k = 0; k < keys; ++k) {
    Bytes h(store::kHeaderSize);
    if (rowSize + store::kHeaderSize > indexSize ||
        !ReadExactly(index, static_cast<int64_t>(rowSize), h.data(), h.size())) {
      dos::WriteFailureLine(name + ": too short for its key headers");
      return 1;
    }
    int32_t unit = bbs::GetI32(h.data() + store::kHdrUnitSize);
    if (unit < store::PageSize(1) || unit > store::PageSize(37) ||
        (unit - store::kPageHeadSize) % store::kMaxItems != 0) {
      dos::WriteFailureLine(name + " key " + Num(k + 1) + ": page size " + Num(unit) +
                            " fits no key");
      return 1;
    }
    pageSize.push_back(static_cast<size_t>(unit));
    keyHeaders.push_back(h);
    rowSize += static_cast<size_t>(unit);
  }
  size_t slot = 0;
  for (int k = 0; k < keys; ++k) {
    const uint8_t* h = keyHeaders[k].data();
    size_t keyLength =
        (pageSize[k] - store::kPageHeadSize) / store::kMaxItems - store::kItemOverhead;
    dos::WriteLine(name + " key " + Num(k + 1) + ": header keyLength=" +
                   Num(static_cast<long long>(keyLength)) +
                   Field("entries", Num(bbs::GetI32(h + store::kHdrEntries))) +
                   Field("root", Num(bbs::GetI32(h + store::kHdrRoot))) +
                   Field("pages", Num(bbs::GetI32(h + store::kHdrAllocated))) +
                   Field("freePages", Num(bbs::GetI32(h + store::kHdrFreeCount))) +
                   Field("duplicates", Num(h[store::kHdrDuplicates] != 0)));
    // One bit for every page the file can hold.
    KeyWalk w{&index, rowSize, slot, keyLength, name, k + 1,
              std::vector<bool>(indexSize / rowSize + 1, false)};
    WalkPage(w, bbs::GetI32(h + store::kHdrRoot), 0);
    slot += pageSize[k];
  }
  return 0;
}

// LCALR#'s counter, quoted as it is read: it is a few digits, but nothing
// stops a damaged one from being large, and a byte is quoted alone.
int DumpCallers(const std::string& name, const InFile& file) {
  Bytes block(32 * 1024);
  int64_t at = 0;
  for (;;) {
    int error = 0;
    ssize_t got = ReadIn(file, at, block.data(), block.size(), &error);
    if (got < 0) {
      if (at != 0) dos::WriteLine("\"");
      dos::WriteFailureLine(name + ": cannot be read: " + std::strerror(error));
      return 1;
    }
    std::string quoted = Quote(std::string(block.begin(), block.begin() + got));
    // Quote's marks go round the whole text, not round each block.
    quoted = quoted.substr(1, quoted.size() - 2);
    if (at == 0) quoted = name + " 0:" + Field("callers", "\"" + quoted);
    at += got;
    if (static_cast<size_t>(got) < block.size()) {
      dos::WriteLine(quoted + "\"");
      return 0;
    }
    dos::Write(quoted);
  }
}

int DumpOpenFile(const std::string& path, const std::string& name, Layout layout,
                 const InFile& file, const DumpOptions& options) {
  switch (layout) {
    case Layout::kNewin:
      return DumpRecords(name, file, bbs::kNewinRecordSize, true, NewinLine, nullptr);
    case Layout::kSummary: {
      InFile texts;
      bool haveTexts = options.withTexts && OpenIn(DirectoryOf(path) + "message.bb#", &texts);
      if (options.withTexts && !haveTexts) {
        dos::WriteFailureLine(name + ": message.bb# cannot be read");
      }
      int status = DumpRecords(name, file, bbs::kSummaryRecordSize, true, SummaryLine,
                               haveTexts ? &texts : nullptr);
      CloseIn(&texts);
      return status;
    }
    case Layout::kUser:
      return DumpRecords(name, file, bbs::kUserRecordSize, true, UserLine, nullptr);
    case Layout::kSection:
      return DumpRecords(name, file, bbs::kSectionRecordSize, false, SectionLine, nullptr);
    case Layout::kNodelist:
      return DumpRecords(name, file, 67, false, NodeLine, nullptr);
    case Layout::kNetlist:
      return DumpRecords(name, file, 67, false, NetLine, nullptr);
    case Layout::kConfig:
      return DumpConfig(name, file);
    case Layout::kCallers:
      return DumpCallers(name, file);
    case Layout::kIndex:
      return DumpIndex(path, name, file);
    case Layout::kUnknown:
      break;
  }
  return 1;
}

}  // namespace

std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

Layout LayoutOf(const std::string& path) {
  std::string name = Upper(LastComponent(path));
  if (name == "NEWIN.DAT" || name == "NEWIN.BAK" || name == "OLD.BB#" || name == "NEWIN.$$$" ||
      name == "NEWIN.SAV") {
    return Layout::kNewin;
  }
  if (name == "SUMMARY.DAT" || name == "SUMMARY.SAV") return Layout::kSummary;
  if (name == "USER.DAT" || name == "USER.SAV") return Layout::kUser;
  if (name == "SECTION.BB#" || name == "SECTION.BAK") return Layout::kSection;
  if (name == "CONFIG.BB#") return Layout::kConfig;
  if (name == "NODELIST.VLM") return Layout::kNodelist;
  if (name == "NETLIST.VLM") return Layout::kNetlist;
  if (name == "LCALR#") return Layout::kCallers;
  if (name.size() > 3 && name.compare(name.size() - 3, 3, ".IX") == 0) return Layout::kIndex;
  return Layout::kUnknown;
}

int DumpFile(const std::string& path, const DumpOptions& options) {
  std::string name = LastComponent(path);
  Layout layout = LayoutOf(path);
  if (layout == Layout::kUnknown) {
    dos::WriteFailureLine(name + ": no known layout for this file name");
    return 1;
  }
  InFile file;
  std::string why;
  if (!OpenIn(path, &file, &why)) {
    dos::WriteFailureLine(name + ": " + why);
    return 1;
  }
  int status = DumpOpenFile(path, name, layout, file, options);
  CloseIn(&file);
  return status;
}

}  // namespace dump
