/*
 * Checks how closeTarget ends a section that openTarget began, with a file system whose closes
 * fail: a failed close gives a warning, while the result stays 0 and the handles are forgotten.
 */
#include "target/target_file.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/diagnostic_stream.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace welpor {
namespace {

class TargetFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    diagnostics().captureInto(&output_);
    dir_.write("t.bin", "ABCDEFGH");
    job_.targetName = dir_.file("t.bin");
    job_.scriptName = "s.pat";
  }
  void TearDown() override { diagnostics().captureInto(nullptr); }

  TempDir dir_;
  PatchJob job_;
  std::string output_;
};

TEST_F(TargetFileTest, FailingClosesWarnButKeepTheResult) {
  job_.copyName = dir_.file("c.bin");
  // In pass 1 a named copy is opened beside the target, so there are two handles to close and two
  // warnings.
  job_.passNumber = 1;
  ASSERT_EQ(openTarget(job_), 0);
  // Drops what openTarget announced, leaving only the warnings to compare.
  output_.clear();
  FaultyFileSystem faulty;
  faulty.failCloses(EIO);
  ScopedFileSystem scoped(faulty);
  EXPECT_EQ(closeTarget(job_), 0);
  EXPECT_EQ(output_, "--close handle did not answer 0.\n--close modhandle did not answer 0.\n");
  EXPECT_EQ(job_.readHandle, kNoHandle);
  EXPECT_EQ(job_.writeHandle, kNoHandle);
}

TEST_F(TargetFileTest, ClosingWithoutATargetClosesNothing) {
  job_.targetName.reset();
  ASSERT_EQ(openTarget(job_), 0);
  FaultyFileSystem faulty;
  faulty.failCloses(EIO);
  ScopedFileSystem scoped(faulty);
  EXPECT_EQ(closeTarget(job_), 0);
  // Without a target no handle is opened, so the failing close is never reached.
  EXPECT_EQ(output_, "");
}

}  // namespace
}  // namespace welpor
