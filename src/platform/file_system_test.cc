/*
 * Runs the host file system against real files in a temporary folder and compares results,
 * positions and file contents with values worked out by hand. The fixture opens names inside that
 * folder and collects the handles, which it closes after each test. Most tests write a file, open
 * it, move or read through the handle, then look at the file again by name, so that both the kept
 * position and the bytes on disk are checked. The cache tests depend on order: a small read must
 * come before the change, or there would be no cached block to go stale.
 */
#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/read_cache.h"
#include "support/byte_pattern.h"
#include "support/temp_dir.h"

namespace welpor {
namespace {

// The host keeps the positions of regular files itself and answers small
// reads from a cached block: both must behave as the kernel's calls would.
class HostFiles : public ::testing::Test {
 protected:
  // Runs before the fixture's members are destroyed, so the handles are closed while the temporary
  // folder still exists. A test that closes a handle itself must also take it out of the list.
  void TearDown() override {
    for (Handle h : handles_) files_.close(h);
  }
  Handle open(const std::string& name, OpenMode mode) {
    Handle h = files_.open(dir_.file(name), mode, 0644).value;
    EXPECT_GE(h, 0);
    handles_.push_back(h);
    return h;
  }
  // A small read (one that may be cached) at `offset`.
  std::string readAt(Handle h, std::int64_t offset, std::size_t count) {
    // Unlike the file system's own readAt(), this moves the handle's position: it ends after the
    // bytes read, so a test that writes next has to seek first.
    EXPECT_EQ(files_.seek(h, offset, Whence::kStart).value, offset);
    std::string bytes(count, '\0');
    long n = files_.read(h, bytes.data(), count).value;
    // Cut to the bytes that arrived, so a short read gives a shorter string; a failed read gives
    // an empty one, just as the end of the file does.
    bytes.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return bytes;
  }

  FileSystem& files_ = hostFileSystem();
  TempDir dir_;
  std::vector<Handle> handles_;
};

// The copy of a missing '!' target takes these bits, as a new file would.
TEST_F(HostFiles, AnEmptyStandInHasTheBitsOfANewFile) {
  SysResult<Handle> empty = files_.openEmpty();
  ASSERT_FALSE(empty.failed());
  handles_.push_back(empty.value);
  EXPECT_EQ(files_.permissions(empty.value).value, 0666);
}

// The position goes 0, 3 after the read, 5 after the write, then 8 - 2 = 6 by the seek from the
// end. Only "GH" is left there, so a read of 4 returns 2, and the next returns 0 without an error
// value.
TEST_F(HostFiles, ReadsWritesAndSeeksMoveThePositionAsTheKernelDoes) {
  dir_.write("f", "ABCDEFGH");
  Handle h = open("f", OpenMode::kReadWrite);
  char bytes[4] = {};
  EXPECT_EQ(files_.read(h, bytes, 3).value, 3);
  EXPECT_EQ(std::string(bytes, 3), "ABC");
  EXPECT_EQ(files_.seek(h, 0, Whence::kCurrent).value, 3);
  EXPECT_EQ(files_.write(h, "xy", 2).value, 2);
  EXPECT_EQ(files_.seek(h, 0, Whence::kCurrent).value, 5);
  EXPECT_EQ(files_.seek(h, -2, Whence::kEnd).value, 6);
  EXPECT_EQ(files_.read(h, bytes, 4).value, 2);
  EXPECT_EQ(std::string(bytes, 2), "GH");
  EXPECT_EQ(files_.read(h, bytes, 4).value, 0);
  EXPECT_EQ(dir_.read("f"), "ABCxyFGH");
}

// Both targets are -1: 4 - 5 from the current position and 8 - 9 from the end. The position must
// still be 4 after the two failures.
TEST_F(HostFiles, ASeekBeforeTheStartFailsAndLeavesThePosition) {
  dir_.write("f", "ABCDEFGH");
  Handle h = open("f", OpenMode::kReadOnly);
  EXPECT_EQ(files_.seek(h, 4, Whence::kStart).value, 4);
  SysResult<std::int64_t> before = files_.seek(h, -5, Whence::kCurrent);
  EXPECT_EQ(before.value, -1);
  EXPECT_EQ(before.error, EINVAL);
  EXPECT_EQ(files_.seek(h, -9, Whence::kEnd).value, -1);
  EXPECT_EQ(files_.seek(h, 0, Whence::kCurrent).value, 4);
}

TEST_F(HostFiles, AWriteAfterTheEndLeavesAHoleOfZeros) {
  dir_.write("f", "AB");
  Handle h = open("f", OpenMode::kReadWrite);
  EXPECT_EQ(files_.seek(h, 4, Whence::kStart).value, 4);
  EXPECT_EQ(files_.write(h, "z", 1).value, 1);
  // The length is given because the literal holds zero bytes; without it the string would stop at
  // "AB".
  EXPECT_EQ(dir_.read("f"), std::string("AB\0\0z", 5));
}

// The file is one block and 10 bytes long. The read at two bytes before the block's end takes two
// bytes from each block, and the one at size - 2 gets two of its four. Seeking to the end or 100
// bytes past it succeeds, and reading there gives nothing.
TEST_F(HostFiles, SmallReadsAcrossBlocksAndAtTheEnd) {
  const std::size_t size = ReadCache::kBlockSize + 10;
  dir_.write("f", bytePattern(size));
  Handle h = open("f", OpenMode::kReadOnly);
  EXPECT_EQ(readAt(h, 0, 4), bytePattern(4));
  EXPECT_EQ(readAt(h, ReadCache::kBlockSize - 2, 4), bytePattern(size).substr(ReadCache::kBlockSize - 2, 4));
  EXPECT_EQ(readAt(h, size - 2, 4), bytePattern(size).substr(size - 2));  // comes up short
  EXPECT_EQ(readAt(h, size, 4), "");
  EXPECT_EQ(readAt(h, size + 100, 1), "");
}

// Reads by turns from more files than the cache holds blocks, each written
// to between the reads: every read gets the file's bytes as they are now.
TEST_F(HostFiles, ReadsByTurnsFromManyFilesGetEachFilesBytes) {
  constexpr int kFiles = static_cast<int>(ReadCache::kBlocks) + 2;
  std::vector<Handle> handles;
  for (int i = 0; i < kFiles; ++i) {
    std::string name(1, 'f');
    name += std::to_string(i);
    dir_.write(name, std::string(8, static_cast<char>('a' + i)));
    handles.push_back(open(name, OpenMode::kReadWrite));
  }
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < kFiles; ++i) {
      // Each round expects what the round before wrote. For file 2, round 0 reads 'c' and writes
      // 'D' ('A' + 2 + 0 + 1); round 1 expects 'A' + 2 + 1, again 'D', and writes 'E' for round 2.
      std::string expected(1, static_cast<char>(round == 0 ? 'a' + i : 'A' + i + round));
      EXPECT_EQ(readAt(handles[static_cast<std::size_t>(i)], 3, 1), expected) << "file " << i;
      char next = static_cast<char>('A' + i + round + 1);
      EXPECT_EQ(files_.seek(handles[static_cast<std::size_t>(i)], 3, Whence::kStart).value, 3);
      EXPECT_EQ(files_.write(handles[static_cast<std::size_t>(i)], &next, 1).value, 1);
    }
  }
}

// Regression: a cached block must never outlive a change to its file.
TEST_F(HostFiles, ACachedBlockSeesEveryWriteToItsFile) {
  dir_.write("f", "ABCDEFGH");
  Handle reader = open("f", OpenMode::kReadWrite);
  Handle other = open("f", OpenMode::kReadWrite);
  EXPECT_EQ(readAt(reader, 2, 1), "C");  // caches the block
  EXPECT_EQ(files_.seek(reader, 2, Whence::kStart).value, 2);
  EXPECT_EQ(files_.write(reader, "c", 1).value, 1);
  EXPECT_EQ(readAt(reader, 2, 2), "cD");
  // This write goes through the second handle, yet the first must see it: a change has to reach
  // the cached bytes whichever handle made it.
  EXPECT_EQ(files_.seek(other, 3, Whence::kStart).value, 3);
  EXPECT_EQ(files_.write(other, "dE", 2).value, 2);
  EXPECT_EQ(readAt(reader, 2, 3), "cdE");
  EXPECT_EQ(readAt(other, 0, 8), "ABcdEFGH");
}

TEST_F(HostFiles, ACachedBlockSeesTheFileGrow) {
  dir_.write("f", "ABC");
  Handle h = open("f", OpenMode::kReadWrite);
  // The short answer must not fix the file's end at 3: once two bytes are appended, the same read
  // has to return all four.
  EXPECT_EQ(readAt(h, 1, 4), "BC");
  EXPECT_EQ(files_.seek(h, 3, Whence::kStart).value, 3);
  EXPECT_EQ(files_.write(h, "DE", 2).value, 2);
  EXPECT_EQ(readAt(h, 1, 4), "BCDE");
}

TEST_F(HostFiles, EmptyingAFileDropsItsCachedBlock) {
  dir_.write("f", "ABCDEFGH");
  Handle reader = open("f", OpenMode::kReadOnly);
  EXPECT_EQ(readAt(reader, 0, 2), "AB");
  // Opening in this mode is itself the change under test; the handle is needed only for the
  // fixture to close.
  open("f", OpenMode::kCreateOrEmpty);
  EXPECT_EQ(readAt(reader, 0, 2), "");
}

TEST_F(HostFiles, AFileOpenedAnewIsReadAnew) {
  dir_.write("f", "ABCDEFGH");
  Handle first = open("f", OpenMode::kReadOnly);
  EXPECT_EQ(readAt(first, 0, 2), "AB");
  files_.close(first);
  // The number of a closed handle can be given out again, so leaving it listed could make TearDown
  // close the second handle twice.
  handles_.clear();
  // The new text has the same length, so the size alone would not show that the file changed.
  dir_.write("f", "abcdefgh");  // changed behind the tool's back while closed
  Handle second = open("f", OpenMode::kReadOnly);
  EXPECT_EQ(readAt(second, 0, 2), "ab");
}

TEST_F(HostFiles, ADeviceKeepsTheKernelsReads) {
  Handle h = files_.open("/dev/null", OpenMode::kReadOnly, 0).value;
  ASSERT_GE(h, 0);
  handles_.push_back(h);
  char byte = 0;
  EXPECT_EQ(files_.read(h, &byte, 1).value, 0);
  EXPECT_EQ(files_.seek(h, 0, Whence::kCurrent).value, 0);
}

TEST_F(HostFiles, AKernelCopyMovesBothKeptPositions) {
  dir_.write("src", "0123456789");
  dir_.write("dst", "abcdefgh");
  Handle source = open("src", OpenMode::kReadOnly);
  Handle destination = open("dst", OpenMode::kReadWrite);
  EXPECT_EQ(files_.seek(source, 2, Whence::kStart).value, 2);
  EXPECT_EQ(files_.seek(destination, 6, Whence::kStart).value, 6);
  SysResult<long> moved = files_.copyRange(source, destination, 5);
  EXPECT_EQ(moved.value, 5);
  EXPECT_EQ(moved.error, 0);
  EXPECT_EQ(files_.seek(source, 0, Whence::kCurrent).value, 7);
  // 6 + 5 = 11, past the old end at 8: the copy replaces "gh" and makes the file three bytes
  // longer.
  EXPECT_EQ(files_.seek(destination, 0, Whence::kCurrent).value, 11);
  EXPECT_EQ(dir_.read("dst"), "abcdef23456");
}

TEST_F(HostFiles, AKernelCopyComesUpShortAtTheEndOfTheSource) {
  dir_.write("src", "0123");
  Handle source = open("src", OpenMode::kReadOnly);
  Handle destination = open("dst", OpenMode::kCreateOrEmpty);
  EXPECT_EQ(files_.seek(source, 1, Whence::kStart).value, 1);
  SysResult<long> moved = files_.copyRange(source, destination, 10);
  EXPECT_EQ(moved.value, 3);
  EXPECT_EQ(moved.error, 0);
  // With the source at its end, nothing moved is a plain result of 0, which lets a copying loop
  // stop.
  EXPECT_EQ(files_.copyRange(source, destination, 10).value, 0);
  EXPECT_EQ(dir_.read("dst"), "123");
}

// Regression: the copied bytes bypass the cache, which must not answer with
// the bytes they replaced.
TEST_F(HostFiles, AKernelCopyReachesTheCachedBlockOfItsDestination) {
  dir_.write("src", "WXYZ");
  dir_.write("dst", "abcdefgh");
  Handle source = open("src", OpenMode::kReadOnly);
  Handle destination = open("dst", OpenMode::kReadWrite);
  EXPECT_EQ(readAt(destination, 2, 3), "cde");  // caches the block
  // The read before left the position at 5, so it is set back to put the four copied bytes over
  // "defg", inside the cached block.
  EXPECT_EQ(files_.seek(destination, 3, Whence::kStart).value, 3);
  EXPECT_EQ(files_.copyRange(source, destination, 4).value, 4);
  EXPECT_EQ(readAt(destination, 2, 6), "cWXYZh");
}

// The kernel's copy reads and writes through positions of its own, which a
// device's handle does not have here: the caller reads and writes instead.
TEST_F(HostFiles, AKernelCopyIsNotOfferedForADevice) {
  dir_.write("src", "0123");
  Handle source = open("src", OpenMode::kReadOnly);
  Handle device = files_.open("/dev/null", OpenMode::kReadWrite, 0).value;
  ASSERT_GE(device, 0);
  handles_.push_back(device);
  SysResult<long> moved = files_.copyRange(source, device, 4);
  EXPECT_EQ(moved.value, 0);
  EXPECT_EQ(moved.error, EINVAL);
  // The refused copy must not advance the source, or the caller's own reads would skip bytes.
  EXPECT_EQ(files_.seek(source, 0, Whence::kCurrent).value, 0);
}

}  // namespace
}  // namespace welpor
