/*
 * Builds a real NEWIN store through the store library inside a child process. Each 162-byte record
 * is added and then keyed under key 1 by its file name. The listed record numbers are then unkeyed
 * and deleted, and the store is closed. Check ends the child with exit code 1 on the first store
 * error, and the parent reports that as a test failure carrying the child's output.
 */
#include "tests/support/newin_store.h"

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "store/store.h"
#include "tests/support/child.h"

namespace testsupport {

namespace {

// The file name field: counted string of capacity 12 at offset 11.
std::string FileNameOf(const Bytes& record) {
  // A length byte above the capacity is clamped to 12, so the key text never reaches into the
  // uploader field that follows.
  const size_t length = record[11] <= 12 ? record[11] : 12;
  return std::string(reinterpret_cast<const char*>(record.data()) + 12, length);
}

void Check(const char* what) {
  if (store::StoreOk) return;
  std::printf("%s failed with store error %d\n", what, store::StoreError);
  std::fflush(stdout);
  std::_Exit(1);
}

}  // namespace

void MakeNewinStore(const std::string& dir, const std::vector<Bytes>& records,
                    const std::vector<int32_t>& deleted) {
  for (const Bytes& record : records) ASSERT_EQ(record.size(), 162u);
  RunResult result = RunInChild(
      [&] {
        store::KeySpecs keys{};
        keys[0].length = 12;
        keys[0].duplicates = 0;
        store::AllocatePageBuffers(0);
        Check("AllocatePageBuffers");
        store::StoreHandle newin = nullptr;
        store::CreateStore(newin, "NEWIN", 162, 1, keys);
        Check("CreateStore");
        for (const Bytes& record : records) {
          int32_t number = 0;
          store::AddRecord(newin, &number, record.data());
          Check("AddRecord");
          store::AddKey(newin, 1, number, FileNameOf(record));
          Check("AddKey");
        }
        for (int32_t number : deleted) {
          // Deleted numbers count from 1 in the order the records were added, so number n takes
          // its key text from records[n-1]. The key must be deleted with the same text it was
          // added under.
          const Bytes& record = records.at(static_cast<size_t>(number - 1));
          store::DeleteKey(newin, 1, number, FileNameOf(record));
          Check("DeleteKey");
          store::DeleteRecord(newin, number);
          Check("DeleteRecord");
        }
        store::CloseStore(newin);
        Check("CloseStore");
        store::ReleasePageBuffers();
      },
      dir);
  ASSERT_EQ(result.exitCode, 0) << result.output;
}

}  // namespace testsupport
