// The third step: the 5.x descriptions (NEWIN.BB#) become the NEWIN store,
// with the uploader's user number replaced by the uploader's name.

#include <cstring>
#include <string>

#include "bbsdata/bytes.h"
#include "bbsdata/newin.h"
#include "bbsdata/runerror.h"
#include "convert/convert.h"
#include "convert/legacy.h"
#include "convert/old_file.h"
#include "convert/old_records.h"
#include "dos/dos.h"
#include "store/store.h"

namespace convert {

namespace {

// A counted string of a 5.x record into a field of the new one: its length
// cut to the smaller capacity, its characters after it.  The bytes after
// them stay as they were (zero in a fresh record).
void CopyCounted(uint8_t* to, size_t toCapacity, const uint8_t* from, size_t fromCapacity) {
  size_t length = from[0] <= fromCapacity ? from[0] : fromCapacity;
  if (length > toCapacity) length = toCapacity;
  to[0] = static_cast<uint8_t>(length);
  std::memcpy(to + 1, from + 1, length);
}

// The name of the uploader with 5.x user number n, into the counted field
// `to` (capacity 35): first name, a blank and last name.
void PutUploaderName(LegacyDataFile& users, uint16_t n, uint8_t* to) {
  constexpr size_t kCapacity = bbs::kNewinUploaderCapacity;
  uint8_t user[kOldUserRecordSize];
  bool known = n >= 1 && n <= LegacyRecordCount(users) - 1;
  if (known) {
    ReadLegacyRecord(users, n, user);
    known = OldUserMark(user) == 0;
  }
  if (!known) {
    bbs::PutCounted(to, kCapacity, kUnknownSender);
    return;
  }
  const uint8_t* first = user + kOldUserFirstNameOffset;
  const uint8_t* last = user + kOldUserLastNameOffset;
  size_t firstLength = first[0] <= kOldUserFirstNameCapacity ? first[0] : kOldUserFirstNameCapacity;
  size_t lastLength = last[0] <= kOldUserLastNameCapacity ? last[0] : kOldUserLastNameCapacity;
  // At most 10 + 1 + 15 characters: within the field whatever they are.
  static_assert(kOldUserFirstNameCapacity + 1 + kOldUserLastNameCapacity <= kCapacity);
  to[0] = static_cast<uint8_t>(firstLength + 1 + lastLength);
  std::memcpy(to + 1, first + 1, firstLength);
  to[1 + firstLength] = ' ';
  std::memcpy(to + 2 + firstLength, last + 1, lastLength);
}

void FromOld(const uint8_t* old, LegacyDataFile& users, bbs::NewinRecord& record) {
  uint8_t* to = record.bytes.data();
  std::memcpy(to + bbs::kNewinMadeOffset, old + kOldNewinMadeOffset, bbs::kDateStampSize);
  to[bbs::kNewinFileStateOffset] = old[kOldNewinFileStateOffset];
  CopyCounted(to + bbs::kNewinFileNameOffset, bbs::kNewinFileNameCapacity,
              old + kOldNewinFileNameOffset, kOldNewinFileNameCapacity);
  PutUploaderName(users, bbs::GetU16(old + kOldNewinUploaderOffset),
                  to + bbs::kNewinUploaderOffset);
  CopyCounted(to + bbs::kNewinAreaNameOffset, bbs::kNewinAreaNameCapacity,
              old + kOldNewinAreaNameOffset, kOldNewinAreaNameCapacity);
  CopyCounted(to + bbs::kNewinDescriptionOffset, bbs::kNewinDescriptionCapacity,
              old + kOldNewinDescriptionOffset, kOldNewinDescriptionCapacity);
  // The two bookkeeping words and the 6-byte block lie back to back in both
  // layouts.
  std::memcpy(to + bbs::kNewinBookkeeping1Offset, old + kOldNewinBookkeeping1Offset,
              bbs::kNewinRecordSize - bbs::kNewinBookkeeping1Offset);
}

}  // namespace

void ConvertDescriptions() {
  store::AllocatePageBuffers(static_cast<int32_t>(dos::FreeMemory()) - 20000);
  store::StoreHandle newin = nullptr;
  store::KeySpecs keys{};
  keys[0] = {static_cast<uint8_t>(bbs::kNewinKeyLength), 0};
  CreateStepStore(newin, bbs::kNewinStoreName, bbs::kNewinRecordLength, 1, keys);

  LegacyDataFile users;
  LegacyIndexFile userIndex;
  OpenLegacyFile(users, kOldUserFile, kOldUserRecordSize);
  OpenLegacyIndex(userIndex, kOldUserIndexFile, kOldUserKeyLength, 0);

  int handle = bbs::CheckedOpen(kOldNewinFile, 2);
  uint8_t header[kOldNewinRecordSize];
  bbs::CheckedReadExact(handle, header, sizeof header);
  OldRecordReader reader = StartOldRecords(handle, kOldNewinRecordSize);
  while (const uint8_t* old = NextOldRecord(reader)) {
    bbs::NewinRecord record;
    FromOld(old, users, record);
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
