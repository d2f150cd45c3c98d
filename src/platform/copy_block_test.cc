#include "platform/copy_block.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <string>
#include <utility>
#include <vector>

#include "support/faulty_file_system.h"
#include "support/byte_pattern.h"
#include "support/temp_dir.h"

namespace welpor {
namespace {

class CopyBlockTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (source_ >= 0) fileSystem().close(std::exchange(source_, kNoHandle));
    if (destination_ >= 0) fileSystem().close(std::exchange(destination_, kNoHandle));
  }
  bool copies(std::int64_t count) { return !copyBlock(source_, destination_, count).failed(); }
  void open(const std::string& bytes) {
    TearDown();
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

constexpr std::int64_t kMiB = 1 << 20;

// Each way of copying, and the host's refusal of the kernel's copy, which
// must give way to large blocks.
struct Method {
  const char* name;
  CopyMethod first;
  bool kernelRefused;
};
const Method kMethods[] = {
    {"kernel copy", CopyMethod::kKernel, false},
    {"kernel copy not offered", CopyMethod::kKernel, true},
    {"large blocks", CopyMethod::kLargeBlocks, false},
    {"plain blocks", CopyMethod::kPlainBlocks, false},
};

// Whatever moves the bytes, a copy leaves what the plain blocks of 8192
// leave and says the same of where it stopped.
TEST_F(CopyBlockTest, EveryMethodLeavesTheBytesAndTheReportOfThePlainBlocks) {
  struct Case {
    const char* name;
    std::int64_t sourceSize;
    std::int64_t count;
    std::int64_t writeBudget;  // -1: writes do not fail
    std::int64_t copied;       // the bytes in the destination afterwards
    CopyFailure failure;
  };
  const std::int64_t shortSource = 2 * kMiB + 10000;
  const Case cases[] = {
      {"whole copy", 3 * kMiB + 1234, 3 * kMiB + 1234, -1, 3 * kMiB + 1234, {}},
      {"copy of less than the source", 3 * kMiB, 2 * kMiB + 5, -1, 2 * kMiB + 5, {}},
      // The block where the source ends is read, and not written.
      {"source short", shortSource, shortSource + 5000, -1, 2 * kMiB + 8192,
       {CopyFailure::Side::kRead, 0}},
      {"source short inside the first block", 5000, 9000, -1, 0, {CopyFailure::Side::kRead, 0}},
      {"write failing part-way", 3 * kMiB, 3 * kMiB, kMiB + 9000, kMiB + 9000,
       {CopyFailure::Side::kWrite, ENOSPC}},
      {"write failing at once", 3 * kMiB, 3 * kMiB, 0, 0, {CopyFailure::Side::kWrite, ENOSPC}},
  };
  for (const Case& c : cases) {
    for (const Method& method : kMethods) {
      SCOPED_TRACE(std::string(c.name) + ", " + method.name);
      std::string bytes = bytePattern(static_cast<std::size_t>(c.sourceSize));
      open(bytes);
      FaultyFileSystem faulty;
      if (c.writeBudget >= 0) faulty.failWritesAfter(c.writeBudget, ENOSPC);
      if (method.kernelRefused) faulty.refuseCopyRanges(EXDEV);
      ScopedFileSystem scoped(faulty);
      EXPECT_EQ(copyBlock(source_, destination_, c.count, method.first), c.failure);
      EXPECT_EQ(dir_.read("dst"), bytes.substr(0, static_cast<std::size_t>(c.copied)));
    }
  }
}

TEST_F(CopyBlockTest, EveryMethodContinuesFromWhereTheHandlesStand) {
  std::string bytes = bytePattern(2 * kMiB);
  for (const Method& method : kMethods) {
    SCOPED_TRACE(method.name);
    open(bytes);
    FaultyFileSystem faulty;
    if (method.kernelRefused) faulty.refuseCopyRanges(EOPNOTSUPP);
    ScopedFileSystem scoped(faulty);
    fileSystem().seek(source_, 1000, Whence::kStart);
    fileSystem().write(destination_, "ab", 2);
    EXPECT_FALSE(copyBlock(source_, destination_, kMiB + 3, method.first).failed());
    EXPECT_EQ(fileSystem().seek(source_, 0, Whence::kCurrent).value, 1000 + kMiB + 3);
    EXPECT_EQ(fileSystem().seek(destination_, 0, Whence::kCurrent).value, 2 + kMiB + 3);
    EXPECT_EQ(dir_.read("dst"), "ab" + bytes.substr(1000, kMiB + 3));
  }
}

// The kernel's copy is asked for only where both positions lie alike within
// a page; elsewhere the large blocks are faster. The bytes are the same.
TEST_F(CopyBlockTest, KernelCopiesOnlyBetweenPositionsAlikeWithinAPage) {
  struct Case {
    std::int64_t sourceAt, destinationAt;
    bool byKernel;
  };
  const Case cases[] = {
      {0, 0, true}, {1000, 1000, true}, {5000, 904, true}, {1000, 1003, false}, {0, 4095, false},
  };
  std::string bytes = bytePattern(2 * kMiB);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sourceAt) + " to " + std::to_string(c.destinationAt));
    open(bytes);
    std::string head = bytePattern(static_cast<std::size_t>(c.destinationAt));
    fileSystem().write(destination_, head.data(), head.size());
    fileSystem().seek(source_, c.sourceAt, Whence::kStart);
    FaultyFileSystem faulty;
    ScopedFileSystem scoped(faulty);
    EXPECT_TRUE(copies(kMiB + 7));
    EXPECT_EQ(faulty.copyRangeCalls() > 0, c.byKernel);
    EXPECT_EQ(fileSystem().seek(source_, 0, Whence::kCurrent).value, c.sourceAt + kMiB + 7);
    EXPECT_EQ(fileSystem().seek(destination_, 0, Whence::kCurrent).value, c.destinationAt + kMiB + 7);
    EXPECT_EQ(dir_.read("dst"), head + bytes.substr(static_cast<std::size_t>(c.sourceAt), kMiB + 7));
  }
}

// A file-size limit stops the kernel's copy where it stops a write: at the
// limit, with EFBIG (SIGXFSZ ignored, as the tool's callers may have it).
TEST_F(CopyBlockTest, EveryMethodStopsAtAFileSizeLimitAsAWriteDoes) {
  const std::int64_t limit = kMiB + 5000;
  std::string bytes = bytePattern(3 * kMiB);
  for (const Method& method : kMethods) {
    SCOPED_TRACE(method.name);
    open(bytes);
    FaultyFileSystem faulty;
    if (method.kernelRefused) faulty.refuseCopyRanges(ENOSYS);
    ScopedFileSystem scoped(faulty);
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limited = saved;
    limited.rlim_cur = static_cast<rlim_t>(limit);
    void (*handler)(int) = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    CopyFailure failure = copyBlock(source_, destination_, 3 * kMiB, method.first);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, handler);
    EXPECT_EQ(failure, (CopyFailure{CopyFailure::Side::kWrite, EFBIG}));
    EXPECT_EQ(dir_.read("dst"), bytes.substr(0, static_cast<std::size_t>(limit)));
  }
}

// A read that fails leaves the whole blocks before the one it failed in.
TEST_F(CopyBlockTest, FailingReadInLargeBlocksLeavesTheWholePlainBlocksBeforeIt) {
  std::string bytes = bytePattern(3 * kMiB);
  for (CopyMethod first : {CopyMethod::kLargeBlocks, CopyMethod::kPlainBlocks}) {
    open(bytes);
    FaultyFileSystem faulty;
    faulty.failReadsAfter(kMiB + 9000, EIO);
    ScopedFileSystem scoped(faulty);
    EXPECT_EQ(copyBlock(source_, destination_, 3 * kMiB, first),
              (CopyFailure{CopyFailure::Side::kRead, EIO}));
    EXPECT_EQ(dir_.read("dst"), bytes.substr(0, kMiB + 8192));
  }
}

// One error of the kernel's copy cannot say which side failed: the read
// that follows meets the fault and says it. The kernel has by then moved
// the bytes before the fault, which the blocks would have left unwritten
// from the start of their block.
TEST_F(CopyBlockTest, FailingReadInsideAKernelCopyIsStillSaidAsARead) {
  std::string bytes = bytePattern(3 * kMiB);
  open(bytes);
  FaultyFileSystem faulty;
  faulty.failReadsAfter(kMiB + 9000, EIO);
  ScopedFileSystem scoped(faulty);
  EXPECT_EQ(copyBlock(source_, destination_, 3 * kMiB),
            (CopyFailure{CopyFailure::Side::kRead, EIO}));
  EXPECT_EQ(dir_.read("dst"), bytes.substr(0, kMiB + 9000));
}

// Each read sees what the writes before it left: a copy that overlaps its
// source in one file repeats the first block, whichever method is asked for.
TEST_F(CopyBlockTest, ACopyWithinOneFileOverlapsInPlainBlocks) {
  std::string bytes = bytePattern(3 * kMiB);
  std::string expected = bytes.substr(0, 100);
  for (std::int64_t i = 0; i < kMiB / 8192 * 2; ++i) expected += bytes.substr(100, 8192);
  expected += bytes.substr(expected.size());
  for (const Method& method : kMethods) {
    SCOPED_TRACE(method.name);
    open(bytes);
    Handle writer = fileSystem().open(dir_.file("src"), OpenMode::kReadWrite, 0).value;
    ASSERT_GE(writer, 0);
    fileSystem().seek(source_, 100, Whence::kStart);
    fileSystem().seek(writer, 100 + 8192, Whence::kStart);
    EXPECT_FALSE(copyBlock(source_, writer, 2 * kMiB - 8192, method.first).failed());
    fileSystem().close(writer);
    EXPECT_EQ(dir_.read("src"), expected);
  }
}

// The source is a device, which the kernel's copy does not serve here.
TEST_F(CopyBlockTest, ADeviceIsCopiedInBlocks) {
  open("");
  Handle zero = fileSystem().open("/dev/zero", OpenMode::kReadOnly, 0).value;
  ASSERT_GE(zero, 0);
  EXPECT_FALSE(copyBlock(zero, destination_, kMiB + 7).failed());
  fileSystem().close(zero);
  EXPECT_EQ(dir_.read("dst"), std::string(kMiB + 7, '\0'));
}

}  // namespace
}  // namespace welpor
