#include "run/run_journal.h"

#include <gtest/gtest.h>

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
    runJournal(job_).members.push_back(std::move(member));
  }

  TempDir dir_;
  PatchJob job_;
  std::string output_;
};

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

}  // namespace
}  // namespace welpor
