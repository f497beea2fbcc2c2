// The sixth step: the 5.x user file (USERDAT.BB#, read as a plain file)
// becomes the USER store keyed by NameKey.  Every record after the header is
// added in order to the empty store, so a user keeps his record number.

#include <string>

#include "bbsdata/runerror.h"
#include "bbsdata/text.h"
#include "bbsdata/user_record.h"
#include "convert/convert.h"
#include "convert/old_records.h"
#include "dos/dos.h"
#include "store/store.h"

namespace convert {

void ConvertUsers() {
  store::AllocatePageBuffers(static_cast<int32_t>(dos::FreeMemory()) - 20000);
  // With a missing user file the new store stays open (and empty); the
  // engine closes every open store when the program ends.
  store::StoreHandle users = nullptr;
  store::KeySpecs keys{};
  keys[0] = {bbs::kUserKeyLength, 0};
  store::CreateStore(users, bbs::kUserStoreName, static_cast<int32_t>(bbs::kUserRecordSize),
                     bbs::kUserKeyCount, keys);
  CheckStore("create", bbs::kUserStoreName);

  int handle = -1;
  if (!OpenOrReportMissing(kOldUserFile, 2, &handle)) {
    return;
  }
  bbs::NameHandle(handle, kOldUserFile);
  uint8_t old[kOldUserRecordSize];
  bbs::CheckedReadExact(handle, old, sizeof old);
  // The 5.x in-use mark is not looked at: a deleted 5.x user becomes a user
  // in use of the same name.
  while (bbs::CheckedRead(handle, old, sizeof old) == sizeof old) {
    bbs::UserRecord record;
    for (size_t i = 0; i < bbs::kUserDataSize; ++i) {
      record.bytes[bbs::kUserData + i] = old[kOldUserDataOffset + i];
    }
    for (size_t i = 0; i < bbs::kUserData2Size; ++i) {
      record.bytes[bbs::kUserData2 + i] = old[kOldUserData2Offset + i];
    }
    record.setUserWord136(0);
    record.setPostSetting("POST");
    record.setLoginSetting("LOGIN");
    record.setUserName(
        bbs::TrimBlanks(OldUserFirstName(old) + " " + OldUserLastName(old)).substr(0, 35));
    int32_t recordNumber = 0;
    store::AddRecord(users, &recordNumber, record.bytes.data());
    CheckStore("add record", bbs::kUserStoreName);
    store::AddKey(users, 1, recordNumber, bbs::NameKey(record.userName()));
    CheckStoreKey(bbs::kUserStoreName);
  }
  bbs::CheckedClose(handle);
  store::CloseStore(users);
  CheckStore("close", bbs::kUserStoreName);
  store::ReleasePageBuffers();
}

}  // namespace convert
