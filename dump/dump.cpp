#include "dump/dump.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>

#include "bbsdata/bytes.h"
#include "bbsdata/config_record.h"
#include "bbsdata/newin.h"
#include "bbsdata/section_record.h"
#include "bbsdata/summary_record.h"
#include "bbsdata/user_record.h"
#include "dos/dos.h"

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

// The whole file, found case-blind as the programs find it.
bool Slurp(const std::string& path, Bytes* bytes) {
  std::string host;
  if (dos::ResolvePath(path, &host) != 0) return false;
  std::ifstream in(host, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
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

// A fixed character field that ends at its first zero byte.
std::string Fixed(const uint8_t* p, size_t width) {
  size_t n = 0;
  while (n < width && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

std::string Counted(const uint8_t* p, size_t capacity) { return Quote(bbs::GetCounted(p, capacity)); }

// The store header that begins record 0 of a store's data file.
std::string StoreHeaderLine(const uint8_t* p) {
  return Field("firstFree", Num(bbs::GetI32(p))) + Field("freeCount", Num(bbs::GetI32(p + 4))) +
         Field("allocated", Num(bbs::GetI32(p + 8))) +
         Field("recordLength", Num(bbs::GetI32(p + 12))) + Field("keys", Num(p[16])) +
         Field("openFlag", Num(p[20]));
}

void Line(const std::string& file, long long record, const std::string& text) {
  dos::WriteLine(file + " " + Num(record) + ":" + text);
}

std::string NewinLine(const uint8_t* r) {
  using namespace bbs;
  return Field("link", Num(GetI32(r + kNewinStoreLinkOffset))) +
         Field("made", Stamp(r + kNewinMadeOffset)) +
         Field("state", Num(r[kNewinFileStateOffset])) +
         Field("file", Counted(r + kNewinFileNameOffset, kNewinFileNameCapacity)) +
         Field("area", Counted(r + kNewinAreaNameOffset, kNewinAreaNameCapacity)) +
         Field("uploader", Counted(r + kNewinUploaderOffset, kNewinUploaderCapacity)) +
         Field("description", Counted(r + kNewinDescriptionOffset, kNewinDescriptionCapacity));
}

std::string Address(const uint8_t* p) {
  // zone, node, net, point on disk; shown as zone:net/node.point
  return Num(bbs::GetI16(p)) + ":" + Num(bbs::GetI16(p + 4)) + "/" + Num(bbs::GetI16(p + 2)) +
         "." + Num(bbs::GetI16(p + 6));
}

std::string SummaryLine(const uint8_t* r) {
  using bbs::GetI32;
  using bbs::GetU16;
  using bbs::GetU32;
  return Field("link", Num(GetI32(r))) + Field("number", Num(GetU16(r + 4))) +
         Field("area", Num(r[6])) + Field("from", Counted(r + 7, 35)) +
         Field("to", Counted(r + 43, 35)) + Field("written", Stamp(r + 79)) +
         Field("subject", Counted(r + 85, 71)) + Field("flags", Hex4(GetU16(r + 157))) +
         Field("visibility", Num(r[159])) + Field("orig", Address(r + 160)) +
         Field("dest", Address(r + 168)) + Field("cost", Num(GetU16(r + 176))) +
         Field("replyTo", Num(GetU16(r + 178))) + Field("nextReply", Num(GetU16(r + 180))) +
         Field("textOffset", Num(GetU32(r + 182))) + Field("textLength", Num(GetU16(r + 186)));
}

std::string UserLine(const uint8_t* r) {
  std::string text = Field("link", Num(bbs::GetI32(r + bbs::kUserStoreLink))) +
                     Field("name", Counted(r + bbs::kUserName, 35)) + " lastRead=";
  bool any = false;
  for (int k = 0; k < bbs::kLastReadCount; ++k) {
    uint16_t n = bbs::GetU16(r + bbs::kUserLastRead + 2 * k);
    if (n == 0) continue;
    text += (any ? "," : "") + Num(k) + ":" + Num(n);
    any = true;
  }
  if (!any) text += "-";
  return text;
}

std::string SectionLine(const uint8_t* r) {
  using namespace bbs;
  std::string kind(1, static_cast<char>(r[kSectionAreaKindOffset]));
  std::string drive(1, static_cast<char>(r[kSectionDriveOffset]));
  return Field("kind", Quote(kind)) + Field("name", Counted(r + kSectionAreaNameOffset, kSectionAreaNameCapacity)) +
         Field("number", Num(GetI16(r + kSectionAreaNumberOffset))) + Field("drive", Quote(drive)) +
         Field("newFiles", Num(GetI16(r + kSectionNewFileSettingOffset))) +
         Field("external", Num(GetI16(r + kSectionExternalMarkOffset))) +
         Field("setting3", Num(GetI16(r + kSectionAreaSetting3Offset))) +
         Field("title", Counted(r + kSectionAreaTitleOffset, kSectionAreaTitleCapacity));
}

std::string NodeLine(const uint8_t* r) {
  return Field("node", Num(bbs::GetI16(r))) + Field("net", Num(bbs::GetI16(r + 2))) +
         Field("zone", Num(r[4])) + Field("figure", Num(bbs::GetI16(r + 5))) +
         Field("name", Quote(Fixed(r + 7, 20))) + Field("remainder", Quote(Fixed(r + 27, 40)));
}

std::string NetLine(const uint8_t* r) {
  return Field("zone", Num(r[0])) + Field("net", Num(bbs::GetI16(r + 1))) +
         Field("name", Quote(Fixed(r + 3, 20))) + Field("remainder", Quote(Fixed(r + 23, 40))) +
         Field("first", Num(bbs::GetI16(r + 63))) + Field("count", Num(bbs::GetI16(r + 65)));
}

// Fixed-length records, the first `headerRecords` of them a store header.
int DumpRecords(const std::string& name, const Bytes& bytes, size_t length, bool storeHeader,
                std::string (*line)(const uint8_t*), const std::vector<uint8_t>* texts) {
  size_t count = bytes.size() / length;
  for (size_t n = 0; n < count; ++n) {
    const uint8_t* r = bytes.data() + n * length;
    if (n == 0 && storeHeader) {
      Line(name, 0, " header" + StoreHeaderLine(r));
      continue;
    }
    Line(name, static_cast<long long>(n), line(r));
    if (texts != nullptr) {
      uint32_t offset = bbs::GetU32(r + 182);
      uint16_t size = bbs::GetU16(r + 186);
      std::string text;
      if (offset <= texts->size() && size <= texts->size() - offset) {
        text.assign(texts->begin() + offset, texts->begin() + offset + size);
        // One line per text line, so that grep shows which message it is.
        size_t start = 0;
        while (start <= text.size()) {
          size_t end = text.find('\r', start);
          if (end == std::string::npos) end = text.size();
          std::string piece = text.substr(start, end - start);
          if (!piece.empty() && piece[0] == '\n') piece.erase(0, 1);
          if (end < text.size() || !piece.empty()) Line(name, static_cast<long long>(n), " | " + piece);
          start = end + 1;
        }
      } else {
        Line(name, static_cast<long long>(n), " text outside message.bb#");
      }
    }
  }
  if (bytes.size() % length != 0) {
    dos::WriteLine(name + ": " + Num(static_cast<long long>(bytes.size() % length)) +
                   " bytes after the last whole record");
  }
  return 0;
}

int DumpConfig(const std::string& name, const Bytes& bytes) {
  if (bytes.size() < bbs::kConfigRecordSize) {
    dos::WriteLine(name + ": shorter than a configuration record (" +
                   Num(static_cast<long long>(bytes.size())) + " bytes)");
    return 1;
  }
  const uint8_t* r = bytes.data();
  std::string settings;
  for (int i = 0; i < bbs::kConfigSettingCount; ++i) {
    settings += (i ? "," : "") + Num(bbs::GetI16(r + 2 * i));
  }
  Line(name, 0, Field("address", Num(bbs::GetI16(r + bbs::kCfgZone)) + ":" +
                                     Num(bbs::GetI16(r + bbs::kCfgNet)) + "/" +
                                     Num(bbs::GetI16(r + bbs::kCfgNode)) + "." +
                                     Num(bbs::GetI16(r + bbs::kCfgPoint))) +
                    Field("sysop", Counted(r + 178, 35)) + Field("mail", Counted(r + 214, 80)) +
                    Field("menus", Counted(r + 97, 80)) + Field("settings", settings));
  return 0;
}

// One key of a store's index, walked in key order.
struct KeyWalk {
  const Bytes* index;
  size_t rowSize;
  size_t slotOffset;
  size_t keyLength;
  std::string name;
  int key;
  long long shown = 0;
  std::set<int32_t> seen;  // a damaged file must not send us round in circles
};

void WalkPage(KeyWalk& w, int32_t page, int depth) {
  if (page <= 0 || depth > 40 || !w.seen.insert(page).second) return;
  size_t at = static_cast<size_t>(page) * w.rowSize + w.slotOffset;
  size_t itemSize = w.keyLength + 9;
  if (at + 6 > w.index->size()) return;
  const uint8_t* p = w.index->data() + at;
  int count = bbs::GetI16(p);
  if (count < 0 || count > 62 || at + 6 + static_cast<size_t>(count) * itemSize > w.index->size()) {
    dos::WriteLine(w.name + " key " + Num(w.key) + ": page " + Num(page) + " is damaged");
    return;
  }
  WalkPage(w, bbs::GetI32(p + 2), depth + 1);
  for (int i = 0; i < count; ++i) {
    const uint8_t* item = p + 6 + static_cast<size_t>(i) * itemSize;
    ++w.shown;
    dos::WriteLine(w.name + " key " + Num(w.key) + ": " + Quote(bbs::GetCounted(item + 8, w.keyLength)) +
                   " record=" + Num(bbs::GetI32(item)));
    WalkPage(w, bbs::GetI32(item + 4), depth + 1);
  }
}

int DumpIndex(const std::string& path, const std::string& name, const Bytes& index) {
  // The number of keys is kept in the data file's header.
  std::string dataPath = path.substr(0, path.size() - 2) + "DAT";
  Bytes data;
  if (!Slurp(dataPath, &data) || data.size() < 26) {
    dos::WriteLine(name + ": the store's data file " + LastComponent(dataPath) + " cannot be read");
    return 1;
  }
  int keys = data[16];
  if (keys < 1 || keys > 4) {
    dos::WriteLine(name + ": the data file declares " + Num(keys) + " keys");
    return 1;
  }
  std::vector<size_t> pageSize;
  size_t rowSize = 0;
  for (int k = 0; k < keys; ++k) {
    if (rowSize + 26 > index.size()) {
      dos::WriteLine(name + ": too short for its key headers");
      return 1;
    }
    int32_t unit = bbs::GetI32(index.data() + rowSize + 12);
    if (unit < 6 + 62 * 10 || (unit - 6) % 62 != 0 || (unit - 6) / 62 - 9 > 37) {
      dos::WriteLine(name + " key " + Num(k + 1) + ": page size " + Num(unit) + " fits no key");
      return 1;
    }
    pageSize.push_back(static_cast<size_t>(unit));
    rowSize += static_cast<size_t>(unit);
  }
  size_t slot = 0;
  for (int k = 0; k < keys; ++k) {
    const uint8_t* h = index.data() + slot;
    dos::WriteLine(name + " key " + Num(k + 1) + ": header keyLength=" +
                   Num(static_cast<long long>((pageSize[k] - 6) / 62 - 9)) +
                   Field("entries", Num(bbs::GetI32(h + 22))) + Field("root", Num(bbs::GetI32(h + 16))) +
                   Field("pages", Num(bbs::GetI32(h + 8))) + Field("freePages", Num(bbs::GetI32(h + 4))) +
                   Field("duplicates", Num(h[20] != 0)));
    KeyWalk w{&index, rowSize, slot, (pageSize[k] - 6) / 62 - 9, name, k + 1, 0, {}};
    WalkPage(w, bbs::GetI32(h + 16), 0);
    slot += pageSize[k];
  }
  return 0;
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
    dos::WriteLine(name + ": no known layout for this file name");
    return 1;
  }
  Bytes bytes;
  if (!Slurp(path, &bytes)) {
    dos::WriteLine(name + ": cannot be read");
    return 1;
  }
  switch (layout) {
    case Layout::kNewin:
      return DumpRecords(name, bytes, bbs::kNewinRecordSize, true, NewinLine, nullptr);
    case Layout::kSummary: {
      Bytes texts;
      bool haveTexts = options.withTexts && Slurp(DirectoryOf(path) + "message.bb#", &texts);
      if (options.withTexts && !haveTexts) dos::WriteLine(name + ": message.bb# cannot be read");
      return DumpRecords(name, bytes, bbs::kSummaryRecordSize, true, SummaryLine,
                         haveTexts ? &texts : nullptr);
    }
    case Layout::kUser:
      return DumpRecords(name, bytes, bbs::kUserRecordSize, true, UserLine, nullptr);
    case Layout::kSection:
      return DumpRecords(name, bytes, bbs::kSectionRecordSize, false, SectionLine, nullptr);
    case Layout::kNodelist:
      return DumpRecords(name, bytes, 67, false, NodeLine, nullptr);
    case Layout::kNetlist:
      return DumpRecords(name, bytes, 67, false, NetLine, nullptr);
    case Layout::kConfig:
      return DumpConfig(name, bytes);
    case Layout::kCallers:
      Line(name, 0, Field("callers", Quote(std::string(bytes.begin(), bytes.end()))));
      return 0;
    case Layout::kIndex:
      return DumpIndex(path, name, bytes);
    case Layout::kUnknown:
      break;
  }
  return 1;
}

}  // namespace dump
