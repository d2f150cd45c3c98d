#include "section/image_copy.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace welpor {
namespace {

class ImageCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("src", "0123456789");
    Handle source = fileSystem().open(dir_.file("src"), OpenMode::kReadOnly, 0).value;
    destination_ = fileSystem().open(dir_.file("dst"), OpenMode::kCreateOrEmpty, 0644).value;
    ASSERT_GE(source, 0);
    ASSERT_GE(destination_, 0);
    file_ = std::make_shared<FileHandle>(source, false);
    image_ = std::make_unique<ByteImage>(store_, file_, 10);
  }
  void TearDown() override {
    image_.reset();
    file_.reset();
    fileSystem().close(destination_);
  }

  TempDir dir_;
  ByteStore store_;
  std::shared_ptr<FileHandle> file_;
  std::unique_ptr<ByteImage> image_;
  Handle destination_ = kNoHandle;
};

TEST_F(ImageCopyTest, CopiesAPieceOfTheFileAndPutsItsPositionBack) {
  fileSystem().seek(file_->get(), 7, Whence::kStart);
  EXPECT_FALSE(copyImageToFile(*image_, 2, 5, destination_).failed());
  EXPECT_EQ(dir_.read("dst"), "23456");
  EXPECT_EQ(fileSystem().seek(file_->get(), 0, Whence::kCurrent).value, 7);
}

// The copy of a file's piece seeks its source three times: to learn where
// it stands, to the piece, and back. A failure of any of them fails the
// copy, which once went on through the image (or passed over the last)
// and let the run succeed over a call that had failed.
TEST_F(ImageCopyTest, FailedSeekOfTheSourceFailsTheCopy) {
  for (int seeksBefore : {0, 1, 4}) {
    SCOPED_TRACE(seeksBefore);
    FaultyFileSystem faulty;
    faulty.refuseCopyRanges();  // the copy in blocks seeks nothing
    faulty.failSeekAfter(seeksBefore, EIO);
    ScopedFileSystem scoped(faulty);
    CopyFailure failure = copyImageToFile(*image_, 2, 5, destination_);
    EXPECT_EQ(failure.side, CopyFailure::Side::kRead);
    EXPECT_EQ(failure.error, EIO);
  }
}

}  // namespace
}  // namespace welpor
