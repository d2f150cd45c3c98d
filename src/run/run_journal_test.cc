#include "run/run_journal.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "core/diagnostic_stream.h"
#include "core/messages.h"
#include "core/report.h"
#include "support/temp_dir.h"

namespace welpor {
namespace {

class RollBackTest : public ::testing::Test {
 protected:
  void SetUp() override { diagnostics().captureInto(&output_); }
  void TearDown() override { diagnostics().captureInto(nullptr); }

  // A file patched in place whose journal could not be written, and which
  // cannot be opened to be put back (it is gone).
  void addUnjournaledFileThatCannotGoBack() {
    JournalMember member;
    member.name = dir_.file("gone.bin");
    member.record.kind = JournalKind::kInPlace;
    runJournal(job_).members.push_back(std::move(member));
  }
  // A file the run created, with its journal.
  void addCreatedFileWithJournal() {
    dir_.write("new.bin", "made by the run");
    dir_.write(".new.bin.welpor-journal", "its journal");
    JournalMember member;
    member.name = dir_.file("new.bin");
    member.journal = dir_.file(".new.bin.welpor-journal");
    member.record.kind = JournalKind::kInPlace;
    member.record.created = true;
    member.touched = true;
    member.sealed = true;
    runJournal(job_).members.push_back(std::move(member));
  }

  // "t.bin" patched in place through the handle its journal opened: its
  // first two bytes, "AB", were written over with "ZZ".
  void patchThroughTheJournalsHandle() {
    dir_.write("t.bin", "ABCDEFGH");
    SysResult<Handle> opened = fileSystem().open(dir_.file("t.bin"), OpenMode::kReadWrite, 0);
    ASSERT_FALSE(opened.failed());
    JournalMember member;
    member.name = dir_.file("t.bin");
    member.record.kind = JournalKind::kInPlace;
    member.record.originalSize = 8;
    member.record.ranges.append(0, "AB");
    member.file = std::make_shared<FileHandle>(opened.value, true);
    ASSERT_EQ(fileSystem().seek(member.file->get(), 0, Whence::kStart).value, 0);
    ASSERT_EQ(fileSystem().write(member.file->get(), "ZZ", 2).value, 2);
    runJournal(job_).members.push_back(std::move(member));
  }
  TempDir dir_;
  PatchJob job_;
  std::string output_;
};

// A file saved over the target by rename during the run (as editors save)
// took its name: the commit fails, and the run is undone in the file it
// patched, never in the file that took the name.
TEST_F(RollBackTest, AFileRenamedOverThePatchedOneFailsTheCommitAndIsLeftAlone) {
  patchThroughTheJournalsHandle();
  dir_.write("saved.bin", "saved by another program");
  ASSERT_EQ(std::rename(dir_.file("saved.bin").c_str(), dir_.file("t.bin").c_str()), 0);
  ResultCode code = commitRun(job_);
  EXPECT_EQ(code.exitStatus(), 26);
  EXPECT_EQ(dir_.read("t.bin"), "saved by another program");
  std::string t = dir_.file("t.bin");
  std::string expected = "'";
  expected += t;
  expected += "' was replaced by another file during the run: the run is undone in the file it "
              "patched, and the file now named '";
  expected += t;
  expected += "' is left as it is.\n-- Restored '";
  expected += t;
  expected += "' as it was.\n";
  EXPECT_EQ(output_, expected);
}

// Another program cut the file short during the run: what the run wrote is
// put back, but the file keeps its new end and is not said to be as it was.
TEST_F(RollBackTest, AFileCutShortByAnotherProgramKeepsItsEndAndIsNotSaidToBeAsItWas) {
  patchThroughTheJournalsHandle();
  ASSERT_EQ(::truncate(dir_.file("t.bin").c_str(), 4), 0);
  ResultCode code = rollBackRun(job_, report(kUnableToFinishTarget, {"t.bin"}));
  EXPECT_EQ(code.exitStatus(), 25);
  EXPECT_EQ(dir_.read("t.bin"), "ABCD");
  std::string expected = "Unable to write 't.bin' to the disk.\n-- Put back what the run wrote in '";
  expected += dir_.file("t.bin");
  expected += "', but another program cut it short meanwhile: it is not as it was.\n";
  EXPECT_EQ(output_, expected);
}

TEST_F(RollBackTest, AFileWithoutJournalThatCannotGoBackKeepsNoOtherJournal) {
  addUnjournaledFileThatCannotGoBack();
  addCreatedFileWithJournal();
  ResultCode code = rollBackRun(job_, report(kUnableToFinishTarget, {"gone.bin"}));
  EXPECT_EQ(code.exitStatus(), 25);
  EXPECT_FALSE(dir_.exists("new.bin"));
  EXPECT_FALSE(dir_.exists(".new.bin.welpor-journal"));
  EXPECT_EQ(output_, "Unable to write 'gone.bin' to the disk.\n"
                     "welpor(2) No such file or directory.\n"
                     "Unable to put '" + dir_.file("gone.bin") +
                     "' back as it was, and it has no journal.\n"
                     "-- Removed '" + dir_.file("new.bin") + "', which the run had created.\n");
}

// A file patched in place is the file its name leads to; a copy is its own
// name, never a link's target (the copy replaces the link), so that its
// journal stays beside the name, in the folder the run works in.
TEST(JournaledName, FollowsALinkToAFilePatchedInPlaceButNotToACopy) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("elsewhere").c_str(), 0700), 0);
  dir.write("elsewhere/x.bin", "the link's target");
  ASSERT_EQ(::symlink("elsewhere/x.bin", dir.file("@.bin").c_str()), 0);
  SysResult<std::string> folder = fileSystem().canonicalPath(dir.file("."));
  ASSERT_FALSE(folder.failed());
  EXPECT_EQ(journaledName(dir.file("@.bin"), JournalKind::kInPlace).value,
            folder.value + "/elsewhere/x.bin");
  EXPECT_EQ(journaledName(dir.file("@.bin"), JournalKind::kCopy).value, folder.value + "/@.bin");
}

}  // namespace
}  // namespace welpor
