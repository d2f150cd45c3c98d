#include "run/journal_trust.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "core/diagnostic_stream.h"
#include "core/patch_job.h"
#include "run/journal_places.h"
#include "run/run_journal.h"
#include "support/temp_dir.h"

namespace welpor {
namespace {

// What a run that is about to write t.bin makes of the file at its journal's
// name: a journal of t.bin's stops it with the advice to recover; anything
// else stops it with whose the file is and how to remove it.
class LeftJournalTest : public ::testing::Test {
 public:
  void SetUp() override {
    diagnostics().captureInto(&output_);
    folder_ = fileSystem().canonicalPath(dir_.path()).value;
    dir_.write("t.bin", "abcdefgh");
    dir_.write("other.bin", "12345678");
  }
  void TearDown() override { diagnostics().captureInto(nullptr); }

  std::string absolute(const std::string& name) const { return folder_ + "/" + name; }
  std::string journal() const {
    return journalPlaces(absolute("t.bin"), JournalKind::kInPlace).beside;
  }
  JournalRecord recordOf(const std::string& name) const {
    JournalRecord record;
    record.runId = "1-2";
    record.file = absolute(name);
    struct stat st;
    ::stat(record.file.c_str(), &st);
    record.device = st.st_dev;
    record.inode = st.st_ino;
    record.originalSize = 8;
    record.journals = {journal()};
    record.commitMark = journal() + ".commit";
    record.ranges = {{2, "cd"}};
    return record;
  }
  void plant(const JournalRecord& record) const {
    dir_.write(journal().substr(folder_.size() + 1), encodeJournal(record));
  }
  int refuse() {
    PatchJob job;
    return refuseUnfinishedRun(job, absolute("t.bin")).exitStatus();
  }

  TempDir dir_;
  std::string folder_;
  std::string output_;
};

TEST_F(LeftJournalTest, AJournalOfTheFileSaysToRecover) {
  plant(recordOf("t.bin"));
  EXPECT_EQ(refuse(), 28);
  EXPECT_EQ(output_, "An earlier run on '" + absolute("t.bin") + "' did not finish: run welpor --recover '" +
                         absolute("t.bin") + "'.\n");
}

// A journal forged for another file and planted at t.bin's journal name
// sends nobody to recover it: it is named as the file to remove.
TEST_F(LeftJournalTest, AJournalOfAnotherFileAtItsNameIsOneToRemove) {
  plant(recordOf("other.bin"));
  EXPECT_EQ(refuse(), 28);
  EXPECT_EQ(output_, std::string("'") += journal() + "' is at the name of a journal of '" + absolute("t.bin") +
                         "', but welpor cannot trust it: it is not at the name of a journal of the "
                         "file it names.\nIt belongs to you, and welpor leaves it alone: remove it "
                         "with rm -- '" + journal() + "'.\n");
  EXPECT_EQ(dir_.read("other.bin"), "12345678");
}

// The command quotes the name for the shell, a quote in it too.
TEST_F(LeftJournalTest, TheRemovalCommandQuotesTheNameForTheShell) {
  std::string name = absolute("it's.bin");
  dir_.write("it's.bin", "abcdefgh");
  std::string planted = journalPlaces(name, JournalKind::kInPlace).beside;
  dir_.write(planted.substr(folder_.size() + 1), "planted");
  PatchJob job;
  EXPECT_EQ(refuseUnfinishedRun(job, name).exitStatus(), 28);
  std::string quoted = folder_ + "/.it'\\''s.bin.welpor-journal";
  EXPECT_EQ(output_, std::string("'") += planted + "' is at the name of a journal of '" + name +
                         "', but welpor cannot trust it: it is not a journal of this tool.\n"
                         "It belongs to you, and welpor leaves it alone: remove it with rm -- '" +
                         quoted + "'.\n");
}

}  // namespace
}  // namespace welpor
