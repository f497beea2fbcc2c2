/*
 * Checks ListDirectory against hand-written expectations and against a FindFirst/FindNext search
 * of the same directory. Each case builds a fresh subdirectory of files, directories, symbolic
 * links and FIFOs whose names clash in letter case. Both masks are tried, 0x27 and 0x37, and the
 * expected names show that only 0x37 lets directories through. Results are sorted before
 * comparing, so the order in which either call hands out names does not matter.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/internal.h"
#include "dos/test_helpers.h"

namespace dos {
namespace {

using ListingTest = testing::DosTest;
using Names = std::vector<std::string>;

// The listing visits names in the order the directory gives them, so it sorts them here. rc, when
// given, receives ListDirectory's own result, because an empty list alone cannot tell a failure
// from an empty match.
Names ListSorted(const std::string& pattern, uint8_t mask, int* rc = nullptr) {
  Names names;
  const int result = ListDirectory(pattern, mask, [&names](const std::string& n) { names.push_back(n); });
  if (rc != nullptr) *rc = result;
  std::sort(names.begin(), names.end());
  return names;
}

// Collects names until FindFirst or FindNext returns anything but kOk, which ends the search.
Names SearchSorted(const std::string& pattern, uint8_t mask) {
  Names names;
  FindData f;
  for (int rc = FindFirst(pattern, mask, &f); rc == kOk; rc = FindNext(&f)) names.push_back(f.name);
  std::sort(names.begin(), names.end());
  return names;
}

// One directory's entries: 'f' a file, 'd' a directory, 'l' a link to the
// entry named after the '>', 'p' a FIFO.
struct Entry {
  char kind;
  const char* name;
};

struct Case {
  const char* what;
  std::vector<Entry> entries;
  // A name clashing in case appears once, as the entry that opening its DOS name reaches; if that
  // entry is a directory, the name is missing here.
  Names files;     // found with 0x27
  Names withDirs;  // found with 0x37
};

TEST_F(ListingTest, FindsWhatASearchFindsEachNameOnce) {
  const Case cases[] = {
      {"names in lower case", {{'f', "readme.txt"}, {'f', "a.zip"}}, {"A.ZIP", "README.TXT"},
       {"A.ZIP", "README.TXT"}},
      {"what DOS cannot see",
       {{'f', ".hidden"}, {'f', "toolongname.dat"}, {'f', "two.dots.txt"}, {'f', "a b.txt"},
        {'f', "x.text"}, {'f', "OK"}},
       {"OK"},
       {"OK"}},
      {"upper-case file and lower-case directory of one name",
       {{'f', "A.ZIP"}, {'d', "a.zip"}}, {"A.ZIP"}, {"A.ZIP"}},
      {"upper-case directory and lower-case file of one name: the directory is reached",
       {{'d', "A.ZIP"}, {'f', "a.zip"}}, {}, {"A.ZIP"}},
      {"mixed spelling before the lower-case one", {{'f', "Summary.dat"}, {'d', "summary.dat"}},
       {"SUMMARY.DAT"}, {"SUMMARY.DAT"}},
      {"mixed directory before the lower-case file", {{'d', "Summary.dat"}, {'f', "summary.dat"}},
       {}, {"SUMMARY.DAT"}},
      {"two mixed spellings: the first in byte order", {{'d', "SUmmary.dat"}, {'f', "Summary.dat"}},
       {}, {"SUMMARY.DAT"}},
      {"three spellings of one name",
       {{'f', "NOTE"}, {'f', "Note"}, {'f', "note"}, {'f', "other"}}, {"NOTE", "OTHER"},
       {"NOTE", "OTHER"}},
      {"links and other kinds",
       {{'f', "target"}, {'d', "sub"}, {'l', "tofile>target"}, {'l', "todir>sub"},
        {'l', "dangling>nowhere"}, {'p', "fifo"}},
       {"TARGET", "TOFILE"},
       {"SUB", "TARGET", "TODIR", "TOFILE"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string sub = "case";
    // Removing and remaking the subdirectory keeps one case's entries out of the next case's
    // listing.
    std::filesystem::remove_all(At(sub));
    MakeDir(sub);
    for (const Entry& e : c.entries) {
      const std::string name = e.name;
      const size_t arrow = name.find('>');
      const std::string path = At(sub + "/" + name.substr(0, arrow));
      if (e.kind == 'f') Put(sub + "/" + name, "x");
      if (e.kind == 'd') {
        ASSERT_EQ(mkdir(path.c_str(), 0777), 0);
      }
      if (e.kind == 'p') {
        ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
      }
      if (e.kind == 'l') {
        // The target is relative, so it resolves inside the case directory. A dangling link and a
        // FIFO are neither a file nor a directory once followed, and neither is listed.
        ASSERT_EQ(symlink(name.substr(arrow + 1).c_str(), path.c_str()), 0);
      }
    }
    EXPECT_EQ(ListSorted("CASE\\????????.???", 0x27), c.files);
    EXPECT_EQ(ListSorted("CASE\\????????.???", 0x37), c.withDirs);
    // A search of the same directory agrees.
    EXPECT_EQ(SearchSorted("CASE\\????????.???", 0x27), c.files);
    EXPECT_EQ(SearchSorted("CASE\\????????.???", 0x37), c.withDirs);
  }
}

TEST_F(ListingTest, PatternsPathsAndAMissingDirectory) {
  MakeDir("Mail");
  Put("Mail/1.msg", "");
  Put("Mail/10.MSG", "");
  Put("Mail/2.msb", "");
  EXPECT_EQ(ListSorted("mail\\*.MSG", 0x27), (Names{"1.MSG", "10.MSG"}));
  EXPECT_EQ(ListSorted("MAIL/?.*", 0x27), (Names{"1.MSG", "2.MSB"}));
  ASSERT_EQ(chdir(At("Mail").c_str()), 0);
  EXPECT_EQ(ListSorted("*.*", 0x27), (Names{"1.MSG", "10.MSG", "2.MSB"}));
  int rc = -1;
  // When the directory is missing, the call returns kPathNotFound and visits no name.
  EXPECT_EQ(ListSorted("..\\NOWHERE\\*.*", 0x27, &rc), Names{});
  EXPECT_EQ(rc, kPathNotFound);
  // An empty pattern still succeeds but matches nothing.
  EXPECT_EQ(ListSorted("", 0x27, &rc), Names{});
  EXPECT_EQ(rc, kOk);
}

// Many names in both letter cases, some spelled twice: the listing finds
// what the search finds, in a directory larger than a search holds.
TEST_F(ListingTest, ALargeDirectoryInBothCasesAgreesWithTheSearch) {
  // A window of 64 names makes the search read the directory many times, while the listing reads
  // it once.
  internal::SetSearchWindow(64);
  MakeDir("big");
  for (int i = 0; i < 600; ++i) {
    // Since 37 and 1000 share no factor, i*37 % 1000 differs for each i below 1000, giving 600
    // distinct names. For example, i=1 gives F37.ZIP and i=28 gives F36.ZIP. Names with i%3==0
    // exist only in upper case, i%3==1 only in lower case, and i%3==2 in both.
    std::string name = "F" + std::to_string(i * 37 % 1000) + ".ZIP";
    std::string lower = name;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (i % 3 != 0) Put("big/" + lower, "");
    if (i % 3 != 1) Put("big/" + name, "");
    if (i % 29 == 0) MakeDir("big/D" + std::to_string(i));
  }
  const Names listed = ListSorted("BIG\\*.*", 0x27);
  // The D directories are left out by 0x27, so the count is exactly the 600 file names.
  EXPECT_EQ(listed.size(), 600u);
  EXPECT_EQ(listed, SearchSorted("BIG\\*.*", 0x27));
  EXPECT_EQ(ListSorted("BIG\\*.*", 0x37), SearchSorted("BIG\\*.*", 0x37));
  internal::SetSearchWindow(8192);
}

}  // namespace
}  // namespace dos
