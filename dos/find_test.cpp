/*
 * Tests the DOS view of host directories: wildcard matching, the order names are returned in,
 * which host names count as DOS names, and searches with FindFirst and FindNext on files the
 * DosTest fixture makes with Put and MakeDir. Most search tests go through FindAll, which runs a
 * whole search and checks that it ends cleanly. Together they pin down the search rules: names
 * come back in upper case, in DosNameLess order, and each name comes once. The attribute mask
 * decides whether directories are included, and entries removed during a search are passed over.
 */
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>

#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/internal.h"
#include "dos/test_helpers.h"

namespace dos {
namespace {

using FindTest = testing::DosTest;

// Gathers every name in the order the search gives them. firstRc reports FindFirst's own code,
// which matters when FindFirst finds nothing and the loop never runs. The closing check accepts
// only kNoMoreFiles, so a search that stops on any other error fails the test.
std::vector<std::string> FindAll(const std::string& pattern, uint8_t mask, int* firstRc = nullptr) {
  std::vector<std::string> names;
  FindData f;
  int rc = FindFirst(pattern, mask, &f);
  if (firstRc != nullptr) *firstRc = rc;
  while (rc == kOk) {
    names.push_back(f.name);
    rc = FindNext(&f);
  }
  EXPECT_EQ(rc, kNoMoreFiles);
  return names;
}

using Names = std::vector<std::string>;

// A '?' at the end of a part may match nothing, but inside a part it must match one character.
// Text after '*' in a part is ignored. Case does not matter. A pattern part with no dot matches
// only names that have no extension.
TEST(PatternTest, DosWildcardMeaning) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"VLMUP???.BB#", "VLMUP1.BB#", true},     // '?' matches nothing at the end
      {"VLMUP???.BB#", "VLMUP.BB#", true},
      {"VLMUP???.BB#", "VLMUP123.BB#", true},
      {"VLMUP???.BB#", "VLMUP1.BBS", false},
      {"VLMUP???.BB#", "VLMUPX.BB", false},
      {"vlmup*.bb#", "VLMUP12.BB#", true},
      {"vlmup*.bb#", "VLMUP.BB#", true},
      {"vlmup*.bb#", "VLMU.BB#", false},
      {"*.msg", "123.MSG", true},
      {"*.msg", "123.MSB", false},
      {"*.msg", "123", false},
      {"*.*", "README", true},
      {"*.*", "A.B", true},
      {"*", "README", true},
      {"*", "README.TXT", false},                // no dot: no extension
      {"????????.???", "A", true},
      {"????????.???", "ABCDEFGH.XYZ", true},
      {"A?C.TXT", "AC.TXT", false},              // '?' inside must match a character
      {"A?C.TXT", "ABC.TXT", true},
      {"A*Z.TXT", "ABC.TXT", true},              // text after '*' is ignored
      {"README.TXT", "readme.txt", true},
      {"README.TX?", "README.TX", true},
      {"README.TX?", "README.T", false},
      {"*.", "README", true},
      {"*.", "README.TXT", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesPattern(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
  }
}

// Each pair is checked in both directions, and each name against itself, so the order is shown to
// be strict and not merely true one way. For example, "A9B" < "A10A" because 9 < 10 is decided
// before the letters. "A09" < "A9" because the values are equal and then '0' < '9'.
TEST(PatternTest, NameOrderComparesDigitRunsByValue) {
  // Each row is strictly ascending; every pair is checked both ways.
  const std::vector<Names> rows = {
      {"8.MSG", "9.MSG", "10.MSG", "11.MSG", "100.MSG", "4294967296.X"},
      {"A", "A1", "A2", "A10", "AB", "B"},
      {"A9B", "A10A", "A10B", "A010C"},   // the value decides before the letters after it
      {"A09", "A9"},                      // equal values: bytes decide
      {"0", "00", "1", "01A"},
      {"99999999999999999999", "100000000000000000000"},  // longer than any integer
      {"MSG.9", "MSG.10", "MSGA.1"},
  };
  for (const Names& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      EXPECT_FALSE(DosNameLess(row[i], row[i])) << row[i];
      for (size_t k = i + 1; k < row.size(); ++k) {
        EXPECT_TRUE(DosNameLess(row[i], row[k])) << row[i] << " < " << row[k];
        EXPECT_FALSE(DosNameLess(row[k], row[i])) << row[k] << " !< " << row[i];
      }
    }
  }
}

TEST_F(FindTest, MessagesComeInNumberOrder) {
  // The host spellings are mixed case and the input order is shuffled. The expected list is upper
  // case and in numeric order.
  for (const char* n : {"10.msg", "9.MSG", "8.msg", "100.msg", "11.Msg", "1.msg"}) Put(n, "");
  EXPECT_EQ(FindAll("*.MSG", 0), (Names{"1.MSG", "8.MSG", "9.MSG", "10.MSG", "11.MSG", "100.MSG"}));
}

TEST(PatternTest, ValidDosNames) {
  // Non-ASCII bytes are accepted. The invalid list covers a base longer than 8, an extension
  // longer than 3, two dots, a leading or trailing dot, spaces, wildcards and several punctuation
  // marks.
  const char* valid[] = {"A", "README.TXT", "ABCDEFGH.XYZ", "VLMUP1.BB#", "NEWIN.$$$",
                         "lower.dat", "A-B_C~1.(X)", "ÄRGER.TXT"};
  const char* invalid[] = {"", ".", "..", ".hidden", "ABCDEFGHI.TXT", "A.TEXT", "A.B.C",
                           "A B.TXT", "A.", "A+B", "A,B", "A;B", "A=B", "A[1]", "A|B",
                           "A\"B", "A:B", "A<B", "A\tB", "A*", "A?"};
  for (const char* n : valid) EXPECT_TRUE(IsDosName(n)) << n;
  for (const char* n : invalid) EXPECT_FALSE(IsDosName(n)) << n;
}

TEST_F(FindTest, MarkerPatternFindsFilesNotDirectories) {
  Put("VLMUP1.BB#", "");
  MakeDir("VLMUP2.BB#");
  Put("vlmup3.bb#", "");
  Put("VLMUP.BBS", "");
  // VLMUP.BBS fails the extension. The directory VLMUP2.BB# appears only when the mask has the
  // 0x10 bit.
  EXPECT_EQ(FindAll("VLMUP???.BB#", 0x27), (Names{"VLMUP1.BB#", "VLMUP3.BB#"}));
  EXPECT_EQ(FindAll("VLMUP???.BB#", 0x37), (Names{"VLMUP1.BB#", "VLMUP2.BB#", "VLMUP3.BB#"}));

  // Only the directory left: nothing is found with 0x27.
  Delete("VLMUP1.BB#");
  Delete("VLMUP3.BB#");
  // Starting at -1 proves that FindFirst itself wrote kNoMoreFiles.
  int rc = -1;
  EXPECT_EQ(FindAll("VLMUP???.BB#", 0x27, &rc), Names{});
  EXPECT_EQ(rc, kNoMoreFiles);
}

TEST_F(FindTest, OnlyDosNamesAreSeenInUpperCaseAndOrder) {
  // Only three of these host names are valid DOS names. The others are not shown at all, not even
  // under a shortened name, as the search for "A LONG~1.TXT" confirms.
  const char* host[] = {"readme.txt", "Zeta.Dat", "alpha", "a long file name.txt",
                        "toolongname.dat", "two.dots.txt", ".hidden", "x.text", "b+c.dat"};
  for (const char* n : host) Put(n, "12345");
  EXPECT_EQ(FindAll("*.*", 0x27), (Names{"ALPHA", "README.TXT", "ZETA.DAT"}));
  EXPECT_EQ(FindAll("????????.???", 0x27), (Names{"ALPHA", "README.TXT", "ZETA.DAT"}));

  FindData f;
  ASSERT_EQ(FindFirst("README.TXT", 0, &f), kOk);
  EXPECT_EQ(f.name, "README.TXT");
  EXPECT_EQ(f.hostName, "readme.txt");
  // This is the length of "12345". Archive is the only attribute of a plain writable file.
  EXPECT_EQ(f.size, 5u);
  EXPECT_EQ(f.attributes, kAttrArchive);
  EXPECT_EQ(FindNext(&f), kNoMoreFiles);
  EXPECT_EQ(FindFirst("A LONG~1.TXT", 0x27, &f), kNoMoreFiles);
}

// Two host files that differ only in case share one DOS name. The size of 6 ("mixed!") and
// hostName show which spelling the search reports.
TEST_F(FindTest, TwoSpellingsOfOneNameAreFoundOnce) {
  Put("summary.dat", "lower");
  Put("Summary.dat", "mixed!");
  FindData f;
  ASSERT_EQ(FindFirst("*.DAT", 0, &f), kOk);
  EXPECT_EQ(f.name, "SUMMARY.DAT");
  EXPECT_EQ(f.hostName, "Summary.dat");  // what opening SUMMARY.DAT reaches
  EXPECT_EQ(f.size, 6u);
  EXPECT_EQ(FindNext(&f), kNoMoreFiles);
}

TEST_F(FindTest, DirectoriesPathsAndTimes) {
  MakeDir("Mail");
  MakeDir("Mail/Echo");
  Put("Mail/Echo/2.msg", "");
  Put("Mail/Echo/10.MSG", "");
  Put("Mail/Echo/1.msg", "");
  // This is what makes kAttrReadOnly appear when 1.MSG is found below.
  ASSERT_EQ(chmod(At("Mail/Echo/1.msg").c_str(), 0444), 0);
  // 1990-02-10 13:45:22 local time: DOS keeps seconds in steps of two.
  struct tm t = {};
  t.tm_year = 90;
  t.tm_mon = 1;
  t.tm_mday = 10;
  t.tm_hour = 13;
  t.tm_min = 45;
  t.tm_sec = 22;
  t.tm_isdst = -1;
  struct timeval times[2] = {{mktime(&t), 0}, {mktime(&t), 0}};
  ASSERT_EQ(utimes(At("Mail/Echo/2.msg").c_str(), times), 0);

  // Drive M: now names the Mail directory, so "M:\ECHO" and the relative "mail/echo" reach the
  // same files.
  setenv("VLM_DRIVE_M", At("Mail").c_str(), 1);
  EXPECT_EQ(FindAll("M:\\ECHO\\*.MSG", 0), (Names{"1.MSG", "2.MSG", "10.MSG"}));
  EXPECT_EQ(FindAll("mail/echo/*.msg", 0), (Names{"1.MSG", "2.MSG", "10.MSG"}));
  EXPECT_EQ(FindAll("m:*.*", 0x10), (Names{"ECHO"}));
  EXPECT_EQ(FindAll("*.*", 0x10), (Names{"MAIL"}));
  // With mask 0 the top level, which holds only the directory MAIL, yields nothing.
  EXPECT_EQ(FindAll("*.*", 0x00), Names{});

  FindData f;
  ASSERT_EQ(FindFirst("MAIL\\ECHO\\1.MSG", 0, &f), kOk);
  EXPECT_EQ(f.attributes, kAttrReadOnly | kAttrArchive);
  ASSERT_EQ(FindFirst("MAIL\\ECHO\\2.MSG", 0, &f), kOk);
  // The time is hours<<11 | minutes<<5 | seconds/2, so 22 s gives 11. The date is (year-1980)<<9 |
  // month<<5 | day, so 1990 gives 10, with month 2 and day 10.
  EXPECT_EQ(f.time, (13 << 11) | (45 << 5) | 11);
  EXPECT_EQ(f.date, (10 << 9) | (2 << 5) | 10);
  ASSERT_EQ(FindFirst("MAIL\\ECHO", 0x10, &f), kOk);
  EXPECT_EQ(f.attributes, kAttrDirectory);

  // A missing directory, or a file used as a directory, gives kPathNotFound, not kNoMoreFiles.
  EXPECT_EQ(FindFirst("NOWHERE\\*.*", 0, &f), kPathNotFound);
  EXPECT_EQ(FindFirst("MAIL\\ECHO\\1.MSG\\*.*", 0, &f), kPathNotFound);
}

TEST_F(FindTest, EntriesRemovedDuringTheSearchArePassedOver) {
  Put("A.DAT", "");
  Put("B.DAT", "");
  Put("C.DAT", "");
  FindData f;
  ASSERT_EQ(FindFirst("*.DAT", 0, &f), kOk);
  EXPECT_EQ(f.name, "A.DAT");
  ASSERT_EQ(Delete("B.DAT"), kOk);
  ASSERT_EQ(FindNext(&f), kOk);
  EXPECT_EQ(f.name, "C.DAT");
  EXPECT_EQ(FindNext(&f), kNoMoreFiles);
  // Once ended, the search keeps returning kNoMoreFiles.
  EXPECT_EQ(FindNext(&f), kNoMoreFiles);
}

// A search holds a few names at a time and reads the directory again for
// the next ones: the names still come each once, in order.
TEST_F(FindTest, ADirectoryLargerThanWhatASearchHoldsIsReadInTurns) {
  // The destructor puts 32768 back when the test leaves, even through a failed ASSERT, so later
  // tests do not run with a window of 3.
  struct Window {
    size_t names;
    ~Window() { internal::SetSearchWindow(32768); }
  } window{3};
  internal::SetSearchWindow(window.names);
  // "2.msg" and "2.MSG", and likewise "3.Msg" and "3.msg", must each come once. README.TXT is
  // excluded by its extension.
  for (const char* n : {"10.msg", "9.MSG", "8.msg", "100.msg", "11.Msg", "1.msg", "2.msg",
                        "2.MSG", "3.Msg", "3.msg", "README.TXT", "sub.msg"}) {
    Put(n, "x");
  }
  MakeDir("DIR.MSG");
  EXPECT_EQ(FindAll("*.MSG", 0), (Names{"1.MSG", "2.MSG", "3.MSG", "8.MSG", "9.MSG", "10.MSG",
                                         "11.MSG", "100.MSG", "SUB.MSG"}));
  EXPECT_EQ(FindAll("*.MSG", 0x10), (Names{"1.MSG", "2.MSG", "3.MSG", "8.MSG", "9.MSG",
                                            "10.MSG", "11.MSG", "100.MSG", "DIR.MSG", "SUB.MSG"}));

  // Files deleted and made while the search goes on, as an import does.
  FindData f;
  ASSERT_EQ(FindFirst("*.MSG", 0, &f), kOk);
  Names seen{f.name};
  ASSERT_EQ(Delete("9.MSG"), kOk);
  // The deleted 9.MSG is skipped. 1.MSB no longer matches, and 1.MSG, already returned, is not
  // returned again.
  ASSERT_EQ(Rename("1.MSG", "1.MSB"), kOk);
  while (FindNext(&f) == kOk) seen.push_back(f.name);
  EXPECT_EQ(seen, (Names{"1.MSG", "2.MSG", "3.MSG", "8.MSG", "10.MSG", "11.MSG", "100.MSG",
                         "SUB.MSG"}));
  EXPECT_EQ(f.hostName, "sub.msg");
}

}  // namespace
}  // namespace dos
