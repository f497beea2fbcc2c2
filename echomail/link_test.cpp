#include <gtest/gtest.h>

#include <string>

#include "echomail/vlmimp.h"

namespace echomail {
namespace {

TEST(SubjectHashTest, CrcStepWithTheCharacterAfterTheLookup) {
  using std::string;
  struct {
    string subject;
    uint16_t hash;
  } cases[] = {
      {"", 0},
      {"A", 0x0041},                      // T[0] ^ 0 ^ 'A'
      {"AB", 0x4142},                     // T[0] ^ 0x4100 ^ 'B'
      {string("\x01\x00\x00", 3), 0x1021},  // the third step looks up T[1]
      {string("\x02\x00\x00", 3), 0x2042},  // T[2]
      {string("\xFF\x00\x00", 3), 0x1EF0},  // T[255]
  };
  for (const auto& c : cases) EXPECT_EQ(SubjectHash(c.subject), c.hash) << c.subject;
  EXPECT_EQ(SubjectHash("Lunch at noon"), SubjectHash("LUNCH AT NOON"));
  EXPECT_NE(SubjectHash("Lunch"), SubjectHash("Lunch "));
}

}  // namespace
}  // namespace echomail
