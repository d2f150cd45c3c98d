#include "run/file_locks.h"

#include <gtest/gtest.h>

#include <string>

#include "core/diagnostic_stream.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace welpor {
namespace {

// Another run is played by a second open of the file holding its own lock;
// locks of two open files exclude each other even in one process. The
// faulty file system does not wait, so no test waits.
class FileLocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    diagnostics().captureInto(&output_);
    dir_.write("t.bin", "ABCDEFGH");
  }
  void TearDown() override { diagnostics().captureInto(nullptr); }

  std::shared_ptr<FileHandle> open() {
    SysResult<Handle> opened = fileSystem().open(dir_.file("t.bin"), OpenMode::kReadOnly, 0);
    EXPECT_FALSE(opened.failed());
    return std::make_shared<FileHandle>(opened.value, false);
  }

  TempDir dir_;
  PatchJob job_;
  std::string output_;
  FaultyFileSystem faulty_;
  ScopedFileSystem scoped_{faulty_};
};

TEST_F(FileLocksTest, AFileAnotherRunHoldsIsInUse) {
  std::shared_ptr<FileHandle> other = open();
  ASSERT_EQ(fileSystem().lock(other->get(), true, 0), 0);
  EXPECT_EQ(lockFile(job_, "t.bin", open(), false).exitStatus(), 27);
  EXPECT_EQ(output_, "'t.bin' is in use by another run.\n");
}

TEST_F(FileLocksTest, ReadersShareAFileThatNoRunWrites) {
  std::shared_ptr<FileHandle> other = open();
  ASSERT_EQ(fileSystem().lock(other->get(), false, 0), 0);
  EXPECT_EQ(lockFile(job_, "t.bin", open(), false), kSuccess);
  PatchJob writer;
  EXPECT_EQ(lockFile(writer, "t.bin", open(), true).exitStatus(), 27);
}

TEST_F(FileLocksTest, ARunLocksAFileOnceAndTakesItForItselfWhenItWritesIt) {
  EXPECT_EQ(lockFile(job_, "t.bin", open(), false), kSuccess);
  EXPECT_EQ(lockFile(job_, "t.bin", open(), false), kSuccess);
  EXPECT_EQ(lockFile(job_, "t.bin", open(), true), kSuccess);
  EXPECT_EQ(locksOf(job_.run).held.size(), 1u);
  EXPECT_TRUE(locksOf(job_.run).held[0].exclusive);
  std::shared_ptr<FileHandle> other = open();
  EXPECT_EQ(fileSystem().lock(other->get(), false, 0), EWOULDBLOCK);
}

TEST_F(FileLocksTest, ATrialTakesOnlySharedLocks) {
  job_.options.trial = true;
  EXPECT_EQ(lockFile(job_, "t.bin", open(), true), kSuccess);
  std::shared_ptr<FileHandle> other = open();
  EXPECT_EQ(fileSystem().lock(other->get(), false, 0), 0);
}

}  // namespace
}  // namespace welpor
