#include "platform/copy_block.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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


// Sparse sources: a layout of stretches of data with holes between them,
// made with a truncate and writes so that the holes are the file system's.
struct Extent {
  std::int64_t at;
  std::int64_t length;
};

constexpr std::int64_t kSparseSize = 4 * kMiB;
// Data, a hole, data, a hole, data, and a hole up to the end.
const std::vector<Extent> kLayout = {{0, 65536}, {kMiB, 100000}, {3 * kMiB, 65536}};

class SparseCopyTest : public CopyBlockTest {
 protected:
  void SetUp() override {
    if (!holesKept()) GTEST_SKIP() << "the file system of " << dir_.path() << " keeps no holes";
  }

  // Lays the source out: noise in each extent, zeros elsewhere; the
  // destination starts empty.
  void openSparse(std::int64_t size, const std::vector<Extent>& extents) {
    open("");
    FileSystem& files = fileSystem();
    Handle writer = files.open(dir_.file("src"), OpenMode::kReadWrite, 0).value;
    ASSERT_GE(writer, 0);
    ASSERT_EQ(files.truncate(writer, size), 0);
    bytes_.assign(static_cast<std::size_t>(size), '\0');
    unsigned salt = 0;
    for (const Extent& extent : extents) {
      std::string data = noisePattern(static_cast<std::size_t>(extent.length), ++salt);
      bytes_.replace(static_cast<std::size_t>(extent.at), data.size(), data);
      files.seek(writer, extent.at, Whence::kStart);
      ASSERT_EQ(files.write(writer, data.data(), data.size()).value, extent.length);
    }
    ASSERT_EQ(files.close(writer), 0);
  }

  std::int64_t allocated(const std::string& name) const {
    struct stat st;
    return ::stat(dir_.file(name).c_str(), &st) == 0 ? std::int64_t{st.st_blocks} * 512 : -1;
  }

  // What a copy of [from, from + count) may allocate past the bytes written
  // ahead of it: the data it meets, and a block at each of its edges (the
  // two positions need not share the file system's blocks).
  static std::int64_t allowance(const std::vector<Extent>& extents, std::int64_t from,
                                std::int64_t count, std::int64_t head) {
    constexpr std::int64_t kBlock = 4096;
    auto blocks = [](std::int64_t bytes) { return (bytes + kBlock - 1) / kBlock * kBlock; };
    std::int64_t bytes = blocks(head);
    for (const Extent& extent : extents) {
      std::int64_t start = std::max(extent.at, from);
      std::int64_t end = std::min(extent.at + extent.length, from + count);
      if (start < end) bytes += blocks(end - start) + 2 * kBlock;
    }
    return bytes;
  }

  std::string bytes_;

 private:
  // A file of 1 MiB holding one byte must take less than its size.
  bool holesKept() {
    dir_.write("probe", "");
    FileSystem& files = fileSystem();
    Handle probe = files.open(dir_.file("probe"), OpenMode::kReadWrite, 0).value;
    if (probe < 0) return false;
    bool truncated = files.truncate(probe, kMiB) == 0;
    bool written = files.write(probe, "x", 1).value == 1;
    SysResult<std::int64_t> hole = files.nextHole(probe, 0);
    files.close(probe);
    return truncated && written && !hole.failed() && hole.value < kMiB &&
           allocated("probe") < kMiB / 2;
  }
};

// A copy from a sparse source leaves the bytes a copy of every byte leaves,
// says the same of where it stopped, and allocates only the data it meets.
TEST_F(SparseCopyTest, EveryMethodLeavesTheBytesOfAFullCopyAndAllocatesOnlyTheData) {
  struct Case {
    const char* name;
    std::int64_t from;
    std::int64_t count;
    std::int64_t head;    // bytes written to the destination first
    std::int64_t copied;  // the source's bytes in the destination afterwards
    CopyFailure failure;
  };
  const std::int64_t secondEnd = kMiB + 100000;
  const Case cases[] = {
      {"data, hole, data", 0, secondEnd, 0, secondEnd, {}},
      {"ending in a hole", 0, kSparseSize, 0, kSparseSize, {}},
      {"from inside a hole to inside data", kMiB / 2, 3 * kMiB + 1000 - kMiB / 2, 0,
       3 * kMiB + 1000 - kMiB / 2, {}},
      {"from inside data to inside a hole", 1000, 2 * kMiB - 1000, 0, 2 * kMiB - 1000, {}},
      {"positions not alike within a page", 0, kSparseSize, 3, kSparseSize, {}},
      // The block where the source ends is read, and not written.
      {"source short, ending in a hole", 0, kSparseSize + 5000, 0, kSparseSize,
       {CopyFailure::Side::kRead, 0}},
  };
  for (const Case& c : cases) {
    for (const Method& method : kMethods) {
      SCOPED_TRACE(std::string(c.name) + ", " + method.name);
      openSparse(kSparseSize, kLayout);
      std::string head(static_cast<std::size_t>(c.head), 'h');
      fileSystem().write(destination_, head.data(), head.size());
      fileSystem().seek(source_, c.from, Whence::kStart);
      FaultyFileSystem faulty;
      if (method.kernelRefused) faulty.refuseCopyRanges(EXDEV);
      ScopedFileSystem scoped(faulty);
      EXPECT_EQ(copyBlock(source_, destination_, c.count, method.first), c.failure);
      std::string expected = head + bytes_.substr(static_cast<std::size_t>(c.from),
                                                  static_cast<std::size_t>(c.copied));
      EXPECT_TRUE(dir_.read("dst") == expected) << "the bytes differ from a full copy's";
      if (c.failure.failed()) continue;
      EXPECT_EQ(fileSystem().seek(source_, 0, Whence::kCurrent).value, c.from + c.count);
      EXPECT_EQ(fileSystem().seek(destination_, 0, Whence::kCurrent).value, c.head + c.count);
      EXPECT_EQ(fileSystem().sync(destination_), 0);
      EXPECT_LE(allocated("dst"), allowance(kLayout, c.from, c.count, c.head));
    }
  }
}

// A section's catch-ups copy between the same two handles many times, with
// their ends kept: each copy passes over the holes of its own piece.
TEST_F(SparseCopyTest, CopiesInPiecesWithKeptEndsPassOverTheHoles) {
  openSparse(kSparseSize, kLayout);
  CopyEnds ends;
  std::int64_t done = 0;
  for (std::int64_t piece : {1, 4095, 600000, 1000000, 3, 700000}) {
    EXPECT_FALSE(copyBlock(source_, destination_, piece, ends).failed());
    done += piece;
  }
  EXPECT_FALSE(copyBlock(source_, destination_, kSparseSize - done, ends).failed());
  EXPECT_TRUE(dir_.read("dst") == bytes_) << "the bytes differ from a full copy's";
  EXPECT_EQ(fileSystem().sync(destination_), 0);
  // Each piece may cut an extent: a block more at each cut.
  EXPECT_LE(allocated("dst"), allowance(kLayout, 0, kSparseSize, 0) + 6 * 2 * 4096);
}

// A hole is passed over only where the destination has no bytes: where it
// has, the hole's zeros replace them, and the destination is never cut.
TEST_F(SparseCopyTest, HolesOverBytesOfTheDestinationAreCopiedAsZeros) {
  struct Case {
    const char* name;
    std::int64_t destinationSize;  // bytes there before the copy, from 0
    std::int64_t count;
  };
  const Case cases[] = {
      {"bytes past every hole", kSparseSize + 100, kSparseSize},
      {"bytes up to inside the second hole", 2 * kMiB, kSparseSize},
      {"bytes past the hole the copy ends in", kSparseSize, 3 * kMiB + 65536 + 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    openSparse(kSparseSize, kLayout);
    std::string there(static_cast<std::size_t>(c.destinationSize), 'x');
    fileSystem().write(destination_, there.data(), there.size());
    fileSystem().seek(destination_, 0, Whence::kStart);
    EXPECT_FALSE(copyBlock(source_, destination_, c.count).failed());
    std::string expected = bytes_.substr(0, static_cast<std::size_t>(c.count));
    if (c.destinationSize > c.count) expected += there.substr(expected.size());
    EXPECT_TRUE(dir_.read("dst") == expected) << "the bytes differ from a full copy's";
  }
}

// A pipe has no holes to leave: it gets the zeros. (The kernel's copy asks
// where a handle stands, which a pipe cannot say: the blocks copy to one.)
TEST_F(SparseCopyTest, APipeGetsTheZerosOfTheHoles) {
  const std::int64_t size = kMiB / 2;
  for (CopyMethod first : {CopyMethod::kLargeBlocks, CopyMethod::kPlainBlocks}) {
    openSparse(size, {{0, 4096}, {size / 2, 4096}});
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    if (::fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(kMiB)) < kMiB) {
      ::close(ends[0]);
      ::close(ends[1]);
      GTEST_SKIP() << "no pipe can hold the copy";
    }
    EXPECT_FALSE(copyBlock(source_, ends[1], size, first).failed());
    ::close(ends[1]);
    std::string got;
    char buffer[8192];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
      got.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(ends[0]);
    EXPECT_TRUE(got == bytes_) << "the pipe got other bytes than the file's";
  }
}

// A host that cannot say where data lies has every byte copied, as before
// copies knew of holes; the calls after it fail the copy as the contract
// says.
TEST_F(SparseCopyTest, FailingLookupsCopyEveryByteOrFailTheCopy) {
  struct Case {
    const char* name;
    void (*fault)(FaultyFileSystem&);
    CopyFailure failure;  // none: every byte was copied, holes as zeros
  };
  const Case cases[] = {
      {"data lookup failing", [](FaultyFileSystem& f) { f.failNextData(EIO); }, {}},
      {"data lookup not offered", [](FaultyFileSystem& f) { f.failNextData(EINVAL); }, {}},
      {"hole lookup failing", [](FaultyFileSystem& f) { f.failNextHoles(EIO); },
       {CopyFailure::Side::kRead, EIO}},
      {"growing over the last hole failing", [](FaultyFileSystem& f) { f.failTruncates(EIO); },
       {CopyFailure::Side::kWrite, EIO}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    openSparse(kSparseSize, kLayout);
    FaultyFileSystem faulty;
    c.fault(faulty);
    ScopedFileSystem scoped(faulty);
    EXPECT_EQ(copyBlock(source_, destination_, kSparseSize), c.failure);
    if (c.failure.failed()) continue;
    EXPECT_TRUE(dir_.read("dst") == bytes_) << "the bytes differ from a full copy's";
    EXPECT_GT(faulty.nextDataCalls(), 0);
    EXPECT_EQ(fileSystem().sync(destination_), 0);
    EXPECT_GE(allocated("dst"), kSparseSize);
  }
}

}  // namespace
}  // namespace welpor
