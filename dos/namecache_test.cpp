// Case-blind names stay right while the directory changes under the kept
// names: by the program's own creates, renames and deletes, and by other
// processes.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "dos/dos.h"
#include "dos/test_helpers.h"

namespace dos {
namespace {

using NameCacheTest = testing::DosTest;

std::string Resolved(const std::string& dosPath) {
  std::string host;
  int rc = ResolvePath(dosPath, &host);
  return rc == kOk ? host : "error " + std::to_string(rc);
}

TEST_F(NameCacheTest, OwnChangesAreSeenAtOnce) {
  MakeDir("Mail");
  Put("Mail/Old.Msg", "x");
  ASSERT_EQ(Resolved("MAIL\\OLD.MSG"), "Mail/Old.Msg");  // the directory is read here

  int h = -1;
  ASSERT_EQ(Create("MAIL\\New.Msg", &h), kOk);
  Close(h);
  EXPECT_EQ(Resolved("MAIL\\NEW.MSG"), "Mail/New.Msg");
  ASSERT_EQ(Rename("MAIL\\NEW.MSG", "MAIL\\Next.Msg"), kOk);
  EXPECT_EQ(Resolved("mail\\new.msg"), "Mail/new.msg");  // gone: the caller's letters
  EXPECT_EQ(Resolved("mail\\next.msg"), "Mail/Next.Msg");
  ASSERT_EQ(Delete("MAIL\\OLD.MSG"), kOk);
  EXPECT_EQ(Resolved("MAIL\\OLD.MSG"), "Mail/OLD.MSG");
  ASSERT_EQ(MakeDirectory("MAIL\\Sub.Dir"), kOk);
  EXPECT_EQ(Resolved("MAIL\\SUB.DIR\\X"), "Mail/Sub.Dir/X");
  EXPECT_EQ(List("Mail"), (std::vector<std::string>{"Next.Msg", "Sub.Dir"}));
}

TEST_F(NameCacheTest, ChangesByAnotherProcessAreSeen) {
  MakeDir("Mail");
  Put("Mail/A.Msg", "x");
  ASSERT_EQ(Resolved("MAIL\\A.MSG"), "Mail/A.Msg");

  // Made, removed and respelled behind the program's back, right after the
  // read (within the same tick of the clock, as often as not).
  struct Step {
    const char* put;     // made by "another process"
    const char* remove;  // removed by it
    const char* dos;     // then looked up
    const char* host;
  } steps[] = {
      {"Mail/Later.Msg", nullptr, "MAIL\\LATER.MSG", "Mail/Later.Msg"},
      {"Mail/b.Msg", nullptr, "mail\\B.MSG", "Mail/b.Msg"},
      {"Mail/a.msg", "Mail/A.Msg", "MAIL\\A.MSG", "Mail/a.msg"},
      {"Mail/LATER.MSG", nullptr, "mail\\later.msg", "Mail/LATER.MSG"},
      {nullptr, "Mail/b.Msg", "MAIL\\b.msg", "Mail/b.msg"},
  };
  for (const Step& s : steps) {
    if (s.put != nullptr) Put(s.put, "y");
    if (s.remove != nullptr) {
      ASSERT_EQ(unlink(At(s.remove).c_str()), 0);
    }
    EXPECT_EQ(Resolved(s.dos), s.host) << s.dos;
  }
}

TEST_F(NameCacheTest, ADirectoryReplacedOrLeftIsReadAfresh) {
  MakeDir("Area");
  Put("Area/File.Zip", "x");
  ASSERT_EQ(Resolved("AREA\\FILE.ZIP"), "Area/File.Zip");
  ASSERT_EQ(rename(At("Area").c_str(), At("Gone").c_str()), 0);
  MakeDir("Area");
  Put("Area/FiLe.Zip", "y");
  EXPECT_EQ(Resolved("AREA\\FILE.ZIP"), "Area/FiLe.Zip");

  // The same relative name in another current directory.
  ASSERT_EQ(ChangeDirectory("GONE"), kOk);
  Put("Gone/Local.Txt", "z");
  EXPECT_EQ(Resolved("LOCAL.TXT"), "Local.Txt");
  EXPECT_EQ(Resolved("FILE.ZIP"), "File.Zip");
  ASSERT_EQ(ChangeDirectory(".."), kOk);
  EXPECT_EQ(Resolved("LOCAL.TXT"), "LOCAL.TXT");

  // A directory that went away is a missing path, not a kept one.
  ASSERT_EQ(rename(At("Gone").c_str(), At("Elsewhere").c_str()), 0);
  EXPECT_EQ(Resolved("GONE\\FILE.ZIP"), "error 3");
}

// The directories on the way of a path are kept resolved too; a spelling
// that would win, or one that goes, is seen at the next lookup.
TEST_F(NameCacheTest, DirectoriesOnTheWayFollowChangesByAnotherProcess) {
  // Directories last changed an hour ago, so that what is kept of them is
  // believed, until a change shows in their time.
  auto age = [this]() {
    for (const char* d : {".", "mail", "MAIL"}) {
      struct timespec times[2];
      clock_gettime(CLOCK_REALTIME, &times[0]);
      times[0].tv_sec -= 3600;
      times[1] = times[0];
      utimensat(AT_FDCWD, At(d).c_str(), times, 0);
    }
  };
  MakeDir("mail");
  MakeDir("mail/Echo");
  age();
  ASSERT_EQ(Resolved("MAIL\\ECHO\\1.MSG"), "mail/Echo/1.MSG");
  struct Step {
    const char* make;    // a directory made by "another process"
    const char* remove;  // one it removes
    const char* host;    // what MAIL\ECHO\1.MSG is then
  } steps[] = {
      {"MAIL", nullptr, "error 3"},  // the exact spelling wins, and has no ECHO
      {nullptr, "MAIL", "mail/Echo/1.MSG"},
      {"mail/ECHO", nullptr, "mail/ECHO/1.MSG"},
      {nullptr, "mail/ECHO", "mail/Echo/1.MSG"},
      {"mail/EcHo", nullptr, "mail/EcHo/1.MSG"},  // first in byte order now
      {nullptr, "mail/Echo", "mail/EcHo/1.MSG"},
      {nullptr, "mail/EcHo", "error 3"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.host);
    if (s.make != nullptr) MakeDir(s.make);
    if (s.remove != nullptr) {
      ASSERT_EQ(rmdir(At(s.remove).c_str()), 0);
    }
    EXPECT_EQ(Resolved("MAIL\\ECHO\\1.MSG"), s.host);
    age();
    EXPECT_EQ(Resolved("MAIL\\ECHO\\1.MSG"), s.host) << "the first lookup after a while";
    EXPECT_EQ(Resolved("MAIL\\ECHO\\1.MSG"), s.host) << "looked up again";
  }
}

}  // namespace
}  // namespace dos
