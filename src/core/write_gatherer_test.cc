#include "core/write_gatherer.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace welpor {
namespace {

constexpr std::int64_t kBlock = WriteGatherer::kBlockSize;

class WriteGathererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("t.bin", std::string(static_cast<std::size_t>(3 * kBlock), '.'));
    handle_ = fileSystem().open(dir_.file("t.bin"), OpenMode::kReadWrite, 0).value;
    ASSERT_GE(handle_, 0);
  }
  void TearDown() override { fileSystem().close(handle_); }

  WriteGatherer::Taken take(WriteGatherer& gatherer, std::int64_t at, const char* bytes) {
    ErrorNumber error = 0;
    WriteGatherer::Taken taken = gatherer.take(
        at, reinterpret_cast<const std::uint8_t*>(bytes), std::char_traits<char>::length(bytes), error);
    EXPECT_EQ(error, 0);
    return taken;
  }
  char byteAt(std::int64_t at) { return dir_.read("t.bin")[static_cast<std::size_t>(at)]; }

  TempDir dir_;
  Handle handle_ = kNoHandle;
};

// The units of a block stay held until a unit of another block comes, and
// then go out together; the last block goes at the flush.
TEST_F(WriteGathererTest, HoldsEachBlockUntilTheWritesMoveOn) {
  WriteGatherer gatherer(handle_, 3 * kBlock);
  EXPECT_EQ(take(gatherer, 10, "A"), WriteGatherer::Taken::kHeldFirst);
  EXPECT_EQ(take(gatherer, 5000, "BB"), WriteGatherer::Taken::kHeld);
  EXPECT_EQ(byteAt(10), '.');
  EXPECT_EQ(take(gatherer, kBlock + 7, "C"), WriteGatherer::Taken::kHeldFirst);
  EXPECT_EQ(byteAt(10), 'A');
  EXPECT_EQ(byteAt(5001), 'B');
  EXPECT_EQ(byteAt(kBlock + 7), '.');
  EXPECT_EQ(gatherer.flush(), 0);
  EXPECT_EQ(byteAt(kBlock + 7), 'C');
  std::string whole = dir_.read("t.bin");
  EXPECT_EQ(whole.size(), static_cast<std::size_t>(3 * kBlock));
  EXPECT_EQ(std::count(whole.begin(), whole.end(), '.'), 3 * kBlock - 4);
}

// A read of the file's bytes sees the held writes laid over it, where it
// overlaps them, and nothing once they are written.
TEST_F(WriteGathererTest, LaysTheHeldWritesOverAReadOfTheFile) {
  WriteGatherer gatherer(handle_, 3 * kBlock);
  take(gatherer, 10, "AB");
  take(gatherer, 20, "C");
  std::string bytes(16, '.');
  auto* buffer = reinterpret_cast<std::uint8_t*>(bytes.data());
  gatherer.layOver(11, buffer, 16);
  EXPECT_EQ(bytes, "B........C......");
  bytes.assign(8, '.');
  gatherer.layOver(0, buffer, 8);
  EXPECT_EQ(bytes, "........");
  EXPECT_EQ(gatherer.flush(), 0);
  bytes.assign(16, '.');
  gatherer.layOver(11, buffer, 16);
  EXPECT_EQ(bytes, std::string(16, '.'));
}

// What cannot be held is written by the caller on its own: a unit across a
// block's end, or past the file's end.
TEST_F(WriteGathererTest, LeavesUnitsAcrossTheBlockOrPastTheEndToTheCaller) {
  WriteGatherer gatherer(handle_, 3 * kBlock);
  EXPECT_EQ(take(gatherer, kBlock - 1, "XY"), WriteGatherer::Taken::kDirect);
  EXPECT_EQ(take(gatherer, 3 * kBlock, "Z"), WriteGatherer::Taken::kDirect);
}

// A sparse image keeps its holes: a block that holds one is not held.
TEST_F(WriteGathererTest, WritesNoBlockThatHoldsAHole) {
  int fd = ::open(dir_.file("sparse.bin").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "data", 4, 0), 4);
  ASSERT_EQ(::ftruncate(fd, 4 * kBlock), 0);
  ::close(fd);
  Handle sparse = fileSystem().open(dir_.file("sparse.bin"), OpenMode::kReadWrite, 0).value;
  SysResult<std::int64_t> hole = fileSystem().nextHole(sparse, 0);
  if (hole.failed() || hole.value >= 4 * kBlock) {
    fileSystem().close(sparse);
    GTEST_SKIP() << "this file system shows no holes";
  }
  WriteGatherer gatherer(sparse, 4 * kBlock);
  ErrorNumber error = 0;
  const std::uint8_t byte = 'x';
  // No block with a hole is read: the writes into a sparse image of
  // terabytes cost a call each, not a read of the zeros around them.
  FaultyFileSystem faulty;
  FileSystem* previous = installFileSystem(&faulty);
  faulty.failReadsAfter(0);
  EXPECT_EQ(gatherer.take(2, &byte, 1, error), WriteGatherer::Taken::kDirect);
  EXPECT_EQ(gatherer.take(kBlock * 2, &byte, 1, error), WriteGatherer::Taken::kDirect);
  EXPECT_EQ(error, 0);
  installFileSystem(previous);
  fileSystem().close(sparse);
}

// A block that fails to be written names the first unit it held.
TEST_F(WriteGathererTest, AFailedBlockNamesItsFirstUnit) {
  FaultyFileSystem faulty;
  FileSystem* previous = installFileSystem(&faulty);
  faulty.failWritesAfter(2);
  WriteGatherer gatherer(handle_, 3 * kBlock);
  ASSERT_EQ(take(gatherer, 100, "A"), WriteGatherer::Taken::kHeldFirst);
  gatherer.firstHeld() = {"100 0x41", "line 1 of 's.pat'", 100, 'A'};
  EXPECT_EQ(take(gatherer, 200, "B"), WriteGatherer::Taken::kHeld);
  EXPECT_EQ(gatherer.flush(), ENOSPC);
  EXPECT_EQ(gatherer.failedUnit().line, "100 0x41");
  EXPECT_EQ(gatherer.failedUnit().offset, 100);
  installFileSystem(previous);
}

}  // namespace
}  // namespace welpor
