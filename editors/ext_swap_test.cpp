#include "editors/ext_swap.h"

#include <gtest/gtest.h>

namespace editors {
namespace {

TEST(ExtensionOfTest, Cases) {
  struct Case { const char* name; const char* extension; };
  const Case cases[] = {
      {"FILE.ARC", "ARC"},   {"FILE.arc", "arc"},   {"FILE", ""},
      {"FILE.", ""},         {"FILE.ARCX", "ARC"},  {"A.B.ZIP", "ZIP"},
      {"DIR.X\\FILE", ""},   {"DIR\\FILE.LZH", "LZH"}, {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ExtensionOf(c.name), c.extension) << c.name;
}

TEST(SwapExtensionTest, Cases) {
  struct Case { const char* name; const char* extension; const char* result; };
  const Case cases[] = {
      {"FILE.ARC", "ZIP", "FILE.ZIP"},
      {"FILE.ARC", "LZHX", "FILE.LZHX"},
      {"LONGNAME.ARC", "ZIPX", "LONGNAME.ZIP"},  // cut to 12
      {"FILE.AR", "Z", "FILE.Z"},
      // The three characters after the first dot make way; the new
      // extension goes at the end.
      {"A.B.ARC", "ZIP", "A.RCZIP"},
  };
  for (const Case& c : cases) EXPECT_EQ(SwapExtension(c.name, c.extension), c.result) << c.name;
}

}  // namespace
}  // namespace editors
