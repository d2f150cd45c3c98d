#include "run/safe_names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/diagnostic_stream.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace welpor {
namespace {

// The run's current folder is "work" inside a temporary folder; "outside"
// sits beside it, reached by ".." or through the link "work/out". A name is
// judged by where it lands, resolved beneath the folder: a relative link
// that stays beneath is followed, an absolute one is refused wherever it
// leads ("work/abs" leads to "work/sub").
class SafeNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    diagnostics().captureInto(&output_);
    std::filesystem::create_directories(dir_.file("work/sub"));
    std::filesystem::create_directories(dir_.file("outside"));
    dir_.write("work/t.bin", "ABCDEFGH");
    dir_.write("outside/x.bin", "secret");
    std::filesystem::create_directory_symlink(dir_.file("outside"), dir_.file("work/out"));
    std::filesystem::create_directory_symlink("sub", dir_.file("work/in"));
    std::filesystem::create_directory_symlink(dir_.file("work/sub"), dir_.file("work/abs"));
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.file("work"));
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    diagnostics().captureInto(nullptr);
  }

  // Each check holds its folders anew, as a run does.
  ResultCode check(const std::string& name) {
    return refuseNameOutside(job_.options, *holdFoldersFor(job_.options), name);
  }

  TempDir dir_;
  std::filesystem::path previous_;
  PatchJob job_;
  std::string output_;
};

struct NameCase {
  const char* name;
  bool allowed;
};

TEST_F(SafeNamesTest, OnlyNamesThatLeadBeneathTheFolderAreAllowed) {
  const NameCase cases[] = {
      {"t.bin", true},           {"./t.bin", true},         {"sub/../t.bin", true},
      {"sub/new.bin", true},     {"in/new.bin", true},      {"../outside/x.bin", false},
      {"sub/../../x.bin", false}, {"/etc/passwd", false},   {"out/x.bin", false},
      {"out/../work/t.bin", false}, {"in/../../outside/x.bin", false},
      {"abs/new.bin", false},    {"in/../t.bin", true},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(check(c.name).exitStatus() == 0, c.allowed) << c.name;
  }
}

TEST_F(SafeNamesTest, TheRefusalNamesTheName) {
  EXPECT_EQ(check("out/x.bin").exitStatus(), 29);
  EXPECT_EQ(output_,
            "'out/x.bin' leads outside the current folder: a script names only files beneath it, "
            "unless\nthe command line gives --any-path.\n");
}

TEST_F(SafeNamesTest, TheCommandLineAllowsAnyNameOrItsOwn) {
  job_.options.ownNames = {"../outside/x.bin"};
  EXPECT_EQ(check("../outside/x.bin").exitStatus(), 0);
  EXPECT_EQ(check("out/x.bin").exitStatus(), 29);
  job_.options.anyPath = true;
  EXPECT_EQ(check("out/x.bin").exitStatus(), 0);
  EXPECT_EQ(check("/etc/passwd").exitStatus(), 0);
}

// A name whose folder cannot be resolved cannot be told to stay beneath:
// it is refused with the error, never taken as beneath.
TEST_F(SafeNamesTest, ANameThatCannotBeResolvedIsRefusedWithTheError) {
  FaultyFileSystem faults;
  faults.failFolderOpensBeneath(EIO);
  ScopedFileSystem scoped(faults);
  EXPECT_EQ(check("sub/new.bin").exitStatus(), 29);
  EXPECT_EQ(output_,
            "welpor(105) Input/output error.\n"
            "Unable to tell where 'sub/new.bin' leads: a script names only files beneath the "
            "current folder.\n");
}

// A folder the command line gives is the user's own, and so is every name
// that goes on from it and stays beneath it, as the folder scripts of
// welpor-diff name their output ("%mac1/sub/a.txt").
TEST_F(SafeNamesTest, ANameThatGoesOnBeneathAnArgumentIsTheUsersOwn) {
  std::filesystem::create_directories(dir_.file("outside/deep"));
  std::filesystem::create_directory_symlink(dir_.file("work"), dir_.file("outside/back"));
  std::filesystem::create_directory_symlink("/etc", dir_.file("outside/etc"));
  job_.options.ownNames = {"../outside"};
  const NameCase cases[] = {
      {"../outside/x.bin", true},
      {"../outside/new.bin", true},
      {"../outside/deep/new.bin", true},
      {"../outside/deep/../x.bin", true},    // still beneath it
      {"../outside/../work/t.bin", false},   // climbs out of it
      {"../outside/back/t.bin", false},      // out of it through a link
      {"../outside/etc/passwd", false},
      {"../outsider/x.bin", false},          // another name that begins alike
      {"../x.bin", false},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(check(c.name).exitStatus() == 0, c.allowed) << c.name;
  }
}

}  // namespace
}  // namespace welpor
