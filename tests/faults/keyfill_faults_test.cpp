// keyfill hit by a fault at every file operation, on a base after an
// import (records beyond the header's count, an index behind them).  With
// every record live, only the index is made anew: summary.dat keeps every
// record byte for byte whatever happens, its header is the old or the new
// one, summary.ix is the old index or the whole new one, and never the new
// index beside the old header.  With a deleted record the whole store is
// rebuilt: the messages are in summary.dat or in SUMMARY.SAV at every
// point.  Either way one later keyfill run leaves byte for byte what a run
// without faults leaves, and nothing else.
#include <strings.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/faults/sweep.h"
#include "tests/support/e2e.h"
#include "tests/support/echomail_fixture.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;

constexpr size_t kRecord = 188;
constexpr size_t kHeaderFields = 26;  // of record 0; the rest means nothing

// Every file of the BBS directory with its bytes.
using Snapshot = std::map<std::string, Bytes>;

Snapshot Take(const std::string& dir) {
  Snapshot s;
  for (const std::string& name : testsupport::ListDir(dir)) {
    s[name] = testsupport::ReadBytes(dir + "/" + name);
  }
  return s;
}

std::string Names(const Snapshot& s) {
  std::string names;
  for (const auto& [name, bytes] : s) names += name + " (" + std::to_string(bytes.size()) + ") ";
  return names;
}

Bytes Part(const Bytes& b, size_t from, size_t to) {
  return Bytes(b.begin() + static_cast<long>(std::min(from, b.size())),
               b.begin() + static_cast<long>(std::min(to, b.size())));
}

// 150 messages stored and indexed by keyfill, then 20 imported: appended
// to summary.dat, the header and summary.ix left behind.  Names and areas
// repeat, so that the trees hold equal texts and split.
Bytes Record(uint16_t number) {
  static const char* const names[] = {"SYSOP", "ANNA BELL", "JOHN PUBLIC", "ALL", "CY"};
  testsupport::SummaryFields f;
  f.number = number;
  f.area = static_cast<uint8_t>(1 + number % 3);
  f.fromName = names[number % 5];
  f.toName = names[(number * 3 + 1) % 5];
  f.subject = "Message " + std::to_string(number);
  f.textOffset = 1;
  f.textLength = 1;
  return testsupport::SummaryBytes(f);
}

const std::string& Template() {
  static testsupport::TempDir dir;
  static bool made = false;
  if (!made) {
    made = true;
    Bytes data = testsupport::SummaryHeaderBytes();
    for (uint16_t n = 1; n <= 150; ++n) {
      Bytes r = Record(n);
      data.insert(data.end(), r.begin(), r.end());
    }
    testsupport::WriteBytes(dir / "summary.dat", data);
    testsupport::WriteBytes(dir / "message.bb#", Bytes{0, 'x'});
    testsupport::RunResult r = testsupport::RunProgram("keyfill", {}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    data = testsupport::ReadBytes(dir / "summary.dat");
    for (uint16_t n = 151; n <= 170; ++n) {
      Bytes r = Record(n);
      data.insert(data.end(), r.begin(), r.end());
    }
    testsupport::WriteBytes(dir / "summary.dat", data);
  }
  return dir.path();
}

// The base of the template; with a deleted record (message 5) when asked.
void Build(const std::string& dir, bool deleted) {
  for (const auto& [name, bytes] : Take(Template())) {
    testsupport::WriteBytes(dir + "/" + name, bytes);
  }
  if (deleted) {
    Bytes data = testsupport::ReadBytes(dir + "/summary.dat");
    testsupport::PutLE(data, 5 * kRecord, 0xFFFFFFFF, 4);
    testsupport::WriteBytes(dir + "/summary.dat", data);
  }
}

// The snapshot with every name in lower case.
Snapshot Folded(const Snapshot& s) {
  Snapshot folded;
  for (const auto& [name, bytes] : s) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    folded[lower] = bytes;
  }
  return folded;
}

// The file of the snapshot that the DOS name reaches, any letter case.
const Bytes* Named(const Snapshot& s, const char* name) {
  for (const auto& [file, bytes] : s) {
    if (strcasecmp(file.c_str(), name) == 0) return &bytes;
  }
  return nullptr;
}

class KeyfillFaults : public ::testing::TestWithParam<const char*> {};

TEST_P(KeyfillFaults, MessagesKeptAndMadeWholeByTheNextRun) {
  for (bool deleted : {false, true}) {
    SCOPED_TRACE(deleted ? "a deleted record: the whole store rebuilt" : "every record live");
    Snapshot before;
    {
      testsupport::TempDir dir;
      Build(dir.path(), deleted);
      before = Take(dir.path());
    }
    const Bytes& dataBefore = before.at("summary.dat");
    const Bytes& indexBefore = before.at("summary.ix");
    Snapshot after;  // what the run without faults leaves

    faults::SweepJob job;
    job.modes = {GetParam()};
    job.program = "keyfill";
    job.build = [&](const std::string& dir) { Build(dir, deleted); };
    job.reference = [&](const faults::FaultRun& clean) {
      after = Take(clean.dir);
      std::vector<std::string> names, namesBefore;
      for (const auto& entry : after) names.push_back(entry.first);
      for (const auto& entry : before) namesBefore.push_back(entry.first);
      EXPECT_EQ(names, namesBefore) << "names kept, nothing left beside them";
      EXPECT_NE(after.at("summary.ix"), indexBefore);
    };
    job.check = [&](const faults::FaultRun& run) {
      const Snapshot now = Take(run.dir);
      if (run.result.exitCode == 0) {
        EXPECT_EQ(now, after) << Names(now);
        return;
      }
      if (!run.killed()) {
        EXPECT_NE(run.result.errors, "") << "a run that stopped must say so on standard error too";
      }
      EXPECT_EQ(now.at("message.bb#"), before.at("message.bb#"));
      if (!deleted) {
        // The records never move; the header's fields are the old or the
        // new ones (a write cut in two leaves the bytes after them, which
        // mean nothing, as they fall).
        EXPECT_EQ(Named(now, "SUMMARY.SAV"), nullptr);
        const Bytes& data = now.at("summary.dat");
        const Bytes& dataAfter = after.at("summary.dat");
        ASSERT_EQ(data.size(), dataBefore.size());
        EXPECT_EQ(Part(data, kRecord, data.size()), Part(dataBefore, kRecord, data.size()));
        const Bytes fields = Part(data, 0, kHeaderFields);
        EXPECT_TRUE(fields == Part(dataBefore, 0, kHeaderFields) ||
                    fields == Part(dataAfter, 0, kHeaderFields));
        const Bytes& index = now.at("summary.ix");
        EXPECT_TRUE(index == indexBefore || index == after.at("summary.ix"))
            << "summary.ix neither the old nor the new index";
        if (index == after.at("summary.ix")) {
          EXPECT_EQ(fields, Part(dataAfter, 0, kHeaderFields))
              << "the new index beside the old header";
        }
        for (const auto& [name, bytes] : now) {
          EXPECT_TRUE(before.count(name) != 0 || strcasecmp(name.c_str(), "SUMMARY.IX$") == 0)
              << "left behind: " << name;
        }
      } else {
        // Whole somewhere: in summary.dat as it was or as rebuilt, or moved
        // aside to SUMMARY.SAV.
        const Bytes* data = Named(now, "summary.dat");
        const Bytes* save = Named(now, "SUMMARY.SAV");
        EXPECT_TRUE((save != nullptr && *save == dataBefore) ||
                    (data != nullptr && (*data == dataBefore || *data == after.at("summary.dat"))))
            << Names(now);
      }
      testsupport::RunResult again = faults::RunClean("keyfill", {}, run.dir);
      EXPECT_EQ(again.exitCode, 0) << again.output;
      // A full rebuild cut short between deleting SUMMARY.SAV and giving
      // summary.dat back its spelling leaves the engine's SUMMARY.DAT, whose
      // spelling the next run cannot know: the bytes count there.
      const Snapshot whole = deleted ? Folded(Take(run.dir)) : Take(run.dir);
      EXPECT_EQ(whole, deleted ? Folded(after) : after) << Names(whole);
    };
    faults::SweepSize size = faults::Sweep(job);
    std::printf("keyfill, %s, %s: %ld operations, %ld faulty runs\n",
                deleted ? "a deleted record" : "every record live", GetParam(), size.operations,
                size.runs);
  }
}

INSTANTIATE_TEST_SUITE_P(EachFault, KeyfillFaults, ::testing::Values("eio", "enospc", "kill"));

}  // namespace
