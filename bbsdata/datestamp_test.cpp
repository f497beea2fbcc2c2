/*
 * Checks the stamp's second-to-year byte order, and that years after 1999 go past 99 (2026 gives
 * 126).
 */
#include "bbsdata/datestamp.h"

#include <gtest/gtest.h>

namespace bbs {
namespace {

TEST(DateStampTest, SecondFirstYearLast) {
  dos::DateTime when{1990, 2, 10, 23, 58, 7, 6};
  EXPECT_EQ(MakeDateStamp(when), (DateStamp{7, 58, 23, 10, 2, 90}));
  when.year = 2026;
  EXPECT_EQ(MakeDateStamp(when)[5], 126);
}

}  // namespace
}  // namespace bbs
