#include "section/target_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "core/diagnostic_stream.h"
#include "run/pending_copies.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace welpor {
namespace {

class TargetFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    diagnostics().captureInto(&output_);
    dir_.write("t.bin", "ABCDEFGH");
    job_.section.targetName = dir_.file("t.bin");
    job_.run.scriptName = "s.pat";
    // The files are named as a command line names them, wherever they are.
    job_.options.anyPath = true;
  }
  void TearDown() override {
    releaseTarget(job_);
    diagnostics().captureInto(nullptr);
  }
  void startWritingPass() { job_.pass = PassState(PassKind::kWriting, true); }
  // A writing pass that copies the whole target over an old copy "c.bin",
  // which is left pending.
  void writeCopyOverAnOldOne() {
    dir_.write("c.bin", "old copy");
    job_.section.copyName = dir_.file("c.bin");
    startWritingPass();
    ASSERT_FALSE(openTarget(job_));
    EXPECT_FALSE(copyRestOfSection(job_, kSuccess));
    EXPECT_FALSE(closeTarget(job_));
  }

  TempDir dir_;
  PatchJob job_;
  std::string output_;
};

// A copy whose close or sync fails may not hold what was written, and fails
// the run. (The target stays open to the end of the run, which holds its lock.)
struct CopyFaultCase {
  const char* name;
  void (*inject)(FaultyFileSystem&);
  const char* warning;
};

class CopyFaultTest : public TargetFileTest, public ::testing::WithParamInterface<CopyFaultCase> {};

TEST_P(CopyFaultTest, FailsTheRun) {
  job_.section.copyName = dir_.file("c.bin");
  startWritingPass();
  ASSERT_FALSE(openTarget(job_));
  output_.clear();
  FaultyFileSystem faulty;
  GetParam().inject(faulty);
  ScopedFileSystem scoped(faulty);
  EXPECT_EQ(closeTarget(job_).exitStatus(), 25);
  EXPECT_EQ(output_, std::string(GetParam().warning) + "welpor(105) Input/output error.\n" +
                         "Unable to write the copy '" + dir_.file("c.bin") + "' to the disk.\n");
  EXPECT_FALSE(job_.section.target);
  EXPECT_FALSE(job_.section.copy.isOpen());
  discardPendingCopies(job_.run.pendingCopies);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CopyFaultTest,
    ::testing::Values(
        CopyFaultCase{"Close", [](FaultyFileSystem& f) { f.failCloses(EIO); },
                      "--close modhandle did not answer 0.\n"},
        CopyFaultCase{"Sync", [](FaultyFileSystem& f) { f.failSyncs(EIO); }, ""}),
    [](const ::testing::TestParamInfo<CopyFaultCase>& param) { return param.param.name; });

// Without syncing, a run never asks for one: the copy and the target patched
// in place close, and the copy takes its name, where every fsync would fail.
TEST_F(TargetFileTest, WithoutSyncingNoFsyncIsAskedFor) {
  job_.options.sync = false;
  FaultyFileSystem faulty;
  faulty.failSyncs(EIO);
  ScopedFileSystem scoped(faulty);
  writeCopyOverAnOldOne();
  EXPECT_EQ(commitPendingCopies(job_.run.pendingCopies, Durability::kSynced, false), kSuccess);
  EXPECT_EQ(dir_.read("c.bin"), "ABCDEFGH");
  EXPECT_EQ(output_.find("Input/output error"), std::string::npos);
}

// The copy takes its name only once the run has succeeded; until then, and
// after a failure, the name holds what it held before.
TEST_F(TargetFileTest, ACopyTakesItsNameOnlyWhenCommitted) {
  writeCopyOverAnOldOne();
  EXPECT_EQ(dir_.read("c.bin"), "old copy");
  ASSERT_EQ(job_.run.pendingCopies.size(), 1u);
  EXPECT_EQ(commitPendingCopies(job_.run.pendingCopies, Durability::kSynced, false), kSuccess);
  EXPECT_EQ(dir_.read("c.bin"), "ABCDEFGH");
  EXPECT_TRUE(job_.run.pendingCopies.empty());
}

TEST_F(TargetFileTest, AFailedRenameLeavesTheOldCopyAndNoTemporaryFile) {
  writeCopyOverAnOldOne();
  std::string temporary = job_.run.pendingCopies.at(0).file.name();
  FaultyFileSystem faulty;
  faulty.failRenames(EIO);
  ScopedFileSystem scoped(faulty);
  output_.clear();
  EXPECT_EQ(commitPendingCopies(job_.run.pendingCopies, Durability::kSynced, false).exitStatus(), 25);
  EXPECT_EQ(output_, "welpor(105) Input/output error.\nUnable to put the copy '" +
                         dir_.file("c.bin") + "' in place.\n");
  EXPECT_EQ(dir_.read("c.bin"), "old copy");
  EXPECT_TRUE(fileSystem().status(temporary).failed());
}

// A copy over a file whose existence cannot be told would be put in place
// the wrong way (refusing to replace what is there, or replacing what came
// meanwhile): it is not begun.
TEST_F(TargetFileTest, NoCopyIsBegunWhenWhetherItReplacesAFileIsUnknown) {
  FaultyFileSystem faulty;
  faulty.failStatus(EIO);
  ScopedFileSystem scoped(faulty);
  SysResult<Handle> created = createPendingCopy(job_.run.pendingCopies, dir_.file("c.bin"), 0644, "");
  EXPECT_TRUE(created.failed());
  EXPECT_EQ(created.error, EIO);
  EXPECT_TRUE(job_.run.pendingCopies.empty());
  auto entries = std::filesystem::directory_iterator(dir_.path());
  EXPECT_EQ(std::distance(begin(entries), end(entries)), 1);  // only t.bin
}

TEST_F(TargetFileTest, ClosingWithoutATargetClosesNothing) {
  job_.section.targetName.reset();
  ASSERT_FALSE(openTarget(job_));
  FaultyFileSystem faulty;
  faulty.failCloses(EIO);
  ScopedFileSystem scoped(faulty);
  EXPECT_EQ(closeTarget(job_), kSuccess);
  EXPECT_EQ(output_.find("Input/output error"), std::string::npos);
}

// A section that inserts or deletes is rebuilt in a copy: once its writing
// pass writes, its output is a separate file, so that nothing a rebuild
// copies can land in the target itself. The first pass and a trial build
// the copy's image instead, and open no file for it.
}  // namespace
}  // namespace welpor
