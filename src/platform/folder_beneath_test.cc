// The kernel's resolution beneath a held folder and the walk must agree on
// every name: each case runs through both, and each must give the folder
// the case expects or fail with its error.
#include "platform/folder_beneath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace welpor {
namespace {

struct Resolution {
  const char* name;
  FolderResolution resolve;
};
// The kernel's resolution, asked again as long as renames elsewhere on the
// host (other tests run beside this one) keep it from settling a `..`.
SysResult<Handle> openFolderBeneathByKernelSettled(Handle root, const std::string& relativeFolder) {
  SysResult<Handle> opened;
  for (int tries = 0; tries < 1000; ++tries) {
    opened = openFolderBeneathByKernel(root, relativeFolder);
    if (opened.error != EAGAIN) break;
  }
  return opened;
}

const Resolution kResolutions[] = {
    {"openat2", openFolderBeneathByKernelSettled},
    {"walk", openFolderBeneathByWalk},
};

// root/ holds a/b/c, a file, and links of every kind beside outside/.
class FolderBeneath : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.error().empty()) << dir_.error();
    for (const char* folder : {"outside", "root", "root/a", "root/a/b", "root/a/b/c", "root/c"}) {
      ASSERT_EQ(::mkdir(dir_.file(folder).c_str(), 0700), 0) << folder;
    }
    dir_.write("root/file", "x");
    const std::pair<std::string, const char*> kLinks[] = {
        {dir_.file("outside"), "root/absolute"},
        {"..", "root/up"},
        {"../outside", "root/sideways"},
        {"a/b", "root/inside"},
        {"../../c", "root/a/b/back"},
        {"../a/b", "root/a/round"},
        {"../../outside", "root/a/out"},
        {"file", "root/to-file"},
        {"missing", "root/dangling"},
        {"loop", "root/loop"},
    };
    for (const auto& [target, link] : kLinks) {
      ASSERT_EQ(::symlink(target.c_str(), dir_.file(link).c_str()), 0) << link;
    }
    root_ = openRoot();
  }
  void TearDown() override {
    if (root_ >= 0) ::close(root_);
  }
  Handle openRoot() {
    Handle root = hostFileSystem().openFolder(dir_.file("root")).value;
    EXPECT_GE(root, 0);
    return root;
  }
  // True, and said so, for the kernel's resolution where the kernel (or a
  // sandbox) does not offer it: only the walk can be tried then.
  bool unavailable(const Resolution& resolution) {
    if (resolution.resolve != openFolderBeneathByKernelSettled) return false;
    SysResult<Handle> probe = openFolderBeneathByKernel(root_, "");
    if (!probe.failed()) ::close(probe.value);
    if (!kernelCannotResolveBeneath(probe.error)) return false;
    std::printf("openat2 is not offered here (error %d): only the walk is tried\n", probe.error);
    return true;
  }
  // "" when `opened` is the folder `expected` of the temporary folder, else what it is instead.
  std::string mismatch(const SysResult<Handle>& opened, const std::string& expected) {
    if (opened.failed()) return std::string("failed with ") + std::to_string(opened.error);
    struct stat got;
    struct stat want;
    if (::fstat(opened.value, &got) != 0 || ::stat(dir_.file(expected).c_str(), &want) != 0) {
      return "cannot be looked at";
    }
    ::close(opened.value);
    if (got.st_dev != want.st_dev || got.st_ino != want.st_ino) return "another folder";
    return {};
  }

  TempDir dir_;
  Handle root_ = kNoHandle;
};

TEST_F(FolderBeneath, BothResolutionsAgreeOnEveryName) {
  struct Case {
    const char* name;
    const char* folder;  // beneath the temporary folder; nullptr: it fails
    ErrorNumber error;
  };
  const Case kCases[] = {
      {"", "root", 0},
      {".", "root", 0},
      {"a", "root/a", 0},
      {"a/b/c", "root/a/b/c", 0},
      {"a//b/./c/", "root/a/b/c", 0},
      {"a/b/../..", "root", 0},
      {"a/../c", "root/c", 0},
      {"..", nullptr, EXDEV},
      {"a/../..", nullptr, EXDEV},
      {"../root/a", nullptr, EXDEV},
      {"/", nullptr, EXDEV},
      {"absolute", nullptr, EXDEV},
      {"absolute/x", nullptr, EXDEV},
      {"inside", "root/a/b", 0},
      {"inside/c", "root/a/b/c", 0},
      {"inside/back", "root/c", 0},
      {"a/b/back", "root/c", 0},
      {"a/round/c", "root/a/b/c", 0},
      {"inside/..", "root/a", 0},
      {"up", nullptr, EXDEV},
      {"up/root", nullptr, EXDEV},
      {"sideways", nullptr, EXDEV},
      {"a/out", nullptr, EXDEV},
      {"file", nullptr, ENOTDIR},
      {"file/x", nullptr, ENOTDIR},
      {"to-file", nullptr, ENOTDIR},
      {"missing", nullptr, ENOENT},
      {"a/missing/b", nullptr, ENOENT},
      {"dangling", nullptr, ENOENT},
      {"loop", nullptr, ELOOP},
  };
  for (const Resolution& resolution : kResolutions) {
    if (unavailable(resolution)) continue;
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(resolution.name) + " of '" + c.name + "'");
      SysResult<Handle> opened = resolution.resolve(root_, c.name);
      if (c.folder == nullptr) {
        EXPECT_EQ(opened.error, c.error);
        EXPECT_EQ(opened.value, kNoHandle);
        if (!opened.failed()) ::close(opened.value);
      } else {
        EXPECT_EQ(mismatch(opened, c.folder), "");
      }
    }
  }
}

// The handle given back is one to make and make durable names through.
TEST_F(FolderBeneath, GivesAFolderToSyncAndOpenIn) {
  for (const Resolution& resolution : kResolutions) {
    SCOPED_TRACE(resolution.name);
    if (unavailable(resolution)) continue;
    SysResult<Handle> folder = resolution.resolve(root_, "inside");
    ASSERT_FALSE(folder.failed()) << folder.error;
    SysResult<Handle> made =
        hostFileSystem().openIn(folder.value, resolution.name, OpenMode::kCreateNew, 0600);
    ASSERT_FALSE(made.failed()) << made.error;
    EXPECT_EQ(hostFileSystem().syncFolder(folder.value), 0);
    hostFileSystem().close(made.value);
    hostFileSystem().close(folder.value);
    EXPECT_TRUE(dir_.exists(std::string("root/a/b/") + resolution.name));
  }
}

// A folder swapped for a link once the root is held, to another folder or
// back up through `..`, leads nowhere outside; and the root held is the
// folder it was, wherever its name now leads.
TEST_F(FolderBeneath, AFolderSwappedForALinkAfterTheRootIsHeldCannotLeadOutside) {
  ASSERT_EQ(::rename(dir_.file("root/a").c_str(), dir_.file("root/a-was").c_str()), 0);
  ASSERT_EQ(::symlink(dir_.file("outside").c_str(), dir_.file("root/a").c_str()), 0);
  ASSERT_EQ(::rename(dir_.file("root/c").c_str(), dir_.file("root/c-was").c_str()), 0);
  ASSERT_EQ(::symlink("../outside", dir_.file("root/c").c_str()), 0);
  ASSERT_EQ(::rename(dir_.file("root").c_str(), dir_.file("root-was").c_str()), 0);
  ASSERT_EQ(::symlink("outside", dir_.file("root").c_str()), 0);
  for (const Resolution& resolution : kResolutions) {
    SCOPED_TRACE(resolution.name);
    if (unavailable(resolution)) continue;
    EXPECT_EQ(resolution.resolve(root_, "a/b").error, EXDEV);
    EXPECT_EQ(resolution.resolve(root_, "c").error, EXDEV);
    EXPECT_EQ(mismatch(resolution.resolve(root_, "a-was/b"), "root-was/a-was/b"), "");
  }
}

ErrorNumber kernelAnswer = 0;
SysResult<Handle> standInKernel(Handle, const std::string&) { return {kNoHandle, kernelAnswer}; }

TEST_F(FolderBeneath, FallsBackToTheWalkWhereTheKernelCannotResolveBeneath) {
  struct Case {
    ErrorNumber kernel;
    ErrorNumber result;
  };
  const Case kCases[] = {
      {ENOSYS, 0}, {EPERM, 0}, {E2BIG, 0}, {EAGAIN, 0}, {EACCES, EACCES}, {EXDEV, EXDEV},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.kernel);
    kernelAnswer = c.kernel;
    SysResult<Handle> opened = resolveFolderBeneath(root_, "inside/c", standInKernel);
    EXPECT_EQ(opened.error, c.result);
    if (c.result == 0) {
      EXPECT_EQ(mismatch(opened, "root/a/b/c"), "");
    }
  }
}

}  // namespace
}  // namespace welpor
