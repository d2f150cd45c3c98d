#include "rehearsal/rehearsal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/diagnostic_stream.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace welpor {
namespace {

class RehearsalTest : public ::testing::Test {
 protected:
  void SetUp() override { diagnostics().captureInto(&output_); }
  void TearDown() override { diagnostics().captureInto(nullptr); }

  // Notes `name` as the first pass reads it.
  void readInFirstPass(const std::string& name) {
    SysResult<Handle> opened = fileSystem().open(dir_.file(name), OpenMode::kReadOnly, 0);
    ASSERT_FALSE(opened.failed());
    FileHandle file(opened.value, false);
    noteFileRead(job_, dir_.file(name), file.get());
  }
  void startWritingPass() { job_.pass = PassState(PassKind::kWriting, true); }

  TempDir dir_;
  PatchJob job_;
  std::string output_;
};

TEST_F(RehearsalTest, AFileChangedBetweenThePassesStopsTheWritingPassBeforeItBegins) {
  dir_.write("t.bin", "ABCDEFGH");
  dir_.write("s.pat", "0 1\n");
  readInFirstPass("t.bin");
  readInFirstPass("s.pat");
  startWritingPass();
  EXPECT_EQ(checkFilesUnchanged(job_.run), kSuccess);
  dir_.write("s.pat", "0 2\n0 3\n");  // another size: changed whatever the clock says
  EXPECT_EQ(checkFilesUnchanged(job_.run).exitStatus(), 26);
  std::string expected = "'";
  expected += dir_.file("s.pat");
  expected += "' changed between the passes.\nThe writing pass differs from the first pass.\n";
  EXPECT_EQ(output_, expected);
}

// A program that writes the file in place and puts its modification time
// back, as a copy that keeps times does, still changes its status time.
TEST_F(RehearsalTest, AFileWrittenWithItsModificationTimePutBackIsSeenChanged) {
  dir_.write("t.bin", "ABCDEFGH");
  readInFirstPass("t.bin");
  struct stat before;
  ASSERT_EQ(::stat(dir_.file("t.bin").c_str(), &before), 0);
  startWritingPass();
  ::usleep(20000);  // a status time that moves with the clock's tick
  dir_.write("t.bin", "ABCDEFGZ");
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir_.file("t.bin").c_str(), times, 0), 0);
  EXPECT_EQ(checkFilesUnchanged(job_.run).exitStatus(), 26);
}

// A file missing in the first pass whose status then cannot be had may have
// appeared: the writing pass does not begin.
TEST_F(RehearsalTest, AMissingFileWhoseStatusFailsIsNotTakenAsStillMissing) {
  noteFileRead(job_, dir_.file("new.bin"), kNoHandle, false, true);
  startWritingPass();
  FaultyFileSystem faulty;
  faulty.failStatus(EIO);
  ScopedFileSystem scoped(faulty);
  EXPECT_EQ(checkFilesUnchanged(job_.run).exitStatus(), 3);
  EXPECT_EQ(output_, "welpor(105) Input/output error.\nUnable to tell which file '" +
                         dir_.file("new.bin") + "' is.\n");
}

TEST_F(RehearsalTest, AWriteTheFirstPassDidNotMakeIsRefused) {
  job_.section.targetName = "t.bin";
  const std::uint8_t rehearsed[] = {0x41};
  EXPECT_EQ(noteWrite(job_, "0 0x41", 0, rehearsed, 1), kSuccess);
  firstPassOf(job_.run).sections.push_back(std::move(recordOf(job_.section)));
  startWritingPass();
  startSectionRecord(job_);
  const std::uint8_t other[] = {0x42};
  EXPECT_EQ(noteWrite(job_, "0 0x41", 0, rehearsed, 1), kSuccess);
  EXPECT_EQ(noteWrite(job_, "1 0x42", 1, other, 1).exitStatus(), 26) << "one write more than rehearsed";
  EXPECT_EQ(output_, "1 0x42\nThe writing pass differs from the first pass.\n");
}

}  // namespace
}  // namespace welpor
