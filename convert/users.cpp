// The sixth step: the 5.x user file (USERDAT.BB#, read as a plain file)
// becomes the USER store keyed by NameKey.  Every record after the header is
// added in order to the empty store, so a user keeps his record number.

#include <cstring>
#include <string>

#include "bbsdata/runerror.h"
#include "bbsdata/text.h"
#include "bbsdata/user_record.h"
#include "convert/convert.h"
#include "convert/old_file.h"
#include "convert/old_records.h"
#include "dos/dos.h"
#include "store/store.h"

namespace convert {

namespace {

// TrimBlanks of the 5.x first name, a blank and the last name, cut to 35
// characters, into *name (whose room is kept from user to user).
void OldUserName(const uint8_t* old, std::string* name) {
  const uint8_t* first = old + kOldUserFirstNameOffset;
  const uint8_t* last = old + kOldUserLastNameOffset;
  size_t firstLength = first[0] <= kOldUserFirstNameCapacity ? first[0] : kOldUserFirstNameCapacity;
  size_t lastLength = last[0] <= kOldUserLastNameCapacity ? last[0] : kOldUserLastNameCapacity;
  name->assign(reinterpret_cast<const char*>(first + 1), firstLength);
  name->push_back(' ');
  name->append(reinterpret_cast<const char*>(last + 1), lastLength);
  // TrimBlanks: blanks and control characters at both ends.
  size_t end = name->size();
  while (end > 0 && static_cast<uint8_t>((*name)[end - 1]) <= 0x20) --end;
  size_t start = 0;
  while (start < end && static_cast<uint8_t>((*name)[start]) <= 0x20) ++start;
  name->erase(end);
  name->erase(0, start);
  if (name->size() > 35) name->resize(35);
}

}  // namespace

void ConvertUsers() {
  store::AllocatePageBuffers(static_cast<int32_t>(dos::FreeMemory()) - 20000);
  // With a missing user file the new store stays open (and empty); the
  // engine closes every open store when the program ends.
  store::StoreHandle users = nullptr;
  store::KeySpecs keys{};
  keys[0] = {bbs::kUserKeyLength, 0};
  CreateStepStore(users, bbs::kUserStoreName, static_cast<int32_t>(bbs::kUserRecordSize),
                  bbs::kUserKeyCount, keys);

  int handle = -1;
  if (!OpenOrReportMissing(kOldUserFile, 2, &handle)) {
    return;
  }
  bbs::NameHandle(handle, kOldUserFile);
  uint8_t header[kOldUserRecordSize];
  bbs::CheckedReadExact(handle, header, sizeof header);
  OldRecordReader reader = StartOldRecords(handle, kOldUserRecordSize);
  // The 5.x in-use mark is not looked at: a deleted 5.x user becomes a user
  // in use of the same name.
  // What every new user record holds before the 5.x user's own bytes.
  bbs::UserRecord fresh;
  fresh.setUserWord136(0);
  fresh.setPostSetting("POST");
  fresh.setLoginSetting("LOGIN");
  std::string name, key;
  name.reserve(kOldUserFirstNameCapacity + 1 + kOldUserLastNameCapacity);
  key.reserve(name.capacity());
  while (const uint8_t* old = NextOldRecord(reader)) {
    bbs::UserRecord record = fresh;
    std::memcpy(&record.bytes[bbs::kUserData], old + kOldUserDataOffset, bbs::kUserDataSize);
    std::memcpy(&record.bytes[bbs::kUserData2], old + kOldUserData2Offset, bbs::kUserData2Size);
    // First name, a blank and last name, trimmed and cut to 35.
    OldUserName(old, &name);
    record.setUserName(name);
    int32_t recordNumber = 0;
    store::AddRecord(users, &recordNumber, record.bytes.data());
    CheckStore("add record", bbs::kUserStoreName);
    bbs::NameKeyInto(name, &key);
    store::AddKey(users, 1, recordNumber, key);
    CheckStoreKey(bbs::kUserStoreName);
  }
  bbs::CheckedClose(handle);
  store::CloseStore(users);
  CheckStore("close", bbs::kUserStoreName);
  store::ReleasePageBuffers();
}

}  // namespace convert
