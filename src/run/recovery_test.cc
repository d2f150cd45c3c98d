#include "run/recovery.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "core/diagnostic_stream.h"
#include "platform/path_parts.h"
#include "run/journal_record.h"
#include "run/run_journal.h"
#include "support/faulty_file_system.h"
#include "support/forwarding_file_system.h"
#include "support/temp_dir.h"

namespace welpor {
namespace {

class RecoveryTest : public ::testing::Test {
 public:
  void SetUp() override {
    diagnostics().captureInto(&output_);
    folder_ = fileSystem().canonicalPath(dir_.path()).value;
    // A run changed "CD" to "xy" and added "ZZ", and was killed.
    dir_.write("t.bin", "ABxyEFGHZZ");
  }
  void TearDown() override { diagnostics().captureInto(nullptr); }

  std::string absolute(const std::string& name) const { return folder_ + "/" + name; }
  std::string journalOf(const std::string& name, JournalKind kind) const {
    return journalPlaces(absolute(name), kind).beside;
  }
  std::string commitMark() const { return journalOf("t.bin", JournalKind::kInPlace) + ".commit"; }

  JournalRecord inPlaceRecord() const {
    JournalRecord record;
    record.kind = JournalKind::kInPlace;
    record.runId = "1-2";
    record.file = absolute("t.bin");
    struct stat st;
    ::stat(record.file.c_str(), &st);
    record.device = st.st_dev;
    record.inode = st.st_ino;
    record.originalSize = 8;
    record.commitMark = commitMark();
    record.journals = {journalOf("t.bin", JournalKind::kInPlace),
                       journalOf("c.bin", JournalKind::kCopy)};
    record.ranges = {{2, "CD"}};
    return record;
  }
  JournalRecord copyRecord() const {
    JournalRecord record = inPlaceRecord();
    record.kind = JournalKind::kCopy;
    record.file = absolute("c.bin");
    record.device = record.inode = 0;
    record.originalSize = 0;
    record.temporary = absolute(".welpor-1-1.tmp");
    record.ranges.clear();
    return record;
  }
  // The run of one file patched in place and one new copy, as a kill left it.
  void layOutKilledRun() {
    dir_.write(".welpor-1-1.tmp", "the new copy");
    writeJournal(inPlaceRecord());
    writeJournal(copyRecord());
  }
  void writeJournal(const JournalRecord& record) const {
    std::string path = journalOf(record.kind == JournalKind::kCopy ? "c.bin" : "t.bin", record.kind);
    dir_.write(path.substr(folder_.size() + 1), encodeJournal(record));
  }
  bool leftOver(const std::string& name) const { return dir_.exists(name); }
  // The line that says whose a refused file is and how to remove it.
  static std::string removal(const std::string& whose, const std::string& path) {
    return whose + ", and welpor leaves it alone: remove it with rm -- '" + path + "'.\n";
  }

  TempDir dir_;
  std::string folder_;
  std::string output_;
};

TEST_F(RecoveryTest, RollsBackARunKilledBeforeItsCommitMark) {
  layOutKilledRun();
  EXPECT_EQ(recoverRun(dir_.file("c.bin")), kSuccess);
  EXPECT_EQ(dir_.read("t.bin"), "ABCDEFGH");
  EXPECT_FALSE(leftOver("c.bin"));
  EXPECT_FALSE(leftOver(".welpor-1-1.tmp"));
  EXPECT_FALSE(leftOver(".t.bin.welpor-journal"));
  EXPECT_FALSE(leftOver(".c.bin.welpor-copy-journal"));
  EXPECT_EQ(output_, "-- Rolling back the unfinished run on '" + dir_.file("c.bin") +
                         "'.\n"
                         "-- Restored '" + absolute("t.bin") + "' as it was.\n" +
                         "-- Removed '" + absolute(".welpor-1-1.tmp") +
                         "', the temporary file of the unfinished copy '" + absolute("c.bin") +
                         "'.\n");
}

// The journals name files by whole names; the report names them as the
// user does, from the current folder.
TEST_F(RecoveryTest, NamesTheFilesAsTheUserDoesNotByTheirWholeNames) {
  layOutKilledRun();
  std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  ResultCode code = recoverRun("c.bin");
  std::filesystem::current_path(before);
  EXPECT_EQ(code, kSuccess);
  EXPECT_EQ(output_,
            "-- Rolling back the unfinished run on 'c.bin'.\n"
            "-- Restored 't.bin' as it was.\n"
            "-- Removed '.welpor-1-1.tmp', the temporary file of the unfinished copy 'c.bin'.\n");
}

TEST_F(RecoveryTest, FinishesARunKilledAfterItsCommitMark) {
  layOutKilledRun();
  // The run committed: its first journal took the mark's name.
  std::filesystem::rename(journalOf("t.bin", JournalKind::kInPlace), commitMark());
  EXPECT_EQ(recoverRun(dir_.file("c.bin")), kSuccess);
  EXPECT_EQ(dir_.read("t.bin"), "ABxyEFGHZZ");
  EXPECT_EQ(dir_.read("c.bin"), "the new copy");
  EXPECT_FALSE(leftOver(".welpor-1-1.tmp"));
  EXPECT_FALSE(leftOver(".t.bin.welpor-journal"));
  EXPECT_FALSE(leftOver(".c.bin.welpor-copy-journal"));
  EXPECT_FALSE(leftOver(".t.bin.welpor-journal.commit"));
}

TEST_F(RecoveryTest, RemovesAJournalItsRunNeverFinishedWriting) {
  dir_.write(".t.bin.welpor-journal.new", "welpor jour");
  EXPECT_EQ(recoverRun(dir_.file("t.bin")), kSuccess);
  EXPECT_FALSE(leftOver(".t.bin.welpor-journal.new"));
  EXPECT_EQ(dir_.read("t.bin"), "ABxyEFGHZZ");
}

// A file of the user's under the name of a journal being written is no
// run's: the recovery leaves it and says why, where it once removed it.
TEST_F(RecoveryTest, LeavesAFileNamedLikeAJournalBeingWrittenThatIsNone) {
  dir_.write(".t.bin.welpor-journal.new", "the user's own bytes");
  EXPECT_EQ(recoverRun(dir_.file("t.bin")).exitStatus(), 28);
  EXPECT_EQ(dir_.read(".t.bin.welpor-journal.new"), "the user's own bytes");
  std::string journal = journalOf("t.bin", JournalKind::kInPlace) + ".new";
  EXPECT_EQ(output_, "Cannot recover from '" + journal + "': it is no journal of welpor's.\n" +
                         removal("It belongs to you", journal));
}

TEST_F(RecoveryTest, SaysSoWhereNoRunIsUnfinished) {
  EXPECT_EQ(recoverRun(dir_.file("t.bin")), kSuccess);
  EXPECT_EQ(output_, "-- No unfinished run on '" + dir_.file("t.bin") + "'.\n");
}

// A journal that may not be the run's own is not acted on: the files and
// the journal stay as they are, and the refusal says why.
struct DistrustCase {
  const char* name;
  void (*spoil)(RecoveryTest&, const std::string& journal);
  const char* reason;
  // What the second line says of a file no run can use; none when empty.
  const char* whose = "";
};

class RecoveryDistrustTest : public RecoveryTest,
                             public ::testing::WithParamInterface<DistrustCase> {
 public:
  void writeRecord(const JournalRecord& record) { writeJournal(record); }
  std::string elsewhere() const { return absolute("elsewhere"); }
};

TEST_P(RecoveryDistrustTest, RefusesAndChangesNothing) {
  writeJournal(inPlaceRecord());
  std::string journal = journalOf("t.bin", JournalKind::kInPlace);
  GetParam().spoil(*this, journal);
  int held = ::open(journal.c_str(), O_RDONLY);
  if (std::string(GetParam().name) == "held") {
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
  }
  EXPECT_EQ(recoverRun(dir_.file("t.bin")).exitStatus(), 28);
  ::close(held);
  std::string whose = GetParam().whose;
  EXPECT_EQ(output_, "Cannot recover from '" + journal + "': " + GetParam().reason + ".\n" +
                         (whose.empty() ? "" : removal(whose, journal)));
  EXPECT_EQ(dir_.read("t.bin"), "ABxyEFGHZZ");
  EXPECT_TRUE(leftOver(".t.bin.welpor-journal"));
}

INSTANTIATE_TEST_SUITE_P(
    Journals, RecoveryDistrustTest,
    ::testing::Values(
        DistrustCase{"held", [](RecoveryTest&, const std::string&) {},
                     "a run that is still going holds it"},
        DistrustCase{"flipped",
                     [](RecoveryTest&, const std::string& journal) {
                       int fd = ::open(journal.c_str(), O_WRONLY);
                       ASSERT_EQ(::pwrite(fd, "Z", 1, 40), 1);
                       ::close(fd);
                     },
                     "its checksum does not match", "It belongs to you"},
        DistrustCase{"link",
                     [](RecoveryTest& test, const std::string& journal) {
                       std::string moved = static_cast<RecoveryDistrustTest&>(test).elsewhere();
                       ASSERT_EQ(::rename(journal.c_str(), moved.c_str()), 0);
                       ASSERT_EQ(::symlink(moved.c_str(), journal.c_str()), 0);
                     },
                     "it is a symbolic link", "Whose it is cannot be told"},
        DistrustCase{"another file",
                     [](RecoveryTest& test, const std::string&) {
                       JournalRecord record = test.inPlaceRecord();
                       record.inode += 1;
                       static_cast<RecoveryDistrustTest&>(test).writeRecord(record);
                     },
                     "another file is there now under its name", "It belongs to you"}),
    [](const ::testing::TestParamInfo<DistrustCase>& param) {
      std::string name = param.param.name;
      for (char& c : name) c = c == ' ' ? '_' : c;
      return name;
    });

// A journal forged with the tool's own encoder, at a journal name of the file
// recovered, turns the recovery on no file it does not guard: each forgery
// leaves the victim, a file elsewhere, and the user's file as they were.
struct ForgeryCase {
  const char* name;
  // Writes the forged run of t.bin and, where it takes one, the copy's journal.
  void (*forge)(RecoveryTest&, const std::string& victim);
  // "{}" stands for the victim's name, "{twin}" for the name whose ".new" it is.
  const char* reason;
  bool removable;      // the journal refused is named as the one to remove
  // Whose journal is refused: the run's first (t.bin's) or its copy's.
  bool copys = false;
};

class RecoveryForgeryTest : public RecoveryTest, public ::testing::WithParamInterface<ForgeryCase> {
 public:
  static constexpr const char* kVictimBytes = "welpor journal 1\nthe victim's bytes";
  void writeRecord(const JournalRecord& record) { writeJournal(record); }
};

TEST_P(RecoveryForgeryTest, ActsOnNoFileItDoesNotGuard) {
  // Its name and bytes would let a recovery that trusted the journal take
  // it for a journal being written, and its size for the file restored.
  dir_.write("victim.new", kVictimBytes);
  std::string victim = absolute("victim.new");
  GetParam().forge(*this, victim);
  std::string journal = GetParam().copys ? journalOf("c.bin", JournalKind::kCopy)
                                         : journalOf("t.bin", JournalKind::kInPlace);
  EXPECT_EQ(recoverRun(dir_.file("t.bin")).exitStatus(), 28);
  std::string reason = GetParam().reason;
  if (std::string::size_type hole = reason.find("{twin}"); hole != std::string::npos) {
    reason.replace(hole, 6, victim.substr(0, victim.size() - 4));
  }
  if (std::string::size_type hole = reason.find("{}"); hole != std::string::npos) {
    reason.replace(hole, 2, victim);
  }
  EXPECT_EQ(output_, "Cannot recover from '" + journal + "': " + reason + ".\n" +
                         (GetParam().removable ? removal("It belongs to you", journal) : ""));
  EXPECT_EQ(dir_.read("victim.new"), kVictimBytes);
  EXPECT_EQ(dir_.read("t.bin"), "ABxyEFGHZZ");
  EXPECT_TRUE(leftOver(".t.bin.welpor-journal"));
}

INSTANTIATE_TEST_SUITE_P(
    Journals, RecoveryForgeryTest,
    ::testing::Values(
        ForgeryCase{"naming another file",
                    [](RecoveryTest& test, const std::string& victim) {
                      JournalRecord record = test.inPlaceRecord();
                      record.file = victim;
                      struct stat st;
                      ::stat(victim.c_str(), &st);
                      record.device = st.st_dev;
                      record.inode = st.st_ino;
                      static_cast<RecoveryForgeryTest&>(test).writeRecord(record);
                    },
                    "it is not at the name of a journal of the file it names", true},
        ForgeryCase{"listing a file elsewhere",
                    [](RecoveryTest& test, const std::string& victim) {
                      JournalRecord record = test.inPlaceRecord();
                      // Its ".new" twin is the victim.
                      record.journals.push_back(victim.substr(0, victim.size() - 4));
                      static_cast<RecoveryForgeryTest&>(test).writeRecord(record);
                    },
                    "it lists '{twin}', which is no name of a journal", true},
        ForgeryCase{"with a commit mark elsewhere",
                    [](RecoveryTest& test, const std::string& victim) {
                      JournalRecord record = test.inPlaceRecord();
                      record.commitMark = victim;
                      static_cast<RecoveryForgeryTest&>(test).writeRecord(record);
                    },
                    "its commit mark is not named after its run's first journal", true},
        ForgeryCase{"listing a copy whose temporary is elsewhere",
                    [](RecoveryTest& test, const std::string& victim) {
                      JournalRecord copy = test.copyRecord();
                      copy.temporary = victim;
                      static_cast<RecoveryForgeryTest&>(test).writeRecord(test.inPlaceRecord());
                      static_cast<RecoveryForgeryTest&>(test).writeRecord(copy);
                    },
                    "its temporary file '{}' is no name welpor makes beside the copy", true,
                    true}),
    [](const ::testing::TestParamInfo<ForgeryCase>& param) {
      std::string name = param.param.name;
      for (char& c : name) c = c == ' ' ? '_' : c;
      return name;
    });

// Swaps the file `name` for a link to `victim` just before the first open
// of `name` for writing, as another user racing the restore would.
class LinkSwappingFileSystem final : public ForwardingFileSystem {
 public:
  LinkSwappingFileSystem(std::string name, std::string victim)
      : name_(std::move(name)), victim_(std::move(victim)) {}

  SysResult<Handle> open(const std::string& name, OpenMode mode, unsigned permissions) override {
    if (name == name_) swapIfWriting(mode);
    return next().open(name, mode, permissions);
  }
  SysResult<Handle> openIn(Handle folder, const std::string& base, OpenMode mode,
                           unsigned permissions) override {
    if (base == baseOf(name_)) swapIfWriting(mode);
    return next().openIn(folder, base, mode, permissions);
  }

 private:
  void swapIfWriting(OpenMode mode) {
    if (swapped_ || (mode != OpenMode::kReadWrite && mode != OpenMode::kReadWriteNoLink)) return;
    swapped_ = true;
    std::filesystem::remove(name_);
    std::filesystem::create_symlink(victim_, name_);
  }

  std::string name_;
  std::string victim_;
  bool swapped_ = false;
};

// A link swapped in for a file of the run as the restore opens it leads
// the restore nowhere: the file it leads to keeps its bytes.
TEST_F(RecoveryTest, WritesThroughNoLinkSwappedInAsTheRestoreOpensTheFile) {
  layOutKilledRun();
  dir_.write("victim", "ABxyEFGHZZ");
  LinkSwappingFileSystem swapping(absolute("t.bin"), absolute("victim"));
  std::string journal = journalOf("t.bin", JournalKind::kInPlace);
  {
    ScopedFileSystem scoped(swapping);
    EXPECT_EQ(recoverRun(dir_.file("c.bin")).exitStatus(), 28);
  }
  EXPECT_EQ(output_, "Cannot recover from '" + journal +
                         "': another file is there now under its name.\n" +
                         removal("It belongs to you", journal));
  EXPECT_EQ(dir_.read("victim"), "ABxyEFGHZZ");
  EXPECT_EQ(dir_.read(".welpor-1-1.tmp"), "the new copy");
}

// A temporary of the copy's name that another user made is not the run's:
// the recovery neither removes it nor puts it in place.
TEST_F(RecoveryTest, LeavesATemporaryThatIsNotItsRuns) {
  layOutKilledRun();
  std::string temporary = absolute(".welpor-1-1.tmp");
  ASSERT_EQ(::chown(temporary.c_str(), currentUserId() == 0 ? 65534 : currentUserId(), -1), 0);
  if (currentUserId() != 0) GTEST_SKIP() << "only root can give a file to another user";
  EXPECT_EQ(recoverRun(dir_.file("c.bin")).exitStatus(), 28);
  std::string journal = journalOf("c.bin", JournalKind::kCopy);
  EXPECT_EQ(output_, "Cannot recover from '" + journal + "': its temporary file '" + temporary +
                         "' is not its run's.\n" + removal("It belongs to you", journal));
  EXPECT_EQ(dir_.read(".welpor-1-1.tmp"), "the new copy");
  EXPECT_EQ(dir_.read("t.bin"), "ABxyEFGHZZ");
}

// Reports chosen files as another user's, as the host's file system would if
// that user had made them.
class OtherOwnersFileSystem final : public ForwardingFileSystem {
 public:
  void give(const std::string& name, std::uint32_t owner) { owners_[name] = owner; }

  SysResult<Handle> open(const std::string& name, OpenMode mode, unsigned permissions) override {
    SysResult<Handle> opened = next().open(name, mode, permissions);
    if (!opened.failed() && owners_.count(name) > 0) handles_[opened.value] = owners_[name];
    return opened;
  }
  SysResult<Handle> openFolder(const std::string& name) override {
    SysResult<Handle> opened = next().openFolder(name);
    if (!opened.failed()) folders_[opened.value] = name;
    return opened;
  }
  SysResult<Handle> openIn(Handle folder, const std::string& base, OpenMode mode,
                           unsigned permissions) override {
    SysResult<Handle> opened = next().openIn(folder, base, mode, permissions);
    std::string name = folders_[folder] + "/" + base;
    if (!opened.failed() && owners_.count(name) > 0) handles_[opened.value] = owners_[name];
    return opened;
  }
  ErrorNumber close(Handle handle) override {
    handles_.erase(handle);
    folders_.erase(handle);
    return next().close(handle);
  }
  SysResult<FileStatus> status(const std::string& name) override {
    return withOwner(next().status(name), owners_, name);
  }
  SysResult<FileStatus> statusOf(Handle handle) override {
    return withOwner(next().statusOf(handle), handles_, handle);
  }

 private:
  template <typename Key>
  static SysResult<FileStatus> withOwner(SysResult<FileStatus> status,
                                         const std::map<Key, std::uint32_t>& owners,
                                         const Key& key) {
    auto found = owners.find(key);
    if (!status.failed() && found != owners.end()) status.value.owner = found->second;
    return status;
  }

  std::map<std::string, std::uint32_t> owners_;
  std::map<Handle, std::uint32_t> handles_;
  std::map<Handle, std::string> folders_;
};

// Another user's journal is acted on only where that user owns the file it
// names too (an administrator finishing a user's run); a stranger's journal
// beside one's own file could otherwise roll it back to bytes of its choice.
class RecoveryOwnerTest : public RecoveryTest {
 public:
  std::uint32_t stranger() const { return currentUserId() + 1; }
  std::string journal() const { return journalOf("t.bin", JournalKind::kInPlace); }

  OtherOwnersFileSystem owners_;
};

TEST_F(RecoveryOwnerTest, RefusesAJournalOfAnotherUserBesideOnesOwnFile) {
  writeJournal(inPlaceRecord());
  owners_.give(journal(), stranger());
  ScopedFileSystem scoped(owners_);
  EXPECT_EQ(recoverRun(dir_.file("t.bin")).exitStatus(), 28);
  EXPECT_EQ(output_, "Cannot recover from '" + journal() +
                         "': it belongs to neither you nor the owner of the file it names.\n" +
                         removal("It belongs to user " + std::to_string(stranger()), journal()));
  EXPECT_EQ(dir_.read("t.bin"), "ABxyEFGHZZ");
  EXPECT_TRUE(leftOver(".t.bin.welpor-journal"));
}

TEST_F(RecoveryOwnerTest, RollsBackTheRunOfTheUserWhoOwnsTheFile) {
  writeJournal(inPlaceRecord());
  owners_.give(journal(), stranger());
  owners_.give(absolute("t.bin"), stranger());
  ScopedFileSystem scoped(owners_);
  EXPECT_EQ(recoverRun(dir_.file("t.bin")), kSuccess);
  EXPECT_EQ(dir_.read("t.bin"), "ABCDEFGH");
  EXPECT_FALSE(leftOver(".t.bin.welpor-journal"));
}

TEST_F(RecoveryOwnerTest, LeavesAnUnfinishedJournalOfAnotherUser) {
  dir_.write(".t.bin.welpor-journal.new", "welpor jour");
  owners_.give(journal() + ".new", stranger());
  ScopedFileSystem scoped(owners_);
  EXPECT_EQ(recoverRun(dir_.file("t.bin")).exitStatus(), 28);
  EXPECT_EQ(output_, "Cannot recover from '" + journal() + ".new': it belongs to another user.\n" +
                         removal("It belongs to user " + std::to_string(stranger()),
                                 journal() + ".new"));
  EXPECT_TRUE(leftOver(".t.bin.welpor-journal.new"));
}

}  // namespace
}  // namespace welpor
