#include "platform/copy_block.h"

#include <gtest/gtest.h>

#include <string>

#include "support/faulty_file_system.h"
#include "support/byte_pattern.h"
#include "support/temp_dir.h"

namespace welpor {
namespace {

class CopyBlockTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (source_ >= 0) fileSystem().close(source_);
    if (destination_ >= 0) fileSystem().close(destination_);
  }
  bool copies(std::int64_t count) { return !copyBlock(source_, destination_, count).failed(); }
  void open(const std::string& bytes) {
    dir_.write("src", bytes);
    source_ = fileSystem().open(dir_.file("src"), OpenMode::kReadOnly, 0).value;
    destination_ = fileSystem().open(dir_.file("dst"), OpenMode::kCreateOrEmpty, 0644).value;
    ASSERT_GE(source_, 0);
    ASSERT_GE(destination_, 0);
  }

  TempDir dir_;
  Handle source_ = kNoHandle;
  Handle destination_ = kNoHandle;
};

}  // namespace

bool operator==(const CopyFailure& a, const CopyFailure& b) {
  return a.side == b.side && a.error == b.error;
}

namespace {

TEST_F(CopyBlockTest, CopiesAcrossBlockBoundaries) {
  std::string bytes = bytePattern(8192 * 5 / 2);
  open(bytes);
  EXPECT_TRUE(copies(static_cast<std::int64_t>(bytes.size())));
  EXPECT_EQ(dir_.read("dst"), bytes);
}

TEST_F(CopyBlockTest, ContinuesFromWhereTheHandlesStand) {
  open("0123456789");
  fileSystem().seek(source_, 4, Whence::kStart);
  fileSystem().write(destination_, "ab", 2);
  EXPECT_TRUE(copies(3));
  EXPECT_EQ(dir_.read("dst"), "ab456");
}

TEST_F(CopyBlockTest, NothingToCopyForZeroOrNegativeCounts) {
  open("abc");
  EXPECT_TRUE(copies(0));
  EXPECT_TRUE(copies(-5));
  EXPECT_EQ(dir_.read("dst"), "");
}

TEST_F(CopyBlockTest, SourceEndingEarlyIsAReadFailureWithoutAnError) {
  open(bytePattern(10000));
  EXPECT_EQ(copyBlock(source_, destination_, 10001), (CopyFailure{CopyFailure::Side::kRead, 0}));
  EXPECT_EQ(dir_.read("dst"), bytePattern(8192)) << "bytes copied so far stay written";
}

TEST_F(CopyBlockTest, FailingWriteSaysWhichAndWhy) {
  open(bytePattern(20000));
  FaultyFileSystem faulty;
  faulty.failWritesAfter(9000, ENOSPC);
  ScopedFileSystem scoped(faulty);
  EXPECT_EQ(copyBlock(source_, destination_, 20000),
            (CopyFailure{CopyFailure::Side::kWrite, ENOSPC}));
}

TEST_F(CopyBlockTest, FailingReadSaysWhichAndWhy) {
  open(bytePattern(20000));
  FaultyFileSystem faulty;
  faulty.failReadsAfter(8192, EIO);
  ScopedFileSystem scoped(faulty);
  EXPECT_EQ(copyBlock(source_, destination_, 20000), (CopyFailure{CopyFailure::Side::kRead, EIO}));
}

}  // namespace
}  // namespace welpor
