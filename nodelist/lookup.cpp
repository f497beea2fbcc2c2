#include "nodelist/lookup.h"

#include "dos/dos.h"

namespace nodelist {
namespace {

constexpr char kNodelistFile[] = "NODELIST.VLM";
constexpr char kNetlistFile[] = "NETLIST.VLM";
constexpr char kCompileAgain[] = "; compile the nodelist again with VLMNCOMP.";

void Problem(const std::string& line) { dos::WriteFailureLine("VLMNODE: " + line); }

std::string DosErrorText(int error) {
  switch (error) {
    case 5:
      return "access denied";
    case 15:
      return "drive not mapped";
    default:
      return "DOS error " + std::to_string(error);
  }
}

bool OpenOne(const char* name, int* handle, int64_t* records) {
  int error = dos::Open(name, 0, handle);
  if (error == 2 || error == 3) {
    Problem(std::string(name) + " not found; compile the nodelist with VLMNCOMP first.");
    return false;
  }
  if (error != dos::kOk) {
    Problem(std::string(name) + " cannot be opened (" + DosErrorText(error) + ").");
    return false;
  }
  int64_t size = 0;
  error = dos::FileSize(*handle, &size);
  if (error != dos::kOk) {
    Problem(std::string(name) + " cannot be read (" + DosErrorText(error) + ").");
    return false;
  }
  if (size % static_cast<int64_t>(kRecordSize) != 0) {
    Problem(std::string(name) + " is damaged: " + std::to_string(size) +
            " bytes is not a whole number of " + std::to_string(kRecordSize) + "-byte records" +
            kCompileAgain);
    return false;
  }
  *records = size / static_cast<int64_t>(kRecordSize);
  return true;
}

// Reads record n of a file of 67-byte records.  n lies within the file.
// *position is the record the file stands at (-1 when not known): a lookup
// mostly reads on from where it stands, and needs no seek for that.
bool ReadRecord(int handle, const char* name, int64_t n, uint8_t* bytes, int64_t* position) {
  int64_t at = 0;
  size_t got = 0;
  int error = dos::kOk;
  if (*position != n) error = dos::Seek(handle, n * static_cast<int64_t>(kRecordSize), 0, &at);
  *position = -1;
  if (error == dos::kOk) error = dos::Read(handle, bytes, kRecordSize, &got);
  if (error == dos::kOk && got == kRecordSize) *position = n + 1;
  if (error != dos::kOk || got != kRecordSize) {
    Problem(std::string(name) + " cannot be read at record " + std::to_string(n) + " (" +
            (error != dos::kOk ? DosErrorText(error) : std::string("it ends early")) + ").");
    return false;
  }
  return true;
}

std::string NetText(long long zone, long long net) {
  return std::to_string(zone) + ":" + std::to_string(net);
}

std::string AddressText(long long zone, long long net, long long node) {
  return NetText(zone, net) + "/" + std::to_string(node);
}

// Where a NetRecord's group lies in NODELIST.VLM.
struct Group {
  int64_t first = 0;
  int64_t count = 0;
};

// The next group of zone:net: the first NetRecord from index *next on that
// has them.  Sets *found to false when there is none, else moves *next past
// it.
LookupResult NextGroup(CompiledFiles& files, long long zone, long long net, int64_t* next,
                       Group* group, bool* found) {
  *found = false;
  // The fields are a byte and a signed 16-bit number: an address beyond
  // them is in no record.
  if (zone > 255 || net > 32767) return LookupResult::kNotFound;
  NetRecord record;
  for (int64_t i = *next; i < files.netRecords; ++i) {
    if (!ReadRecord(files.nets, kNetlistFile, i, record.bytes.data(), &files.netsAt)) return LookupResult::kDamaged;
    if (GetZone(record) != zone || GetNet(record) != net) continue;
    group->first = GetFirst(record);
    group->count = GetCount(record);
    if (group->first < 0 || group->count < 1 || group->first + group->count > files.nodeRecords) {
      Problem(std::string(kNetlistFile) + " does not fit " + kNodelistFile + ": its record " +
              std::to_string(i) + " points at records " + std::to_string(group->first) +
              " to " + std::to_string(group->first + group->count - 1) + " of " +
              std::to_string(files.nodeRecords) + kCompileAgain);
      return LookupResult::kDamaged;
    }
    *next = i + 1;
    *found = true;
    return LookupResult::kFound;
  }
  return LookupResult::kNotFound;
}

// Record n of the group of zone:net, checked to belong to it: the group's
// first record has node 0 (the net line, or a comment line that split the
// net), every other record is a node of the same zone and net.
LookupResult ReadGroupRecord(CompiledFiles& files, long long zone, long long net,
                             const Group& group, int64_t n, NodeRecord* record) {
  if (!ReadRecord(files.nodes, kNodelistFile, n, record->bytes.data(), &files.nodesAt)) {
    return LookupResult::kDamaged;
  }
  bool head = n == group.first;
  if ((GetNode(*record) == 0) != head || GetZone(*record) != zone || GetNet(*record) != net) {
    Problem(std::string(kNetlistFile) + " does not match " + kNodelistFile + ": record " +
            std::to_string(n) + " is not " + (head ? "the net line" : "a node") + " of " +
            NetText(zone, net) + kCompileAgain);
    return LookupResult::kDamaged;
  }
  return LookupResult::kFound;
}

// A comment line between the lines of a net is a record of node 0, so it
// starts a group of its own with the same zone and net: the net's nodes
// after it are in that later group.  So every group of the zone and net is
// searched in turn; node 0 is the first group's own line.
LookupResult FindNode(CompiledFiles& files, const Address& a) {
  const std::string notFound = AddressText(a.zone, a.net, a.node) + "\tnot found";
  if (a.node > 32767) {
    dos::WriteLine(notFound);
    return LookupResult::kNotFound;
  }
  int64_t next = 0;
  for (;;) {
    Group group;
    bool found = false;
    LookupResult result = NextGroup(files, a.zone, a.net, &next, &group, &found);
    if (result == LookupResult::kDamaged) return result;
    if (!found) break;
    NodeRecord record;
    for (int64_t n = group.first; n < group.first + group.count; ++n) {
      result = ReadGroupRecord(files, a.zone, a.net, group, n, &record);
      if (result == LookupResult::kDamaged) return result;
      if (GetNode(record) == a.node) {
        dos::WriteLine(RecordLine(a.zone, a.net, a.node, record));
        return LookupResult::kFound;
      }
    }
  }
  dos::WriteLine(notFound);
  return LookupResult::kNotFound;
}

// Every record of every group of the net, in file order.
LookupResult ListNet(CompiledFiles& files, const Address& a) {
  int64_t next = 0;
  bool any = false;
  for (;;) {
    Group group;
    bool found = false;
    LookupResult result = NextGroup(files, a.zone, a.net, &next, &group, &found);
    if (result == LookupResult::kDamaged) return result;
    if (!found) break;
    any = true;
    NodeRecord record;
    for (int64_t n = group.first; n < group.first + group.count; ++n) {
      result = ReadGroupRecord(files, a.zone, a.net, group, n, &record);
      if (result == LookupResult::kDamaged) return result;
      dos::WriteLine(RecordLine(a.zone, a.net, GetNode(record), record));
    }
  }
  if (!any) {
    dos::WriteLine(NetText(a.zone, a.net) + "\tnot found");
    return LookupResult::kNotFound;
  }
  return LookupResult::kFound;
}

}  // namespace

bool OpenCompiledFiles(CompiledFiles* files) {
  if (!OpenOne(kNodelistFile, &files->nodes, &files->nodeRecords)) return false;
  if (!OpenOne(kNetlistFile, &files->nets, &files->netRecords)) return false;
  NodeRecord signature;
  if (files->nodeRecords > 0 &&
      !ReadRecord(files->nodes, kNodelistFile, 0, signature.bytes.data(), &files->nodesAt)) {
    return false;
  }
  if (files->nodeRecords == 0 || GetName(signature).rfind("VLMNCOMP", 0) != 0) {
    Problem(std::string(kNodelistFile) + " is not a compiled nodelist: its record 0 lacks the " +
            "VLMNCOMP signature" + kCompileAgain);
    return false;
  }
  if (files->netRecords == 0) {
    Problem(std::string(kNetlistFile) + " is empty" + kCompileAgain);
    return false;
  }
  return true;
}

void CloseCompiledFiles(CompiledFiles* files) {
  if (files->nodes >= 0) dos::Close(files->nodes);
  if (files->nets >= 0) dos::Close(files->nets);
  files->nodes = -1;
  files->nets = -1;
}

LookupResult LookUp(CompiledFiles* files, const LookupRequest& request) {
  return request.wholeNet ? ListNet(*files, request.address) : FindNode(*files, request.address);
}

std::string RecordLine(long long zone, long long net, long long node, const NodeRecord& record) {
  return AddressText(zone, net, node) + "\t" + GetName(record) + "\t" + GetRemainder(record);
}

}  // namespace nodelist
