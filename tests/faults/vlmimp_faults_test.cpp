// VLMIMP's import hit by a fault at every file operation (keyfill, which it
// starts, included): every stored message ends up in the base exactly once
// or still waits in the mail directory, never both and never neither, and
// its text is never cut; once the sysop runs VLMIMP -i again (and keyfill,
// should it ask for it), every message is in the base once and the SUMMARY
// store is sound.
#include <strings.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/faults/sweep.h"
#include "tests/support/e2e.h"
#include "tests/support/echomail_fixture.h"
#include "tests/support/store_sound.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;

constexpr size_t kSummary = 188;
constexpr size_t kHeader = 190;

struct Waiting {
  std::string file;  // below the BBS directory
  std::string text;  // unique to the message
};

const std::vector<Waiting>& Messages() {
  static const std::vector<Waiting> messages = {
      {"MAIL/2.msg", "\x01INTL 1:234/56 2:345/0\r\nNetmail for the sysop\r\n"},
      {"MAIL/ECHO1/7.msg", "First echo\r\n * Origin: Somewhere (1:234/7)\r\n"},
      {"MAIL/ECHO1/8.msg", std::string(300, 'x') + "\r\n * Origin: Long (1:234/8)\r\n"},
      // Longer than the importer moves at a time, its origin line in a
      // block before the last: faults between the pieces, and while the
      // address is read back from the base.
      {"MAIL/ECHO1/9.msg", std::string(9000, 'y') + "\r\n * Origin: Longer (1:234/9)\r\n" +
                               std::string(8000, 'z') + "\r\n"},
  };
  return messages;
}

Bytes Cat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

void Build(const std::string& dir) {
  using namespace testsupport;
  WriteBytes(dir + "/CONFIG.BB#", ConfigBytes(ConfigFields{}));
  WriteBytes(dir + "/SECTION.BB#",
             Cat({SectionBytes("FILES", 0, 0, 'F'), SectionBytes("NETMAIL", 1, 0),
                  SectionBytes("ECHO1", 2, 100)}));
  fs::create_directories(dir + "/MAIL/ECHO1");
  WriteBytes(dir + "/summary.dat", SummaryHeaderBytes());
  WriteBytes(dir + "/message.bb#", Bytes{0});
  WriteBytes(dir + "/user.dat", UserHeaderBytes());
  for (const Waiting& w : Messages()) {
    StoredMessage m;
    m.text = w.text;
    WriteBytes(dir + "/" + w.file, StoredMessageBytes(m));
  }
}

uint32_t Le(const Bytes& b, size_t offset, int width) {
  uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | b[offset + static_cast<size_t>(i)];
  return v;
}

// How often each message's whole text is in the base, and whether any
// record points at a text that is not one of them whole.
struct BaseCount {
  std::map<std::string, int> stored;
  std::vector<std::string> problems;
  size_t texts = 1;     // bytes of the texts records point at, and the first byte
  size_t textSize = 0;  // bytes of message.bb#
};

// A file of the BBS directory by its name in any letter case, as the
// programs see names.
std::string Named(const std::string& dir, const std::string& name) {
  for (const std::string& entry : testsupport::ListDir(dir)) {
    if (strcasecmp(entry.c_str(), name.c_str()) == 0) return dir + "/" + entry;
  }
  return dir + "/" + name;
}

BaseCount CountBase(const std::string& dir) {
  BaseCount count;
  const Bytes summary = testsupport::ReadBytes(Named(dir, "summary.dat"));
  const Bytes text = testsupport::ReadBytes(Named(dir, "message.bb#"));
  if (summary.size() % kSummary != 0) count.problems.push_back("summary.dat has a cut record");
  for (size_t at = kSummary; at + kSummary <= summary.size(); at += kSummary) {
    uint32_t offset = Le(summary, at + 182, 4);
    uint32_t length = Le(summary, at + 186, 2);
    if (offset + length > text.size()) {
      count.problems.push_back("a record points past the end of message.bb#");
      continue;
    }
    count.texts += length;
    std::string t(text.begin() + offset, text.begin() + offset + length);
    bool known = false;
    for (const Waiting& w : Messages()) {
      if (t == w.text) {
        ++count.stored[w.text];
        known = true;
      }
    }
    if (!known) count.problems.push_back("a record with a text that is no message whole");
  }
  count.textSize = text.size();
  return count;
}

// Still waiting: there, and (without -k) not marked local.
bool StillWaiting(const std::string& dir, const Waiting& w) {
  const std::string path = dir + "/" + w.file;
  if (!testsupport::Exists(path)) return false;
  Bytes b = testsupport::ReadBytes(path);
  return b.size() >= kHeader && (Le(b, 186, 2) & 0x0100) == 0;
}

void ExpectEachOnce(const std::string& dir, bool allowPending) {
  BaseCount base = CountBase(dir);
  const bool pending = testsupport::Exists(dir + "/VLMIMP.JNL");
  // A message cut short stays only while the note says the next run takes
  // it back.
  if (!pending) {
    EXPECT_EQ(base.problems, std::vector<std::string>{});
  }
  for (const Waiting& w : Messages()) {
    SCOPED_TRACE(w.file);
    int stored = base.stored[w.text];
    bool waiting = StillWaiting(dir, w);
    EXPECT_LE(stored, 1);
    // The one message whose note is still there may be in the base and
    // waiting at once: the next run marks it.
    if (!(allowPending && pending && stored == 1 && waiting)) {
      EXPECT_EQ(stored + (waiting ? 1 : 0), 1) << "stored " << stored << ", waiting " << waiting;
    }
  }
}

// What the sysop does after a run that stopped: VLMIMP -i again, keyfill
// first when VLMIMP asks for it, keyfill after in any case.
void Recover(const std::string& dir, const std::vector<std::string>& arguments) {
  testsupport::RunResult again = faults::RunClean("VLMIMP", arguments, dir);
  if (again.output.find("run keyfill first") != std::string::npos) {
    EXPECT_EQ(faults::RunClean("keyfill", {}, dir).exitCode, 0);
    again = faults::RunClean("VLMIMP", arguments, dir);
  }
  EXPECT_EQ(again.exitCode, 0) << again.output;
  testsupport::RunResult keyfill = faults::RunClean("keyfill", {}, dir);
  EXPECT_EQ(keyfill.exitCode, 0) << keyfill.output;
}

void ExpectAllImported(const std::string& dir) {
  BaseCount base = CountBase(dir);
  EXPECT_EQ(base.problems, std::vector<std::string>{});
  // Nothing of a message that did not go in is left between the texts.
  EXPECT_EQ(base.textSize, base.texts);
  for (const Waiting& w : Messages()) {
    EXPECT_EQ(base.stored[w.text], 1) << w.file;
    EXPECT_FALSE(StillWaiting(dir, w)) << w.file;
  }
  EXPECT_FALSE(testsupport::Exists(dir + "/VLMIMP.JNL"));
  EXPECT_TRUE(testsupport::StoreIsSound(dir + "/summary"));
}

class VlmimpFaults : public ::testing::TestWithParam<const char*> {};

TEST_P(VlmimpFaults, EveryMessageOnceAfterEveryFault) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-i"}, std::vector<std::string>{"-i", "-k"}}) {
    SCOPED_TRACE(arguments.size() == 1 ? "-i" : "-i -k");
    faults::SweepJob job;
    job.modes = {GetParam()};
    job.program = "VLMIMP";
    job.arguments = arguments;
    job.build = Build;
    job.reference = [](const faults::FaultRun& clean) { ExpectAllImported(clean.dir); };
    job.check = [&](const faults::FaultRun& run) {
      if (run.result.exitCode == 0) {
        ExpectAllImported(run.dir);
        return;
      }
      // While a keyfill that stopped keeps the base in SUMMARY.SAV (and
      // says so), only the run after it can count.
      if (!testsupport::Exists(Named(run.dir, "SUMMARY.SAV"))) ExpectEachOnce(run.dir, true);
      Recover(run.dir, arguments);
      ExpectAllImported(run.dir);
    };
    faults::SweepSize size = faults::Sweep(job);
    std::printf("VLMIMP %s, %s: %ld operations, %ld faulty runs\n",
                arguments.size() == 1 ? "-i" : "-i -k", GetParam(), size.operations, size.runs);
  }
}

INSTANTIATE_TEST_SUITE_P(EachFault, VlmimpFaults, ::testing::Values("eio", "enospc", "kill"));

}  // namespace
