/*
 * Checks the parts of the engine that touch no file. SplitStoreName is tested on spaces,
 * semicolons and missing parts, ForceExtension on replacing or appending an extension, and
 * IntToKey on its two-byte encoding. Each failure names the input it came from.
 */
#include <gtest/gtest.h>

#include "store/store.h"

namespace store {
namespace {

TEST(SplitStoreName, PartsAndDefaults) {
  struct Case {
    const char* name;
    const char* data;
    const char* index;
    const char* save;
    bool saveGiven;
  };
  // Only "A;B;C" gives a save part, so only it has saveGiven true. With one semicolon the save
  // part takes the index part, and with none both take the data part.
  const Case cases[] = {
      {"NEWIN", "NEWIN", "NEWIN", "NEWIN", false},
      {"NEW IN", "NEWIN", "NEWIN", "NEWIN", false},
      {"DATA;IDX", "DATA", "IDX", "IDX", false},
      {"A;B;C", "A", "B", "C", true},
      {" C:\\BBS\\X ; D:\\Y ", "C:\\BBS\\X", "D:\\Y", "D:\\Y", false},
  };
  for (const Case& c : cases) {
    StoreName parts = SplitStoreName(c.name);
    EXPECT_EQ(parts.dataBase, c.data) << c.name;
    EXPECT_EQ(parts.indexBase, c.index) << c.name;
    EXPECT_EQ(parts.saveBase, c.save) << c.name;
    EXPECT_EQ(parts.saveGiven, c.saveGiven) << c.name;
  }
}

TEST(ForceExtension, ReplacesOrAppends) {
  // The dot in "V.1" has a separator after it, so the extension is appended. A trailing dot is
  // kept and the extension follows it.
  const char* cases[][3] = {
      {"NEWIN", "DAT", "NEWIN.DAT"},
      {"C:\\BBS\\NEWIN.OLD", "DAT", "C:\\BBS\\NEWIN.DAT"},
      {"..\\NEWIN", "IX", "..\\NEWIN.IX"},
      {"C:\\V.1\\NEWIN", "DIA", "C:\\V.1\\NEWIN.DIA"},
      {"NEWIN.", "SAV", "NEWIN.SAV"},
  };
  for (auto& c : cases) EXPECT_EQ(ForceExtension(c[0], c[1]), c[2]) << c[0];
}

TEST(IntToKey, HighByteFirstSortsUnsigned) {
  EXPECT_EQ(IntToKey(1), std::string("\x00\x01", 2));
  EXPECT_EQ(IntToKey(256), std::string("\x01\x00", 2));
  // The cast wraps -1 to 65535, so both bytes are 0xFF.
  EXPECT_EQ(IntToKey(static_cast<uint16_t>(-1)), std::string("\xFF\xFF", 2));
  // std::string compares as unsigned char, as the index does.
  EXPECT_LT(IntToKey(1), IntToKey(256));
  EXPECT_LT(IntToKey(256), IntToKey(static_cast<uint16_t>(-1)));
}

}  // namespace
}  // namespace store
