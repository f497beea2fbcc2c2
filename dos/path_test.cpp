#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "dos/dos.h"
#include "dos/test_helpers.h"

namespace dos {
namespace {

using PathTest = testing::DosTest;

TEST_F(PathTest, ComponentsResolveCaseBlind) {
  MakeDir("Bbs");
  MakeDir("Bbs/Mail");
  Put("Bbs/Mail/readme.txt", "x");
  Put("Bbs/NEWIN.DAT", "x");
  // Two spellings of one name: the exact one wins, else the first in byte
  // order ("SUMMARY.DAT" < "summary.dat").
  Put("Bbs/summary.dat", "x");
  Put("Bbs/SUMMARY.DAT", "x");
  Put("Bbs/Summary.dat", "x");

  struct Case {
    const char* dos;
    int rc;
    const char* host;
  } cases[] = {
      {"BBS\\MAIL\\README.TXT", kOk, "Bbs/Mail/readme.txt"},
      {"bbs/mail/Readme.Txt", kOk, "Bbs/Mail/readme.txt"},
      {"BBS\\newin.dat", kOk, "Bbs/NEWIN.DAT"},
      {"BBS\\summary.dat", kOk, "Bbs/summary.dat"},
      {"BBS\\SUMMARY.DAT", kOk, "Bbs/SUMMARY.DAT"},
      {"BBS\\summary.DAT", kOk, "Bbs/SUMMARY.DAT"},
      // A name that does not exist keeps the caller's letters.
      {"bbs\\New.Fil", kOk, "Bbs/New.Fil"},
      {".\\BBS\\.\\MAIL\\..\\NEWIN.DAT", kOk, "Bbs/NEWIN.DAT"},
      {"BBS\\", kOk, "Bbs"},
      {"", kOk, "."},
      // A directory on the way that is missing, or a file used as one.
      {"NOPE\\X.DAT", kPathNotFound, ""},
      {"BBS\\NEWIN.DAT\\X", kPathNotFound, ""},
  };
  for (const Case& c : cases) {
    std::string host;
    EXPECT_EQ(ResolvePath(c.dos, &host), c.rc) << c.dos;
    if (c.rc == kOk) {
      EXPECT_EQ(host, c.host) << c.dos;
    }
  }
}

TEST_F(PathTest, DrivesMapToHostDirectories) {
  MakeDir("d");
  MakeDir("d/Files");
  MakeDir("e");
  setenv("VLM_DRIVE_D", At("d").c_str(), 1);
  setenv("VLM_DRIVE_e", At("e").c_str(), 1);  // either letter case names the drive

  EXPECT_EQ(DriveRoot('D'), At("d"));
  EXPECT_EQ(DriveRoot('d'), At("d"));
  EXPECT_EQ(DriveRoot('E'), At("e"));
  EXPECT_EQ(DriveRoot('Q'), "");
  EXPECT_EQ(DriveRoot('C'), "/");

  std::string host;
  ASSERT_EQ(ResolvePath("d:\\FILES\\A.ZIP", &host), kOk);
  EXPECT_EQ(host, At("d") + "/Files/A.ZIP");
  ASSERT_EQ(ResolvePath("D:/files/", &host), kOk);
  EXPECT_EQ(host, At("d") + "/Files");
  // ".." stops at the drive's root.
  ASSERT_EQ(ResolvePath("D:\\..\\..\\FILES", &host), kOk);
  EXPECT_EQ(host, At("d") + "/Files");
  // A relative path on a drive that is not current starts at its root.
  ASSERT_EQ(ResolvePath("D:FILES", &host), kOk);
  EXPECT_EQ(host, At("d") + "/Files");
  // C is the host root unless mapped.
  ASSERT_EQ(ResolvePath("C:\\TMP", &host), kOk);
  EXPECT_EQ(host, "/tmp");
}

TEST_F(PathTest, AnUnmappedLetterIsNoDrive) {
  // Every way of reaching a path on a letter nobody mapped fails with 15,
  // and nothing appears under the host root.
  MakeDir("c");
  std::string host;
  for (const char* path : {"Q:\\TMP", "q:\\", "Q:GAMES", "Q:", "A:\\X.DAT"}) {
    EXPECT_EQ(ResolvePath(path, &host), kInvalidDrive) << path;
  }
  EXPECT_EQ(MakeDirectory("Q:\\VLMTEST.UNMAPPED"), kInvalidDrive);
  EXPECT_FALSE(std::filesystem::exists("/VLMTEST.UNMAPPED"));
  EXPECT_EQ(ChangeDirectory("Q:\\"), kInvalidDrive);
  int h = -1;
  EXPECT_EQ(Create("Q:\\NEW.DAT", &h), kInvalidDrive);
  EXPECT_EQ(Open("Q:\\TMP", 0, &h), kInvalidDrive);
  FindData find;
  EXPECT_EQ(FindFirst("Q:\\*.*", 0x10, &find), kInvalidDrive);
  EXPECT_EQ(FreeSpace('Q'), -1);
  EXPECT_FALSE(DriveMapped('Q'));
  EXPECT_TRUE(DriveMapped('C'));

  EXPECT_EQ(UnmappedDriveText("q:\\GAMES"),
            "Drive Q: is not mapped: set VLM_DRIVE_Q to the directory it stands for.");
  EXPECT_EQ(UnmappedDriveText("C:\\GAMES"), "");
  EXPECT_EQ(UnmappedDriveText("GAMES"), "");

  // Mapped, the same letter works; mapping C moves it off the host root.
  setenv("VLM_DRIVE_Q", dir_.c_str(), 1);
  ASSERT_EQ(ResolvePath("Q:\\C", &host), kOk);
  EXPECT_EQ(host, At("c"));
  EXPECT_EQ(UnmappedDriveText("Q:\\GAMES"), "");
  setenv("VLM_DRIVE_C", At("c").c_str(), 1);
  ASSERT_EQ(ResolvePath("C:\\X", &host), kOk);
  EXPECT_EQ(host, At("c") + "/X");
}

TEST_F(PathTest, CurrentDriveIsTheLongestMappedPrefix) {
  MakeDir("d");
  MakeDir("d/Sub");
  MakeDir("dx");
  ASSERT_EQ(chdir(At("d/Sub").c_str()), 0);

  // Nothing mapped: C is "/".
  EXPECT_EQ(CurrentDrive(), 'C');
  EXPECT_EQ(CurrentDirectory(), "C:" + [&] {
    std::string s = At("d/Sub");
    for (char& c : s) if (c == '/') c = '\\';
    return s;
  }());

  setenv("VLM_DRIVE_D", At("d").c_str(), 1);
  setenv("VLM_DRIVE_F", dir_.c_str(), 1);
  EXPECT_EQ(CurrentDrive(), 'D');
  EXPECT_EQ(CurrentDirectory(), "D:\\Sub");

  // Ties: the first of C..Z, then A and B; a trailing slash changes nothing.
  setenv("VLM_DRIVE_A", (At("d") + "/").c_str(), 1);
  setenv("VLM_DRIVE_Z", At("d").c_str(), 1);
  EXPECT_EQ(CurrentDrive(), 'D');
  unsetenv("VLM_DRIVE_D");
  EXPECT_EQ(CurrentDrive(), 'Z');
  unsetenv("VLM_DRIVE_Z");
  EXPECT_EQ(CurrentDrive(), 'A');

  // A mapping is a prefix of whole components only: d is not a prefix of dx.
  ASSERT_EQ(chdir(At("dx").c_str()), 0);
  EXPECT_EQ(CurrentDrive(), 'F');
  EXPECT_EQ(CurrentDirectory(), "F:\\dx");
  ASSERT_EQ(chdir(At("d").c_str()), 0);
  EXPECT_EQ(CurrentDirectory(), "A:\\");

  // A relative path on the current drive stays relative to the host's
  // current directory.
  std::string host;
  ASSERT_EQ(ResolvePath("a:sub", &host), kOk);
  EXPECT_EQ(host, "Sub");
}

TEST_F(PathTest, MakeAndChangeDirectory) {
  EXPECT_EQ(MakeDirectory("Work"), kOk);
  EXPECT_EQ(MakeDirectory("WORK"), kAccessDenied);  // exists in another case
  EXPECT_EQ(MakeDirectory("MISSING\\SUB"), kPathNotFound);
  EXPECT_EQ(MakeDirectory("work\\Sub"), kOk);
  EXPECT_EQ(List("Work"), std::vector<std::string>{"Sub"});

  EXPECT_EQ(ChangeDirectory("WORK\\SUB"), kOk);
  char* cwd = getcwd(nullptr, 0);
  EXPECT_EQ(std::string(cwd), At("Work/Sub"));
  free(cwd);
  EXPECT_EQ(ChangeDirectory("..\\..\\NOWHERE"), kPathNotFound);
  Put("plain", "x");
  EXPECT_EQ(ChangeDirectory(At("plain")), kPathNotFound);
  EXPECT_EQ(ChangeDirectory(".."), kOk);
  EXPECT_EQ(ChangeDirectory(".."), kOk);
  cwd = getcwd(nullptr, 0);
  EXPECT_EQ(std::string(cwd), dir_);
  free(cwd);
}

TEST_F(PathTest, FreeSpaceIsCappedAsDosCapsIt) {
  setenv("VLM_DRIVE_D", dir_.c_str(), 1);
  int64_t free = FreeSpace('D');
  EXPECT_GE(free, 0);
  EXPECT_LE(free, 2147483647);
  setenv("VLM_DRIVE_E", At("missing").c_str(), 1);
  EXPECT_EQ(FreeSpace('e'), -1);
}

}  // namespace
}  // namespace dos
