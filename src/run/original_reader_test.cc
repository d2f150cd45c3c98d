#include "run/original_reader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace welpor {
namespace {

constexpr std::int64_t kHoleAt = 64 * 1024;
constexpr std::int64_t kSize = 16 * 1024 * 1024;

// "t.bin": 64 KiB of a counting pattern, then a hole to 16 MiB.
class OriginalReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (std::int64_t i = 0; i < kHoleAt; ++i) data_ += static_cast<char>('a' + i % 26);
    dir_.write("t.bin", data_);
    ASSERT_EQ(::truncate(dir_.file("t.bin").c_str(), kSize), 0);
    handle_ = fileSystem().open(dir_.file("t.bin"), OpenMode::kReadOnly, 0).value;
    ASSERT_GE(handle_, 0);
    SysResult<std::int64_t> data = fileSystem().nextData(handle_, kHoleAt);
    if (!data.failed() || data.error != ENXIO) GTEST_SKIP() << "this file system keeps no holes";
  }
  void TearDown() override {
    installFileSystem(previous_);
    if (handle_ >= 0) fileSystem().close(handle_);
  }
  void readThroughFaults() { previous_ = installFileSystem(&faulty_); }

  TempDir dir_;
  std::string data_;
  Handle handle_ = kNoHandle;
  FaultyFileSystem faulty_;
  FileSystem* previous_ = &fileSystem();
};

// The spans of a sparse image's holes hold zeros, known without reading the
// gigabytes around them; those in its data read their own bytes, and never
// the bytes between spans far apart.
TEST_F(OriginalReaderTest, ReadsOnlyTheSpansInDataAndTakesHolesAsZeros) {
  OriginalRanges ranges;
  OriginalReader reader(handle_, ranges);
  readThroughFaults();
  faulty_.failReadsAfter(4 + 3);
  reader.take(10, 4);
  reader.take(40000, 3);
  reader.take(kHoleAt + 5, 2);
  reader.take(kSize - 3, 3);
  EXPECT_EQ(reader.finish(), 0);
  ASSERT_EQ(ranges.count(), 4u);
  EXPECT_EQ(ranges.bytes(0), data_.substr(10, 4));
  EXPECT_EQ(ranges.bytes(1), data_.substr(40000, 3));
  EXPECT_EQ(ranges.bytes(2), std::string(2, '\0'));
  EXPECT_EQ(ranges.bytes(3), std::string(3, '\0'));
  EXPECT_EQ(ranges.offset(3), kSize - 3);
}

// Spans close together are read as one stretch; a span across the edge of
// the data and the hole is read, zeros and all.
TEST_F(OriginalReaderTest, ReadsNearbySpansAndASpanAcrossTheHolesEdge) {
  OriginalRanges ranges;
  OriginalReader reader(handle_, ranges);
  reader.take(100, 1);
  reader.take(102, 2);
  reader.take(kHoleAt - 2, 4);
  EXPECT_EQ(reader.finish(), 0);
  ASSERT_EQ(ranges.count(), 3u);
  EXPECT_EQ(ranges.bytes(1), data_.substr(102, 2));
  EXPECT_EQ(ranges.bytes(2), data_.substr(kHoleAt - 2, 2) + std::string(2, '\0'));
}

// Where the file cannot say where its data lies, every span is read.
TEST_F(OriginalReaderTest, AFailedLookupReadsEverySpan) {
  OriginalRanges ranges;
  OriginalReader reader(handle_, ranges);
  readThroughFaults();
  faulty_.failNextData(EIO);
  reader.take(kHoleAt + 5, 2);
  EXPECT_EQ(reader.finish(), 0);
  EXPECT_EQ(ranges.bytes(0), std::string(2, '\0'));
  faulty_.failReadsAfter(0);
  OriginalRanges more;
  OriginalReader failing(handle_, more);
  failing.take(kHoleAt + 9, 1);
  EXPECT_EQ(failing.finish(), EIO);
}

}  // namespace
}  // namespace welpor
