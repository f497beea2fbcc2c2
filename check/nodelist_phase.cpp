// NODELIST.VLM and NETLIST.VLM, when the installation has them: whole
// records, the signature record, and one NETLIST.VLM record for every group
// of NODELIST.VLM (a record with node 0 and the records after it up to the
// next one), in order, covering every record.  Both files are read front to
// back side by side.
#include <cstdint>
#include <cstring>
#include <string>

#include "check/host_file.h"
#include "check/report.h"
#include "check/vlmcheck.h"
#include "nodelist/passes.h"
#include "nodelist/records.h"

namespace check {

namespace {

std::string Num(int64_t v) { return std::to_string(v); }

// Only these 8 bytes are compared with the fixed text; the rest of the name field is checked at
// 123 only for holding no zero byte.
constexpr int kSignatureLength = 8;  // "VLMNCOMP" begins the signature text

}  // namespace

void CheckNodelist() {
  Located nodes = Locate("NODELIST.VLM");
  Located nets = Locate("NETLIST.VLM");
  // Neither file present is a passed check, not a problem: an installation need not have compiled
  // a nodelist.
  if (!nodes.exists && !nets.exists) {
    Checked("NODELIST.VLM", "not there (no nodelist compiled): nothing to check");
    return;
  }
  // The repair names an extra step when NODELIST.BBS, the compiler's input, is absent.
  const std::string repair = Locate("NODELIST.BBS").exists
                                 ? std::string(kRunVlmncomp)
                                 : "put the nodelist in NODELIST.BBS and " +
                                       std::string(kRunVlmncomp);
  // Exactly one of the two is present: `missing` is the absent one, reported against the name of
  // the one that exists.
  if (!nodes.exists || !nets.exists) {
    const Located& missing = nodes.exists ? nets : nodes;
    Problem(missing.shown, "is missing while " + (nodes.exists ? nodes : nets).shown +
                               " is there: the two are made together");
    Repair(missing.shown, repair);
    return;
  }
  HostFile nodeFile;
  HostFile netFile;
  int error = OpenHostFile(nodes.host, &nodeFile);
  if (error != 0) {
    Unreadable(nodes.shown, "cannot be read: " + ErrorText(error));
    return;
  }
  error = OpenHostFile(nets.host, &netFile);
  if (error != 0) {
    Unreadable(nets.shown, "cannot be read: " + ErrorText(error));
    // The node file is already open, so it is closed before giving up on the pair.
    CloseHostFile(&nodeFile);
    return;
  }
  const int64_t size = nodelist::kRecordSize;
  for (const auto* f : {&nodes, &nets}) {
    const HostFile& h = f == &nodes ? nodeFile : netFile;
    // A partial last record is reported, but the walk below still runs over the whole records. For
    // example, were a record 40 bytes long, a 130-byte file would end in 10 stray bytes.
    if (h.size % size != 0) {
      Problem(f->shown, "ends in " + Num(h.size % size) + " bytes that make no whole record of " +
                            Num(size));
      Repair(f->shown, repair);
    }
  }

  RecordStream nodeStream;
  RecordStream netStream;
  StartRecordStream(nodeFile, nodelist::kRecordSize, 0, &nodeStream);
  StartRecordStream(netFile, nodelist::kRecordSize, 0, &netStream);
  // `n` is the number of the current NODELIST.VLM record; `netNumber` is one past the last
  // NETLIST.VLM record read, for counting extras at the end; `mismatches` limits how many lines
  // are printed.
  int64_t n = 0;
  int64_t netNumber = 0;
  int mismatches = 0;
  // The groups as VLMNCOMP counts them, with its own second-pass steps, so
  // that a group it leaves out or cuts short is expected the same way.
  nodelist::SecondPassState state;
  nodelist::NetListTally tally;
  nodelist::NetGroup finished;

  // Holds a listed group against the next NETLIST.VLM record.
  auto compare = [&](const nodelist::NetGroup& group) {
    int64_t at = 0;
    const uint8_t* bytes = NextRecord(netStream, &at);
    if (bytes == nullptr) {
      if (mismatches++ == 0) {
        Problem(nets.shown, "has no record for the group of NODELIST.VLM that starts at record " +
                                Num(group.first));
        Repair(nets.shown, repair);
      }
      return;
    }
    netNumber = at + 1;
    nodelist::NetRecord net;
    std::memcpy(net.bytes.data(), bytes, nodelist::kRecordSize);
    // Byte-for-byte equal means the group matches; otherwise the message tells whether the
    // first/count fields differ or only the rest.
    if (net.bytes == group.record.bytes) return;
    std::string what;
    if (nodelist::GetFirst(net) != nodelist::GetFirst(group.record) ||
        nodelist::GetCount(net) != nodelist::GetCount(group.record)) {
      what = "first " + Num(nodelist::GetFirst(net)) + ", count " + Num(nodelist::GetCount(net)) +
             " where the group starts at record " + Num(group.first) + " and holds " +
             Num(group.count);
    } else {
      what = "zone, net, name or remainder differ from record " + Num(group.first) +
             " of NODELIST.VLM";
    }
    // Only the first 20 mismatches (and a missing record counted earlier) are listed; the rest are
    // counted and dropped.
    if (mismatches++ < 20) {
      Problem(nets.shown, "record " + Num(at) + ": " + what);
      Repair(nets.shown, repair);
    }
  };

  int64_t records = 0;
  while (const uint8_t* bytes = NextRecord(nodeStream, &n)) {
    ++records;
    nodelist::NodeRecord record;
    std::memcpy(record.bytes.data(), bytes, nodelist::kRecordSize);
    // Only record 0 must be the signature: every numeric field 0, the name starting with the fixed
    // text, no zero byte in the name, and the remainder all zero.
    if (n == 0) {
      bool signature = nodelist::GetNode(record) == 0 && nodelist::GetNet(record) == 0 &&
                       nodelist::GetZone(record) == 0 && nodelist::GetFigure(record) == 0 &&
                       std::memcmp(&record.bytes[nodelist::kNodeNameOffset], "VLMNCOMP",
                                   kSignatureLength) == 0;
      for (size_t i = 0; i < nodelist::kNameWidth && signature; ++i) {
        if (record.bytes[nodelist::kNodeNameOffset + i] == 0) signature = false;
      }
      for (size_t i = 0; i < nodelist::kRemainderWidth && signature; ++i) {
        if (record.bytes[nodelist::kNodeRemainderOffset + i] != 0) signature = false;
      }
      if (!signature) {
        Problem(nodes.shown, "record 0 is not the signature record VLMNCOMP writes");
        Repair(nodes.shown, repair);
      }
    }
    // AddToNetList fills `finished` when a group closes. The group is compared only when
    // FinishGroup also returns true, so a group the tally does not list takes no NETLIST.VLM
    // record.
    if (nodelist::AddToNetList(record, n, &state, &finished) &&
        nodelist::FinishGroup(&finished, &tally)) {
      compare(finished);
    }
  }
  // The last group is still open in state.work when the stream ends, so it is finished and
  // compared here.
  if (nodelist::FinishGroup(&state.work, &tally)) compare(state.work);
  if (tally.leftOut > 0 || tally.cutShort > 0) {
    Note(nets.shown, Num(tally.leftOut) + " groups of NODELIST.VLM are left out and " +
                         Num(tally.cutShort) + " counted short: their first record or size is "
                         "past 32767, which NETLIST.VLM cannot hold (VLMNCOMP says so as well)");
  }
  if (records == 0) {
    Problem(nodes.shown, "holds no records, not even the signature record");
    Repair(nodes.shown, repair);
  }
  const int64_t groups = tally.listed;
  int64_t at = 0;
  // Any record left after the last group is extra. For example, a 10-record NETLIST.VLM whose last
  // compared record was 6 has netNumber 7, so records 7 to 9 make 3 extra.
  if (NextRecord(netStream, &at) != nullptr) {
    int64_t extra = netFile.size / size - netNumber;
    Problem(nets.shown, "holds " + Num(extra) + " more record" + (extra == 1 ? "" : "s") +
                            " than NODELIST.VLM has groups (" + Num(groups) + ")");
    Repair(nets.shown, repair);
  }
  // Read errors are reported after the walk, so the records read before the error still get their
  // checks.
  for (auto* h : {&nodeFile, &netFile}) {
    if (h->readError != 0) {
      Unreadable(h == &nodeFile ? nodes.shown : nets.shown,
                 "cannot be read to its end: " + ErrorText(h->readError));
    }
  }
  CloseHostFile(&nodeFile);
  CloseHostFile(&netFile);
  Checked(nodes.shown + " and " + nets.shown,
          Num(records) + " node records in " + Num(groups) +
              " groups: whole records, the signature record, one NETLIST.VLM record per "
              "group with its first record and count");
}

}  // namespace check
