/*
 * Runs copyBlock between two files in a temporary folder and compares the destination's bytes, the
 * return value and the captured diagnostics. Where the system has to fail, a FaultyFileSystem is
 * put in place only after the files are open, so the copying is what meets the fault.
 */
#include "target/copy_block.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/diagnostic_stream.h"
#include "support/faulty_file_system.h"
#include "support/byte_pattern.h"
#include "support/temp_dir.h"

namespace welpor {
namespace {

class CopyBlockTest : public ::testing::Test {
 protected:
  void SetUp() override { diagnostics().captureInto(&output_); }
  void TearDown() override {
    if (source_ >= 0) fileSystem().close(source_);
    if (destination_ >= 0) fileSystem().close(destination_);
    // The capture points into the fixture, so it has to end before output_ is destroyed.
    diagnostics().captureInto(nullptr);
  }
  void open(const std::string& bytes) {
    dir_.write("src", bytes);
    source_ = fileSystem().open(dir_.file("src"), OpenMode::kReadOnly, 0);
    destination_ = fileSystem().open(dir_.file("dst"), OpenMode::kCreateOrEmpty, 0644);
    ASSERT_GE(source_, 0);
    ASSERT_GE(destination_, 0);
  }

  TempDir dir_;
  Handle source_ = kNoHandle;
  Handle destination_ = kNoHandle;
  std::string output_;
};

TEST_F(CopyBlockTest, CopiesAcrossBlockBoundaries) {
  // 20480 bytes: two full blocks and a last one of 4096.
  std::string bytes = bytePattern(8192 * 5 / 2);
  open(bytes);
  EXPECT_TRUE(copyBlock(source_, destination_, static_cast<std::int64_t>(bytes.size())));
  EXPECT_EQ(dir_.read("dst"), bytes);
  EXPECT_EQ(output_, "");
}

TEST_F(CopyBlockTest, ContinuesFromWhereTheHandlesStand) {
  open("0123456789");
  // The source stands at 4 and the destination at 2, so "456" lands right behind "ab".
  fileSystem().seek(source_, 4, Whence::kStart);
  fileSystem().write(destination_, "ab", 2);
  EXPECT_TRUE(copyBlock(source_, destination_, 3));
  EXPECT_EQ(dir_.read("dst"), "ab456");
}

TEST_F(CopyBlockTest, NothingToCopyForZeroOrNegativeCounts) {
  open("abc");
  EXPECT_TRUE(copyBlock(source_, destination_, 0));
  EXPECT_TRUE(copyBlock(source_, destination_, -5));
  EXPECT_EQ(dir_.read("dst"), "");
}

TEST_F(CopyBlockTest, SourceEndingEarlyIsReportedWithoutASystemError) {
  open(bytePattern(10000));
  // The second block asks for 10001 - 8192 = 1809 bytes and gets 1808, so none of it is written.
  EXPECT_FALSE(copyBlock(source_, destination_, 10001));
  EXPECT_EQ(output_, "read(2)(0) Griping for no apparent reason.\n");
  EXPECT_EQ(dir_.read("dst"), bytePattern(8192)) << "bytes copied so far stay written";
}

TEST_F(CopyBlockTest, FailingWriteIsReported) {
  open(bytePattern(20000));
  FaultyFileSystem faulty;
  // The blocks are 8192, 8192 and 3616 bytes, so the limit of 9000 falls within the second write.
  faulty.failWritesAfter(9000, ENOSPC);
  ScopedFileSystem scoped(faulty);
  EXPECT_FALSE(copyBlock(source_, destination_, 20000));
  EXPECT_EQ(output_, "write(2)(128) No space left on device.\n");
}

TEST_F(CopyBlockTest, FailingReadIsReported) {
  open(bytePattern(20000));
  FaultyFileSystem faulty;
  // The first read uses up the limit exactly, and the second one fails.
  faulty.failReadsAfter(8192, EIO);
  ScopedFileSystem scoped(faulty);
  EXPECT_FALSE(copyBlock(source_, destination_, 20000));
  EXPECT_EQ(output_, "read(2)(105) Input/output error.\n");
}

}  // namespace
}  // namespace welpor
