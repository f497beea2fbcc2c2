// Owners, modes and fresh work files: what a file the programs make or
// replace looks like on disk afterwards.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "dos/dos.h"
#include "dos/test_helpers.h"

namespace dos {
namespace {

using OwnerTest = testing::DosTest;

// A user and group that exist nowhere else on the host, as a BBS's own.
constexpr uid_t kBbsUser = 1234;
constexpr gid_t kBbsGroup = 2345;

struct stat StatOf(const std::string& host) {
  struct stat st = {};
  EXPECT_EQ(lstat(host.c_str(), &st), 0) << host;
  return st;
}

mode_t ModeOf(const std::string& host) { return StatOf(host).st_mode & 07777; }

void WriteAndClose(int handle, const std::string& text) {
  size_t wrote = 0;
  EXPECT_EQ(Write(handle, text.data(), text.size(), &wrote), kOk);
  EXPECT_EQ(Close(handle), kOk);
}

TEST_F(OwnerTest, CreateNeverWritesThroughALink) {
  // A link planted where a work file or report will be made, pointing at a
  // file outside the BBS directory, and a dangling one.
  MakeDir("outside");
  Put("outside/victim", "precious");
  ASSERT_EQ(symlink(At("outside/victim").c_str(), At("OLD.BB#").c_str()), 0);
  ASSERT_EQ(symlink(At("outside/nothing").c_str(), At("MISSING.FIL").c_str()), 0);
  ASSERT_EQ(symlink(At("outside/victim").c_str(), At("NEWIN.$$$").c_str()), 0);

  int h = -1;
  ASSERT_EQ(Create("OLD.BB#", &h), kOk);
  WriteAndClose(h, "new data");
  ASSERT_EQ(Create("missing.fil", &h), kOk);
  WriteAndClose(h, "list");
  ASSERT_EQ(CreateFresh("NEWIN.$$$", &h), kOk);
  WriteAndClose(h, "work");

  EXPECT_EQ(Get("outside/victim"), "precious");
  EXPECT_FALSE(std::filesystem::exists(At("outside/nothing")));
  for (const char* name : {"OLD.BB#", "MISSING.FIL", "NEWIN.$$$"}) {
    EXPECT_TRUE(S_ISREG(StatOf(At(name)).st_mode)) << name;
  }
  EXPECT_EQ(Get("OLD.BB#"), "new data");
  EXPECT_EQ(Get("NEWIN.$$$"), "work");
}

TEST_F(OwnerTest, FreshWorkFileDropsAHardLinkWhileCreateTruncatesInPlace) {
  MakeDir("outside");
  Put("outside/victim", "precious");
  ASSERT_EQ(link(At("outside/victim").c_str(), At("NEWIN.$$$").c_str()), 0);
  int h = -1;
  ASSERT_EQ(CreateFresh("newin.$$$", &h), kOk);
  WriteAndClose(h, "work");
  EXPECT_EQ(Get("outside/victim"), "precious");
  EXPECT_EQ(Get("NEWIN.$$$"), "work");
  EXPECT_EQ(List(), (std::vector<std::string>{"NEWIN.$$$", "outside"}));

  // A data file made again by Create stays the same file: its inode, its
  // mode and whatever else links to it.
  Put("NODELIST.VLM", "old nodelist");
  ASSERT_EQ(chmod(At("NODELIST.VLM").c_str(), 0640), 0);
  const ino_t inode = StatOf(At("NODELIST.VLM")).st_ino;
  ASSERT_EQ(Create("NODELIST.VLM", &h), kOk);
  WriteAndClose(h, "new");
  EXPECT_EQ(StatOf(At("NODELIST.VLM")).st_ino, inode);
  EXPECT_EQ(ModeOf(At("NODELIST.VLM")), 0640u);
  EXPECT_EQ(Get("NODELIST.VLM"), "new");
}

TEST_F(OwnerTest, AFileMadeForAnEmptiedNameTakesTheFormerFilesMode) {
  // The sequences the programs use to put new data in the place of old:
  // delete then create (the store's index), rename away then create (the
  // store's data file), delete then rename a work file in (the batch
  // editors), rename away then rename a work file in (VLMFILE).
  struct Case {
    const char* name;
    bool renameAway;     // else delete
    bool workFileIn;     // else create at the name
  };
  const Case cases[] = {
      {"NEWIN.IX", false, false},
      {"NEWIN.DAT", true, false},
      {"SECTION.BB#", false, true},
      {"USER.DAT", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put(c.name, "old");
    ASSERT_EQ(chmod(At(c.name).c_str(), 0604), 0);
    if (c.renameAway) {
      ASSERT_EQ(Rename(c.name, "ASIDE.SAV"), kOk);
    } else {
      ASSERT_EQ(Delete(c.name), kOk);
    }
    int h = -1;
    if (c.workFileIn) {
      ASSERT_EQ(CreateFresh("WORK.$$$", &h), kOk);
      WriteAndClose(h, "new");
      ASSERT_EQ(Rename("WORK.$$$", c.name), kOk);
    } else {
      ASSERT_EQ(Create(c.name, &h), kOk);
      WriteAndClose(h, "new");
    }
    EXPECT_EQ(ModeOf(At(c.name)), 0604u);
    EXPECT_EQ(Get(c.name), "new");
    if (c.renameAway) {
      // The old file moved aside keeps its own mode.
      EXPECT_EQ(ModeOf(At("ASIDE.SAV")), 0604u);
      ASSERT_EQ(Delete("ASIDE.SAV"), kOk);
    }
  }

  // A file that was there before the run, moved onto a name the run
  // emptied, keeps its own mode: it is data, not a work file.
  Put("NEWIN.BAK", "old backup");
  ASSERT_EQ(chmod(At("NEWIN.BAK").c_str(), 0600), 0);
  Put("DATA.DAT", "data");
  ASSERT_EQ(chmod(At("DATA.DAT").c_str(), 0644), 0);
  ASSERT_EQ(Delete("NEWIN.BAK"), kOk);
  ASSERT_EQ(Rename("DATA.DAT", "NEWIN.BAK"), kOk);
  EXPECT_EQ(ModeOf(At("NEWIN.BAK")), 0644u);
}

// Files made here are remembered by their inode numbers; a file of ours
// deleted gives its number back, and a data file that gets it later is
// still data.  Work files made and deleted in turn leave numbers free in
// between the ones still made here.
TEST_F(OwnerTest, AnInodeOfADeletedWorkFileTakenByDataIsData) {
  const int kWork = 24;
  for (int i = 0; i < kWork; ++i) {
    int h = -1;
    ASSERT_EQ(CreateFresh(std::to_string(i) + ".$$$", &h), kOk);
    WriteAndClose(h, "work");
  }
  for (int i = 0; i < kWork; i += 2) ASSERT_EQ(Delete(std::to_string(i) + ".$$$"), kOk);
  // Data made behind the programs' back, on the numbers just given up.
  for (int i = 0; i < kWork; i += 2) {
    Put("D" + std::to_string(i) + ".DAT", "data");
    ASSERT_EQ(chmod(At("D" + std::to_string(i) + ".DAT").c_str(), 0644), 0);
  }
  for (int i = 0; i < kWork; ++i) {
    SCOPED_TRACE(i);
    const std::string target = "T" + std::to_string(i) + ".DAT";
    Put(target, "old");
    ASSERT_EQ(chmod(At(target).c_str(), 0604), 0);
    ASSERT_EQ(Delete(target), kOk);
    if (i % 2 == 0) {
      ASSERT_EQ(Rename("D" + std::to_string(i) + ".DAT", target), kOk);
      EXPECT_EQ(ModeOf(At(target)), 0644u) << "data keeps its own mode";
    } else {
      ASSERT_EQ(Rename(std::to_string(i) + ".$$$", target), kOk);
      EXPECT_EQ(ModeOf(At(target)), 0604u) << "a work file takes the former file's mode";
    }
  }
}

TEST_F(OwnerTest, ReplaceFileGivesTheWorkFileTheTargetsModeAndName) {
  Put("NODELIST.VLM", "old");
  ASSERT_EQ(chmod(At("NODELIST.VLM").c_str(), 0660), 0);
  int h = -1;
  ASSERT_EQ(CreateFresh("NODELIST.$$$", &h), kOk);
  WriteAndClose(h, "new");
  ASSERT_EQ(ReplaceFile("NODELIST.$$$", "nodelist.vlm"), kOk);
  EXPECT_EQ(List(), (std::vector<std::string>{"NODELIST.VLM"}));
  EXPECT_EQ(Get("NODELIST.VLM"), "new");
  EXPECT_EQ(ModeOf(At("NODELIST.VLM")), 0660u);

  // No file to replace: the work file simply takes the name.
  ASSERT_EQ(CreateFresh("NETLIST.$$$", &h), kOk);
  WriteAndClose(h, "net");
  ASSERT_EQ(ReplaceFile("NETLIST.$$$", "NETLIST.VLM"), kOk);
  EXPECT_EQ(Get("NETLIST.VLM"), "net");

  EXPECT_EQ(ReplaceFile("GONE.$$$", "NETLIST.VLM"), kFileNotFound);
  EXPECT_EQ(Get("NETLIST.VLM"), "net");
}

// Root gives what it makes to the owner of the directory and keeps the
// owner of what it replaces; CI runs as root.
TEST_F(OwnerTest, RootLeavesFilesToTheDirectorysOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  ASSERT_EQ(chown(dir_.c_str(), kBbsUser, kBbsGroup), 0);
  Put("SUMMARY.IX", "index");
  Put("NODELIST.VLM", "old");
  for (const char* name : {"SUMMARY.IX", "NODELIST.VLM"}) {
    ASSERT_EQ(chown(At(name).c_str(), kBbsUser + 1, kBbsGroup + 1), 0);
    ASSERT_EQ(chmod(At(name).c_str(), 0660), 0);
  }

  int h = -1;
  ASSERT_EQ(Create("MISSING.FIL", &h), kOk);  // a new file
  WriteAndClose(h, "x");
  ASSERT_EQ(Delete("SUMMARY.IX"), kOk);       // made again after a delete
  ASSERT_EQ(Create("SUMMARY.IX", &h), kOk);
  WriteAndClose(h, "y");
  ASSERT_EQ(CreateFresh("NODELIST.$$$", &h), kOk);
  WriteAndClose(h, "z");
  ASSERT_EQ(ReplaceFile("NODELIST.$$$", "NODELIST.VLM"), kOk);
  ASSERT_EQ(MakeDirectory("GAMES"), kOk);

  struct Want {
    const char* name;
    uid_t owner;
    gid_t group;
  };
  for (const Want& w : {Want{"MISSING.FIL", kBbsUser, kBbsGroup},
                        Want{"SUMMARY.IX", kBbsUser + 1, kBbsGroup + 1},
                        Want{"NODELIST.VLM", kBbsUser + 1, kBbsGroup + 1},
                        Want{"GAMES", kBbsUser, kBbsGroup}}) {
    SCOPED_TRACE(w.name);
    struct stat st = StatOf(At(w.name));
    EXPECT_EQ(st.st_uid, w.owner);
    EXPECT_EQ(st.st_gid, w.group);
  }
  EXPECT_EQ(ModeOf(At("SUMMARY.IX")), 0660u);
  EXPECT_EQ(ModeOf(At("NODELIST.VLM")), 0660u);
}

}  // namespace
}  // namespace dos
