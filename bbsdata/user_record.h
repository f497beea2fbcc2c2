// The USER store's record: one per user of the BBS, 392 bytes.
//
// OFFSET  WIDTH  FIELD
//      0      4  storeLink     32-bit signed, 0 while the record is in use
//      4     36  userName      counted string, capacity 35
//     40     96  userData      carried over unchanged, not interpreted
//    136      2  userWord136   16-bit, a setting (the converter writes 0)
//    138      8  userData2     carried over unchanged, not interpreted
//    146     13  postSetting   counted string, capacity 12
//    159     13  loginSetting  counted string, capacity 12
//    172    200  lastRead      100 x 16-bit unsigned: entry k is the number
//                              of the last message read in message area k,
//                              0 = none
//    372     20  (reserved)    written as zeros
//
// The store "USER" has one key, NameKey(userName), of key length 25 without
// duplicates.  Record 0 of user.dat is the store's header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "bbsdata/bytes.h"

namespace bbs {

constexpr size_t kUserRecordSize = 392;
constexpr const char* kUserStoreName = "USER";
constexpr const char* kUserDataFileName = "user.dat";
constexpr int kUserKeyCount = 1;
constexpr uint8_t kUserKeyLength = 25;
constexpr bool kUserKeyDuplicates = false;

constexpr size_t kUserStoreLink = 0;
constexpr size_t kUserName = 4;
constexpr size_t kUserData = 40;
constexpr size_t kUserDataSize = 96;
constexpr size_t kUserWord136 = 136;
constexpr size_t kUserData2 = 138;
constexpr size_t kUserData2Size = 8;
constexpr size_t kUserPostSetting = 146;
constexpr size_t kUserLoginSetting = 159;
constexpr size_t kUserLastRead = 172;
constexpr int kLastReadCount = 100;
constexpr size_t kUserReserved = 372;
constexpr size_t kUserReservedSize = 20;

struct UserRecord {
  std::array<uint8_t, kUserRecordSize> bytes{};

  int32_t storeLink() const { return GetI32(&bytes[kUserStoreLink]); }
  void setStoreLink(int32_t v) { PutI32(&bytes[kUserStoreLink], v); }
  std::string userName() const { return GetCounted(&bytes[kUserName], 35); }
  void setUserName(const std::string& t) { PutCounted(&bytes[kUserName], 35, t); }
  uint16_t userWord136() const { return GetU16(&bytes[kUserWord136]); }
  void setUserWord136(uint16_t v) { PutU16(&bytes[kUserWord136], v); }
  std::string postSetting() const { return GetCounted(&bytes[kUserPostSetting], 12); }
  void setPostSetting(const std::string& t) { PutCounted(&bytes[kUserPostSetting], 12, t); }
  std::string loginSetting() const { return GetCounted(&bytes[kUserLoginSetting], 12); }
  void setLoginSetting(const std::string& t) { PutCounted(&bytes[kUserLoginSetting], 12, t); }

  // Message area k, 0 <= k < 100.
  uint16_t lastRead(int k) const { return GetU16(&bytes[kUserLastRead + 2 * k]); }
  void setLastRead(int k, uint16_t v) { PutU16(&bytes[kUserLastRead + 2 * k], v); }

  // The uninterpreted blocks are reached through bytes at kUserData,
  // kUserData2 and kUserReserved.
};

// The key the USER store finds a user by: the last word of the trimmed
// name, one blank, then the name up to where that word first occurs, cut
// to 35 characters.  A name of one word is its own key.
//   "JOHN PUBLIC" -> "PUBLIC JOHN "     "SAM SAM" -> "SAM "
std::string NameKey(const std::string& name);
// The same into *key, whose room is kept (one user after another costs no
// allocation).  REQUIRES: key is not &name.
void NameKeyInto(const std::string& name, std::string* key);

}  // namespace bbs
