// Shared set-up of the engine's unit tests: a fresh temporary directory as
// the current directory, the engine and the memory budget back at their
// start values afterwards.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "bbsdata/bytes.h"
#include "dos/dos.h"
#include "store/store.h"
#include "tests/support/e2e.h"

namespace store {

class StoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldDir_ = cwd;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    dos::SetMemoryBudget(dos::kInitialMemory);
  }
  void TearDown() override {
    CloseAllStores();
    ReleasePageBuffers();
    StartEngine(false);
    NodeNumber = -1;
    NewSpaceFill = 0;
    LockRetries = 2;
    LockRetryDelay = 0;
    dos::SetMemoryBudget(dos::kInitialMemory);
    dos::SetMappingRefused(false);
    ASSERT_EQ(chdir(oldDir_.c_str()), 0);
  }


 public:
  // Host path of a file in the test directory, and its bytes.
  std::string Path(const std::string& name) const { return dir_ / name; }
  testsupport::Bytes FileBytes(const std::string& name) const {
    return testsupport::ReadBytes(Path(name));
  }

 protected:

  testsupport::TempDir dir_;
  std::string oldDir_;
};

// Runs `step` with files limited to `bytes` bytes, as a disk that fills up
// there, and returns the engine's error the step left.
inline int16_t UnderFileLimit(rlim_t bytes, const std::function<void()>& step) {
  struct rlimit old;
  EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = bytes;
  EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  step();
  int16_t error = StoreError;
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  return error;
}

inline KeySpecs Keys(std::initializer_list<KeySpec> specs) {
  KeySpecs keys{};
  size_t i = 0;
  for (const KeySpec& k : specs) keys[i++] = k;
  return keys;
}

// A record of the given length with a counted text at offset 4 (the key
// text of the tests' stores) and storeLink 0.
inline testsupport::Bytes Record(int32_t length, const std::string& text) {
  testsupport::Bytes r(static_cast<size_t>(length), 0);
  r[4] = static_cast<uint8_t>(text.size());
  for (size_t i = 0; i < text.size() && 5 + i < r.size(); ++i) r[5 + i] = static_cast<uint8_t>(text[i]);
  return r;
}

inline int32_t LE32(const testsupport::Bytes& b, size_t offset) {
  return bbs::GetI32(b.data() + offset);
}
inline int16_t LE16(const testsupport::Bytes& b, size_t offset) {
  return bbs::GetI16(b.data() + offset);
}

}  // namespace store
