// Calls by name go through the folder held since the name's first
// resolution: a folder swapped for a link later cannot lead them elsewhere,
// and a link at a name kept beneath follows the rule of the walk beneath.
#include "platform/held_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/path_parts.h"
#include "support/temp_dir.h"

namespace welpor {
namespace {

namespace fs = std::filesystem;

// The current folder is "work"; "outside" sits beside it, holding a file
// that no call may reach. Names ending in ".j" are made beside others, as
// journals are; names ending in ".own" are the user's own, found where
// they lead; every other relative name is kept beneath the current folder.
class HeldFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.error().empty()) << dir_.error();
    fs::create_directories(dir_.file("work/out"));
    fs::create_directories(dir_.file("work/sub"));
    fs::create_directories(dir_.file("outside"));
    dir_.write("work/out/c.bin", "mine");
    dir_.write("work/sub/real.bin", "real");
    dir_.write("outside/c.bin", "secret");
    previous_ = fs::current_path();
    fs::current_path(dir_.file("work"));
    folders_ = std::make_unique<HeldFolders>(hostFileSystem(), [](const std::string& name) {
      NameReach reach;
      reach.beside = name.ends_with(".j");
      reach.anywhere = name.starts_with("/") || name.ends_with(".own");
      return reach;
    });
  }
  void TearDown() override {
    folders_.reset();
    fs::current_path(previous_);
  }

  // Opens `name` through the held folders and writes `bytes` over its start.
  ErrorNumber writeThrough(const std::string& name, OpenMode mode, const std::string& bytes) {
    SysResult<Handle> opened = folders_->open(name, mode, 0644);
    if (opened.failed()) return opened.error;
    SysResult<long> written = folders_->write(opened.value, bytes.data(), bytes.size());
    folders_->close(opened.value);
    return written.error;
  }
  void swapOutForALinkOutside() {
    fs::rename(dir_.file("work/out"), dir_.file("work/moved"));
    fs::create_directory_symlink(dir_.file("outside"), dir_.file("work/out"));
  }

  TempDir dir_;
  fs::path previous_;
  std::unique_ptr<HeldFolders> folders_;
};

TEST_F(HeldFoldersTest, AFolderSwappedForALinkAfterItsFirstUseIsNotFollowed) {
  ASSERT_EQ(folders_->leadsAbove("out/c.bin"), 0);
  EXPECT_EQ(folders_->firstMovedFolder(), "");
  std::string whole = folders_->canonicalPath("out/c.bin").value;
  swapOutForALinkOutside();
  EXPECT_EQ(writeThrough("out/c.bin", OpenMode::kReadWrite, "MINE"), 0);
  EXPECT_EQ(writeThrough("out/new.bin", OpenMode::kCreateIfMissing, "new"), 0);
  EXPECT_EQ(writeThrough("out/t.j", OpenMode::kCreateNew, "journal"), 0);
  EXPECT_EQ(folders_->rename("out/t.j", "out/u.j", true), 0);
  EXPECT_EQ(folders_->remove("out/u.j"), 0);
  // The tool's own whole names of files in a held folder lead there too.
  EXPECT_EQ(writeThrough(folderOf(whole) + "/w.j", OpenMode::kCreateNew, "w"), 0);
  EXPECT_EQ(folders_->canonicalPath("out/c.bin").value, whole);
  EXPECT_EQ(dir_.read("work/moved/c.bin"), "MINE");
  EXPECT_EQ(dir_.read("work/moved/new.bin"), "new");
  EXPECT_TRUE(dir_.exists("work/moved/w.j"));
  EXPECT_FALSE(dir_.exists("work/moved/u.j"));
  EXPECT_EQ(dir_.read("outside/c.bin"), "secret");
  EXPECT_EQ(fs::directory_iterator(dir_.file("outside"))->path().filename(), "c.bin");
  EXPECT_EQ(folders_->firstMovedFolder(), "out");
}

// The folder's first resolution is the one kept: swapped before it, a link
// out is refused as leading above the current folder.
TEST_F(HeldFoldersTest, AFolderSwappedBeforeItsFirstUseLeadsAbove) {
  swapOutForALinkOutside();
  EXPECT_EQ(folders_->leadsAbove("out/c.bin"), EXDEV);
  EXPECT_EQ(writeThrough("out/c.bin", OpenMode::kReadWrite, "X"), EXDEV);
  EXPECT_EQ(dir_.read("outside/c.bin"), "secret");
}

struct LinkCase {
  const char* link;    // made at work/l.bin
  bool absolute;       // the link holds the whole name of `link` in the temporary folder
  OpenMode mode;
  ErrorNumber error;   // of the open
  const char* madeOrRead;  // the file, under work/, the open reached
};

TEST_F(HeldFoldersTest, ALinkAtTheLastPartFollowsTheRuleBeneath) {
  const LinkCase cases[] = {
      {"sub/real.bin", false, OpenMode::kReadOnly, 0, "sub/real.bin"},
      {"sub/../sub/real.bin", false, OpenMode::kReadWrite, 0, "sub/real.bin"},
      {"sub/made.bin", false, OpenMode::kCreateIfMissing, 0, "sub/made.bin"},  // dangling
      {"work/sub/real.bin", true, OpenMode::kReadOnly, EXDEV, nullptr},  // absolute, even beneath
      {"../outside/c.bin", false, OpenMode::kReadWrite, EXDEV, nullptr},
      {"../outside/new.bin", false, OpenMode::kCreateIfMissing, EXDEV, nullptr},
      {"l.bin", false, OpenMode::kReadOnly, ELOOP, nullptr},
  };
  for (const LinkCase& c : cases) {
    std::string target = c.absolute ? dir_.file(c.link) : c.link;
    fs::remove(dir_.file("work/l.bin"));
    fs::create_symlink(target, dir_.file("work/l.bin"));
    SysResult<Handle> opened = folders_->open("l.bin", c.mode, 0644);
    EXPECT_EQ(opened.error, c.error) << c.link;
    EXPECT_EQ(folders_->leadsAbove("l.bin"), c.error == EXDEV ? EXDEV : 0) << c.link;
    if (!opened.failed()) {
      struct stat got;
      struct stat want;
      ASSERT_EQ(::fstat(opened.value, &got), 0);
      ASSERT_EQ(::stat(dir_.file(std::string("work/") + c.madeOrRead).c_str(), &want), 0) << c.link;
      EXPECT_EQ(got.st_ino, want.st_ino) << c.link;
      folders_->close(opened.value);
    }
  }
  EXPECT_FALSE(dir_.exists("outside/new.bin"));
  EXPECT_EQ(dir_.read("outside/c.bin"), "secret");
}

// A name made beside another is never followed: a link planted there is
// seen as one, refused by an open, and replaced by a rename.
TEST_F(HeldFoldersTest, ALinkAtANameMadeBesideAnotherIsNeverFollowed) {
  fs::create_symlink(dir_.file("outside/c.bin"), dir_.file("work/out/t.j"));
  EXPECT_EQ(folders_->open("out/t.j", OpenMode::kReadOnly, 0).error, ELOOP);
  EXPECT_EQ(folders_->open("out/t.j", OpenMode::kCreateNew, 0644).error, EEXIST);
  EXPECT_TRUE(folders_->status("out/t.j").value.link);
  EXPECT_EQ(folders_->canonicalPath("out/t.j").value, fs::canonical(dir_.file("work/out")).string() + "/t.j");
  dir_.write("work/out/n.j", "new");
  EXPECT_EQ(folders_->rename("out/n.j", "out/t.j", false), 0);
  EXPECT_EQ(dir_.read("work/out/t.j"), "new");
  EXPECT_EQ(dir_.read("outside/c.bin"), "secret");
}

// A user's own name is found where it leads; the same folder met by a name
// kept beneath must lead there beneath too.
TEST_F(HeldFoldersTest, AFolderTheUserReachesByALinkIsNotOneBeneath) {
  fs::create_directory_symlink(dir_.file("outside"), dir_.file("work/own"));
  dir_.write("outside/c.own", "own");
  EXPECT_EQ(folders_->status("own/c.own").value.size, 3);
  EXPECT_EQ(folders_->leadsAbove("own/c.bin"), EXDEV);
  EXPECT_EQ(folders_->open("own/c.bin", OpenMode::kReadOnly, 0).error, EXDEV);
}

}  // namespace
}  // namespace welpor
