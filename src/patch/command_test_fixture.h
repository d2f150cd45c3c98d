// A fixture for the tests of patch commands: a target file in a temporary
// folder, a job that patches it in place (or into a copy), and the captured
// output of the commands.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "driver/diagnostic_stream.h"
#include "driver/patch_job.h"
#include "patch/execute_command.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace welpor {

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override { diagnostics().captureInto(&output_); }
  void TearDown() override {
    if (job_.writeHandle >= 0 && job_.writeHandle != job_.readHandle) {
      fileSystem().close(job_.writeHandle);
    }
    if (job_.readHandle >= 0) fileSystem().close(job_.readHandle);
    diagnostics().captureInto(nullptr);
  }

  // Opens `bytes` as the target "t.bin", patched in place.
  void openTarget(const std::string& bytes) {
    dir_.write("t.bin", bytes);
    job_.readHandle = fileSystem().open(dir_.file("t.bin"), OpenMode::kReadWrite, 0);
    ASSERT_GE(job_.readHandle, 0);
    job_.writeHandle = job_.readHandle;
    job_.originalSize = static_cast<std::int32_t>(bytes.size());
    job_.targetName = "t.bin";
  }
  // Rebuilds the section in "copy.bin", as the writing pass does.
  void openCopy() {
    job_.writeHandle = fileSystem().open(dir_.file("copy.bin"), OpenMode::kCreateOrEmpty, 0644);
    ASSERT_GE(job_.writeHandle, 0);
    job_.copyRequested = true;
    job_.passNumber = 1;
  }

  ResultCode run(const char* line, bool writing) {
    return executeCommand(job_, job_.writeHandle, line, writing);
  }
  // Where the target's handle stands.
  std::int64_t readerPosition() { return fileSystem().seek(job_.readHandle, 0, Whence::kCurrent); }

  static std::string pattern(std::size_t n) {
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i);
    return bytes;
  }

  TempDir dir_;
  PatchJob job_;
  std::string output_;
};

}  // namespace welpor
