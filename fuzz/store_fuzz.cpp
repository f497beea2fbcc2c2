// A store's files from the input: DATA.DAT, DATA.IX and DATA.DIA (the
// input after its first byte cut as fuzz_support.h's Split does), opened,
// walked and read through the engine, and changed a little, as the
// programs and the BBS do.  The first byte chooses how: bit 0 shared open,
// bit 1 the layout length 162 (else any length), bit 2 make changes, bit 3
// rebuild at the end.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "store/store.h"

namespace {

constexpr int kMaxSteps = 300;  // entries walked per key, records read

// Texts from the record's bytes, a different slice for every key, all
// within the shortest record a store can have (21 bytes).
std::string KeyOfRecord(const uint8_t* record, int16_t key) {
  size_t at = 4 + static_cast<size_t>(key % 5) * 2;
  return std::string(reinterpret_cast<const char*>(record) + at, 1 + record[at] % 8);
}

void Walk(store::StoreHandle s, int keyCount, std::vector<uint8_t>& record) {
  // One past the last record too; a damaged header may claim 2^31 - 1.
  const int64_t used = store::UsedRecords(s);
  for (int32_t n = 0; n <= used + 1 && n < kMaxSteps; ++n) store::GetRecord(s, n, record.data());
  for (int16_t k = 0; k <= keyCount + 1; ++k) {
    int32_t number = 0;
    std::string text;
    for (int i = 0; i < kMaxSteps; ++i) {
      store::NextKey(s, k, &number, &text);
      if (!store::StoreOk) break;
      int32_t found = 0;
      store::FindKey(s, k, &found, text);
      store::GetSharedRecord(s, number, record.data());
    }
    int32_t found = 0;
    store::FindSharedKey(s, k, &found, "M");
  }
}

void Change(store::StoreHandle s, int keyCount, std::vector<uint8_t>& record, uint8_t seed) {
  for (int i = 0; i < 40; ++i) {
    for (size_t b = 4; b < record.size(); ++b) record[b] = static_cast<uint8_t>(seed + i * 7 + b);
    record[0] = record[1] = record[2] = record[3] = 0;
    int32_t number = 0;
    store::AddRecord(s, &number, record.data());
    for (int16_t k = 1; k <= keyCount; ++k) store::AddKey(s, k, number, KeyOfRecord(record.data(), k));
    if (i % 3 == 2) {
      for (int16_t k = 1; k <= keyCount; ++k) {
        store::DeleteKey(s, k, number, KeyOfRecord(record.data(), k));
      }
      store::DeleteRecord(s, number);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzzsupport::QuietConsole();
  fuzzsupport::FreshWorkDirectory();
  const uint8_t how = data[0];
  std::vector<fuzzsupport::Bytes> parts = fuzzsupport::Split(data + 1, size - 1, 3);
  fuzzsupport::WriteFile("DATA.DAT", parts[0]);
  if (!parts[1].empty()) fuzzsupport::WriteFile("DATA.IX", parts[1]);
  if (!parts[2].empty()) fuzzsupport::WriteFile("DATA.DIA", parts[2]);

  fuzzsupport::ResetMemoryBudget();
  // A small pool, so that pages are written back and read again often.
  store::AllocatePageBuffers(static_cast<int32_t>(dos::FreeMemory()) - 6 * 2500);
  store::StoreHandle s = nullptr;
  const int32_t length = (how & 2) ? 162 : store::kAnyRecordLength;
  if (how & 1) {
    store::OpenSharedStore(s, "DATA", length);
  } else {
    store::OpenStore(s, "DATA", length);
  }
  if (store::StoreOk && s != nullptr) {
    std::vector<uint8_t> record(static_cast<size_t>(store::StoreRecordLength(s)), 0);
    // keyCount is not public: walk every key number a store can have.
    Walk(s, 4, record);
    if (how & 4) {
      Change(s, 4, record, how);
      Walk(s, 4, record);
    }
    store::CloseStore(s);
  }
  // A damaged count of records makes an added record land far past the
  // end (a sparse file up to the 4 GB a store can address); copying such a
  // file in a rebuild takes minutes, which is no finding.
  struct stat st;
  bool small = stat("DATA.DAT", &st) == 0 && st.st_size < (1 << 20);
  if ((how & 8) && small) {
    store::KeySpecs keys{};
    keys[0] = {12, 0};
    keys[1] = {3, 1};
    store::RebuildLiveStore("DATA", length == 0 ? 162 : length, 2, keys, KeyOfRecord);
  }
  store::CloseAllStores();
  store::ReleasePageBuffers();
  fuzzsupport::ExpectNoFileLeftOpen();
  return 0;
}
