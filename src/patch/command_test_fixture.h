// A fixture for the tests of patch commands: a target file in a temporary
// folder, a job that patches it in place (or into a copy), and the captured
// output of the commands.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/diagnostic_stream.h"
#include "core/patch_job.h"
#include "patch/execute_command.h"
#include "patch/section_output.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace welpor {

// The test verdicts that run() gives beside the exit codes of failures.
inline constexpr int kTestPassed = -1;
inline constexpr int kTestFailed = -2;

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override { diagnostics().captureInto(&output_); }
  void TearDown() override {
    job_.section.view.reset();
    job_.section.rehearsedCopy.reset();
    job_.section.copy.discard();
    if (job_.section.target) job_.section.target->discard();
    diagnostics().captureInto(nullptr);
  }

  // Opens `bytes` as the target "t.bin", patched in place.
  void openTarget(const std::string& bytes) {
    dir_.write("t.bin", bytes);
    SysResult<Handle> opened = fileSystem().open(dir_.file("t.bin"), OpenMode::kReadWrite, 0);
    ASSERT_FALSE(opened.failed());
    job_.section.target = std::make_shared<FileHandle>(opened.value, false);
    job_.section.originalSize = static_cast<std::int32_t>(bytes.size());
    job_.section.view = std::make_shared<ByteImage>(job_.pass.bytes->written, job_.section.target,
                                                    job_.section.originalSize);
    job_.section.targetName = "t.bin";
  }
  // Rebuilds the section in "copy.bin", as the writing pass does.
  void openCopy() {
    SysResult<Handle> opened =
        fileSystem().open(dir_.file("copy.bin"), OpenMode::kCreateOrEmpty, 0644);
    ASSERT_FALSE(opened.failed());
    job_.section.copy = FileHandle(opened.value, true);
    job_.section.copyRequested = true;
    job_.pass.kind = PassKind::kWriting;
  }

  // The copy's bytes, once the writes it holds back are written.
  std::string copyBytes() {
    SectionOutput output(job_);
    EXPECT_FALSE(output.writeHeldFirst());
    return dir_.read("copy.bin");
  }

  // Runs `line` in a pass that writes or does not; returns the exit code of
  // its failure (0 for none) or the test's verdict.
  int run(const char* line, bool writing) {
    job_.pass.writes = writing;
    CommandOutcome outcome = executeCommand(job_, line);
    if (outcome.testVerdict() == Verdict::kPassed) return kTestPassed;
    if (outcome.testVerdict() == Verdict::kFailed) return kTestFailed;
    return outcome.failure().exitStatus();
  }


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
