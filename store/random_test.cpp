// Long random sequences of record and key operations against an in-memory
// model, with the store closed, checked from disk and reopened between
// batches.  The index grows to three levels of pages and shrinks to nothing
// again, so splits, shifts, borrows, merges, root growth and root collapse
// all happen, with exactly four page buffers and nothing more, with four
// buffers and a packed tier of a few pages (pages and appended records
// constantly leave it), and with a large pool.
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "store/engine.h"
#include "store/test_fixture.h"
#include "tests/support/store_sound.h"

namespace store {
namespace {

using testsupport::Bytes;

constexpr int32_t kRecordLength = 50;

struct Params {
  int keyLength;
  bool duplicates;
  int buffers;  // 4, or 0 for as many as the budget gives
  size_t packed;  // with 4 buffers: bytes beside them for the packed tier
};

class RandomTest : public StoreFixture, public ::testing::WithParamInterface<Params> {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    const Params& p = GetParam();
    if (p.buffers > 0) {
      // The pool stops one buffer short of what it may take.
      const size_t pool = p.buffers * kPageBufferMemory + p.packed;
      dos::SetMemoryBudget(pool + (p.packed > 0 ? kPageBufferMemory : 1000));
      ASSERT_EQ(AllocatePageBuffers(0), p.buffers);
      dos::SetMemoryBudget(dos::kInitialMemory + pool);
    } else {
      ASSERT_GE(AllocatePageBuffers(100000), 4);
      EXPECT_LT(dos::FreeMemory(), 100000u + kPageBufferMemory + 1);
    }
  }

  std::string Cut(const std::string& text) const {
    return text.substr(0, static_cast<size_t>(GetParam().keyLength));
  }

  std::string RandomText() {
    int keyLength = GetParam().keyLength;
    if (!live_.empty() && random_() % 5 == 0) {
      // An existing text again: duplicates, or refused adds.
      auto it = live_.begin();
      std::advance(it, random_() % std::min<size_t>(live_.size(), 50));
      return it->second;
    }
    size_t length = random_() % (keyLength + 4);
    std::string text;
    for (size_t i = 0; i < length; ++i) {
      // Mostly letters so that texts share prefixes, now and then any byte;
      // two-byte keys need every byte to have room for thousands of texts.
      bool anyByte = keyLength <= 2 || random_() % 4 == 0;
      text += anyByte ? static_cast<char>(random_() % 256) : static_cast<char>('A' + random_() % 6);
    }
    return text.substr(0, kMaxKeyLength);
  }

  // Expected FindKey result for a text: the lowest record with that text.
  int32_t ModelFind(const std::string& text) const {
    auto it = index_.lower_bound({Cut(text), INT32_MIN});
    if (it == index_.end() || it->first != Cut(text)) return 0;
    return it->second;
  }

  void AddOne() {
    std::string text = RandomText();
    int32_t expected = free_.empty() ? allocated_ + 1 : free_.back();
    int32_t n = 0;
    AddRecord(h_, &n, Record(kRecordLength, text).data());
    ASSERT_TRUE(StoreOk) << StoreError;
    ASSERT_EQ(n, expected);
    if (free_.empty()) {
      allocated_ += 1;
    } else {
      free_.pop_back();
    }
    AddKey(h_, 1, n, text);
    bool refused = !GetParam().duplicates && ModelFind(text) != 0;
    if (refused) {
      ASSERT_EQ(StoreError, kErrDuplicateKey);
      DeleteRecord(h_, n);
      ASSERT_TRUE(StoreOk);
      free_.push_back(n);
      return;
    }
    ASSERT_TRUE(StoreOk) << StoreError << " adding " << testsupport::ShowKeyText(text);
    live_[n] = text;
    index_.insert({Cut(text), n});
  }

  void DeleteOne() {
    auto it = live_.begin();
    std::advance(it, random_() % live_.size());
    int32_t n = it->first;
    std::string text = it->second;
    if (random_() % 10 == 0) {
      // An entry that is not there is refused and changes nothing.
      std::string other = text + "#";
      bool there = GetParam().duplicates ? index_.count({Cut(other), n}) > 0
                                         : ModelFind(other) != 0;
      if (!there) {
        DeleteKey(h_, 1, n, other);
        ASSERT_EQ(StoreError, kErrNoSuchEntry);
      }
    }
    DeleteKey(h_, 1, n, text);
    ASSERT_TRUE(StoreOk) << StoreError << " deleting " << testsupport::ShowKeyText(text);
    DeleteRecord(h_, n);
    ASSERT_TRUE(StoreOk);
    live_.erase(it);
    index_.erase({Cut(text), n});
    free_.push_back(n);
  }

  void FindOne() {
    std::string text = RandomText();
    int32_t expected = ModelFind(text);
    int32_t record = -1;
    FindKey(h_, 1, &record, text);
    if (expected == 0) {
      ASSERT_EQ(StoreError, kErrKeyNotFound) << testsupport::ShowKeyText(text);
      return;
    }
    ASSERT_TRUE(StoreOk) << StoreError << " finding " << testsupport::ShowKeyText(text);
    ASSERT_EQ(record, expected);
    // The position is there: the next entry follows in index order.
    auto next = std::next(index_.find({Cut(text), expected}));
    std::string nextText;
    NextKey(h_, 1, &record, &nextText);
    if (next == index_.end()) {
      ASSERT_EQ(StoreError, kErrNoNextEntry);
    } else {
      ASSERT_TRUE(StoreOk);
      ASSERT_EQ(record, next->second);
      ASSERT_EQ(nextText, next->first);
    }
  }

  // Levels of pages of the closed store's index, read from disk.
  int Depth() {
    Bytes ix = FileBytes("RANDOM.IX");
    int64_t pageSize = PageSize(GetParam().keyLength);
    int32_t page = testsupport::ReadKeyHeader(Path("RANDOM"), 1).root;
    int depth = 0;
    while (page != 0 && depth < 10) {
      ++depth;
      page = LE32(ix, static_cast<size_t>(page * pageSize + 2));
    }
    return depth;
  }

  void CheckBatch() {
    CloseStore(h_);
    ASSERT_TRUE(StoreOk) << StoreError;
    testsupport::StoreCheckOptions options;
    options.keyText = [](const Bytes& record, int) {
      return std::optional<std::string>(
          std::string(record.begin() + 5, record.begin() + 5 + record[4]));
    };
    ASSERT_TRUE(testsupport::StoreIsSound(Path("RANDOM"), options));
    testsupport::KeyHeaderImage header = testsupport::ReadKeyHeader(Path("RANDOM"), 1);
    ASSERT_EQ(header.entries, static_cast<int32_t>(index_.size()));
    maxDepth_ = std::max(maxDepth_, Depth());
    OpenStore(h_, "RANDOM");
    ASSERT_TRUE(StoreOk) << StoreError;
  }

  std::mt19937 random_{12345};
  StoreHandle h_ = nullptr;
  std::map<int32_t, std::string> live_;           // record -> full text
  std::set<std::pair<std::string, int32_t>> index_;  // (cut text, record)
  std::vector<int32_t> free_;                     // free chain, head at the back
  int32_t allocated_ = 0;
  int maxDepth_ = 0;
};

TEST_P(RandomTest, OperationsMatchTheModel) {
  const Params& p = GetParam();
  CreateStore(h_, "RANDOM", kRecordLength, 1,
              Keys({{static_cast<uint8_t>(p.keyLength), p.duplicates}}));
  ASSERT_TRUE(StoreOk);
  // A tree of two levels holds at most 62 + 63 * 62 = 3968 entries.
  const size_t peak = 4300;
  bool growing = true;
  int step = 0;
  while (growing || !live_.empty()) {
    if (growing && live_.size() >= peak) growing = false;
    int roll = static_cast<int>(random_() % 20);
    int adds = growing ? 14 : 3;
    if (roll < adds || live_.empty()) {
      ASSERT_NO_FATAL_FAILURE(AddOne());
    } else if (roll < 17) {
      ASSERT_NO_FATAL_FAILURE(DeleteOne());
    } else {
      ASSERT_NO_FATAL_FAILURE(FindOne());
    }
    if (++step % 800 == 0) {
      ASSERT_NO_FATAL_FAILURE(CheckBatch());
    }
  }
  ASSERT_NO_FATAL_FAILURE(CheckBatch());
  EXPECT_GE(maxDepth_, 3);
  EXPECT_EQ(testsupport::ReadKeyHeader(Path("RANDOM"), 1).root, 0) << "the root collapsed";
  CloseStore(h_);
}

std::vector<Params> AllParams() {
  std::vector<Params> all;
  for (int length : {2, 12, 25, 36}) {
    for (bool duplicates : {false, true}) {
      all.push_back({length, duplicates, 4, 0});
      all.push_back({length, duplicates, 4, 6000});
      all.push_back({length, duplicates, 0, 0});
    }
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(KeyLengths, RandomTest, ::testing::ValuesIn(AllParams()),
                         [](const ::testing::TestParamInfo<Params>& info) {
                           return "L" + std::to_string(info.param.keyLength) +
                                  (info.param.duplicates ? "Dup" : "Unique") +
                                  (info.param.buffers == 0 ? "LargePool"
                                   : info.param.packed > 0 ? "FourBuffersFewPacked"
                                                           : "FourBuffers");
                         });

}  // namespace
}  // namespace store
