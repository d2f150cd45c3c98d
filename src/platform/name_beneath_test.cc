// A name splits into the folder, resolved beneath the held one, and the
// base, which is left for the call that opens it.
#include "platform/name_beneath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace welpor {
namespace {

class NameBeneathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.error().empty()) << dir_.error();
    ASSERT_EQ(::mkdir(dir_.file("a").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(dir_.file("a/b").c_str(), 0700), 0);
    dir_.write("file", "x");
    // Opened through the host's file system directly, so the root stays usable when a test
    // installs another one.
    root_ = hostFileSystem().openFolder(dir_.path()).value;
    ASSERT_GE(root_, 0);
  }
  void TearDown() override { hostFileSystem().close(root_); }
  // A handle carries no name to compare, so the folder is recognised by its device and inode
  // together; an inode number alone is unique only within one device.
  bool isFolder(Handle handle, const std::string& name) {
    struct stat got;
    struct stat want;
    return ::fstat(handle, &got) == 0 && ::stat(dir_.file(name).c_str(), &want) == 0 &&
           got.st_dev == want.st_dev && got.st_ino == want.st_ino;
  }

  TempDir dir_;
  Handle root_ = kNoHandle;
};

TEST_F(NameBeneathTest, SplitsANameIntoItsFolderBeneathAndItsBase) {
  struct Case {
    const char* name;
    const char* folder;  // nullptr: it fails
    const char* base;
    ErrorNumber error;
  };
  // The base is never looked up, so "a/b/missing" succeeds although no such file exists.
  // "../t.bin" has the folder "..", which leaves the root and gives EXDEV, while ".." alone is
  // refused earlier for its base, with EISDIR. "file/t.bin" needs the regular file made in SetUp
  // to act as a folder, hence ENOTDIR.
  const Case kCases[] = {
      {"t.bin", ".", "t.bin", 0},
      {"a/b/t.bin", "a/b", "t.bin", 0},
      {"a/../a/t.bin", "a", "t.bin", 0},
      {"a/b/missing", "a/b", "missing", 0},
      {"", nullptr, "", ENOENT},
      {"a/", nullptr, "", EISDIR},
      {"a/.", nullptr, "", EISDIR},
      {"a/..", nullptr, "", EISDIR},
      {"..", nullptr, "", EISDIR},
      {"../t.bin", nullptr, "", EXDEV},
      {"/t.bin", nullptr, "", EXDEV},
      {"file/t.bin", nullptr, "", ENOTDIR},
      {"c/t.bin", nullptr, "", ENOENT},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SysResult<NameBeneath> opened = openNameBeneath(root_, c.name);
    EXPECT_EQ(opened.error, c.error);
    EXPECT_EQ(opened.value.base, c.base);
    // A failed call hands over no handle, so there is nothing to close.
    if (c.folder == nullptr) {
      EXPECT_EQ(opened.value.folder, kNoHandle);
      continue;
    }
    EXPECT_TRUE(isFolder(opened.value.folder, c.folder));
    hostFileSystem().close(opened.value.folder);
  }
}

// It goes through the file system in use, so that a twin can fail it.
TEST_F(NameBeneathTest, PassesOnTheFileSystemsFailure) {
  // The folder "a" exists and "t.bin" is a valid base, so EMFILE can come only from the installed
  // file system.
  FaultyFileSystem faulty;
  faulty.failFolderOpensBeneath(EMFILE);
  ScopedFileSystem installed(faulty);
  SysResult<NameBeneath> opened = openNameBeneath(root_, "a/t.bin");
  EXPECT_EQ(opened.error, EMFILE);
  EXPECT_EQ(opened.value.folder, kNoHandle);
}

}  // namespace
}  // namespace welpor
