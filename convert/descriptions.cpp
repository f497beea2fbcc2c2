// The third step: the 5.x descriptions (NEWIN.BB#) become the NEWIN store,
// with the uploader's user number replaced by the uploader's name.

#include <string>

#include "bbsdata/bytes.h"
#include "bbsdata/newin.h"
#include "bbsdata/runerror.h"
#include "convert/convert.h"
#include "convert/legacy.h"
#include "convert/old_records.h"
#include "dos/dos.h"
#include "store/store.h"

namespace convert {

namespace {

// The name of the uploader with 5.x user number n.
std::string UploaderName(LegacyDataFile& users, uint16_t n) {
  if (n < 1 || n > LegacyRecordCount(users) - 1) return kUnknownSender;
  uint8_t user[kOldUserRecordSize];
  ReadLegacyRecord(users, n, user);
  if (OldUserMark(user) != 0) return kUnknownSender;
  return (OldUserFirstName(user) + " " + OldUserLastName(user)).substr(0, 35);
}

bbs::NewinRecord FromOld(const uint8_t* old, LegacyDataFile& users) {
  bbs::NewinRecord record;
  for (size_t i = 0; i < bbs::kDateStampSize; ++i) {
    record.bytes[bbs::kNewinMadeOffset + i] = old[kOldNewinMadeOffset + i];
  }
  record.setFileState(old[kOldNewinFileStateOffset]);
  record.setFileName(bbs::GetCounted(old + kOldNewinFileNameOffset, kOldNewinFileNameCapacity));
  record.setUploader(UploaderName(users, bbs::GetU16(old + kOldNewinUploaderOffset)));
  record.setAreaName(bbs::GetCounted(old + kOldNewinAreaNameOffset, kOldNewinAreaNameCapacity));
  record.setDescription(
      bbs::GetCounted(old + kOldNewinDescriptionOffset, kOldNewinDescriptionCapacity));
  // The two bookkeeping words and the 6-byte block lie back to back in both
  // layouts.
  for (size_t i = 0; i < bbs::kNewinRecordSize - bbs::kNewinBookkeeping1Offset; ++i) {
    record.bytes[bbs::kNewinBookkeeping1Offset + i] = old[kOldNewinBookkeeping1Offset + i];
  }
  return record;
}

}  // namespace

void ConvertDescriptions() {
  store::AllocatePageBuffers(static_cast<int32_t>(dos::FreeMemory()) - 20000);
  store::StoreHandle newin = nullptr;
  store::KeySpecs keys{};
  keys[0] = {static_cast<uint8_t>(bbs::kNewinKeyLength), 0};
  store::CreateStore(newin, bbs::kNewinStoreName, bbs::kNewinRecordLength, 1, keys);
  CheckStore("create", bbs::kNewinStoreName);

  LegacyDataFile users;
  LegacyIndexFile userIndex;
  OpenLegacyFile(users, kOldUserFile, kOldUserRecordSize);
  OpenLegacyIndex(userIndex, kOldUserIndexFile, kOldUserKeyLength, 0);

  int handle = bbs::CheckedOpen(kOldNewinFile, 2);
  uint8_t old[kOldNewinRecordSize];
  bbs::CheckedReadExact(handle, old, sizeof old);
  // Whole records only: a piece shorter than a record at the end is none.
  while (bbs::CheckedRead(handle, old, sizeof old) == sizeof old) {
    bbs::NewinRecord record = FromOld(old, users);
    int32_t recordNumber = 0;
    store::AddRecord(newin, &recordNumber, record.data());
    CheckStore("add record", bbs::kNewinStoreName);
    store::AddKey(newin, 1, recordNumber, record.fileName());
    CheckStoreKey(bbs::kNewinStoreName);
  }

  CloseLegacyFile(users);
  CloseLegacyIndex(userIndex);
  bbs::CheckedClose(handle);
  store::CloseStore(newin);
  CheckStore("close", bbs::kNewinStoreName);
  store::ReleasePageBuffers();
}

}  // namespace convert
