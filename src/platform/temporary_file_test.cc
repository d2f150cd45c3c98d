// A temporary file beside its final name: made exclusively, put in place
// whole or not at all, removed when dropped and on a signal.
#include "platform/temporary_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/signal_cleanup.h"
#include "support/faulty_file_system.h"
#include "support/forwarding_file_system.h"
#include "support/temp_dir.h"

namespace welpor {
namespace {

// An ASSERT needs a function that returns void and leaves this helper alone: after a short or
// failed write the test is marked failed, but its caller runs on.
void write(const TemporaryFile& file, const std::string& bytes) {
  ASSERT_EQ(fileSystem().write(file.handle(), bytes.data(), bytes.size()).value,
            static_cast<long>(bytes.size()));
}

// The name is a bare one in the folder of the final name: with a final name of dir/j, "j.new"
// gives dir/j.new. The other options keep their defaults.
TemporaryOptions exactly(const std::string& name) {
  TemporaryOptions options;
  options.exactName = name;
  return options;
}

// The calls that reach the file system, by name, in order.
class CallLog final : public ForwardingFileSystem {
 public:
  // Each override notes its call before forwarding it, so a call that then fails is in the list
  // too.
  ErrorNumber sync(Handle handle) override {
    calls.push_back("sync");
    return ForwardingFileSystem::sync(handle);
  }
  ErrorNumber close(Handle handle) override {
    calls.push_back("close");
    return ForwardingFileSystem::close(handle);
  }
  ErrorNumber renameIn(Handle folder, const std::string& from, const std::string& to,
                       bool noReplace) override {
    calls.push_back(std::string("rename") + (noReplace ? " keeping" : " replacing"));
    return ForwardingFileSystem::renameIn(folder, from, to, noReplace);
  }
  ErrorNumber syncFolder(Handle folder) override {
    calls.push_back("sync folder");
    return ForwardingFileSystem::syncFolder(folder);
  }

  std::vector<std::string> calls;
};

TEST(TemporaryFile, IsMadeBesideItsFinalNameInTheFormTheToolKeeps) {
  TempDir dir;
  SysResult<TemporaryFile> file = TemporaryFile::create(dir.file("s.pat"));
  ASSERT_FALSE(file.failed()) << file.error;
  // The process id stands in the name, so two processes working in one folder do not meet on the
  // same name.
  std::string prefix = dir.path() + "/.welpor-" + std::to_string(::getpid()) + "-";
  EXPECT_EQ(file.value.name().substr(0, prefix.size()), prefix);
  EXPECT_TRUE(file.value.name().ends_with(".tmp")) << file.value.name();
  // The names listed are bare, so the folder and its slash (the + 1) are cut off. The set holds
  // the temporary alone: nothing stands under the final name before a commit.
  EXPECT_EQ(dir.names(), (std::set<std::string>{file.value.name().substr(dir.path().size() + 1)}));
  // A name without a folder stays without one.
  EXPECT_EQ(freshTemporaryName("s.pat").substr(0, 8), ".welpor-");
}

// The test foretells the next fresh name from the last one, which holds as long as the counter
// goes up by one for each name the process takes.
TEST(TemporaryFile, PassesOverAFreshNameThatIsTaken) {
  TempDir dir;
  std::string last = freshTemporaryName(dir.file("s.pat"));
  // What follows the last dash is, say, "7.tmp"; stoi stops at the dot and gives 7, so the name to
  // block ends in "-8.tmp".
  std::string counter = last.substr(last.rfind('-') + 1);
  std::string next = dir.path() + "/.welpor-" + std::to_string(::getpid()) + "-" +
                     std::to_string(std::stoi(counter) + 1) + ".tmp";
  // A link to nothing is the hard case: a check that follows links would call the name free, while
  // an exclusive creation refuses it.
  ASSERT_EQ(::symlink("nowhere", next.c_str()), 0);
  SysResult<TemporaryFile> file = TemporaryFile::create(dir.file("s.pat"));
  ASSERT_FALSE(file.failed()) << file.error;
  EXPECT_NE(file.value.name(), next);
  EXPECT_TRUE(std::filesystem::is_symlink(next));
}

TEST(TemporaryFile, AnExactNameIsMadeOnlyWhereNothingHasIt) {
  TempDir dir;
  dir.write("victim", "the user's");
  // The targets are relative, so they are looked up in the folder the links stand in, which is the
  // temporary folder.
  ASSERT_EQ(::symlink("victim", dir.file("to-a-file.new").c_str()), 0);
  ASSERT_EQ(::symlink("missing", dir.file("to-nothing.new").c_str()), 0);
  dir.write("a-file.new", "someone's");
  for (const char* taken : {"to-a-file.new", "to-nothing.new", "a-file.new"}) {
    SysResult<TemporaryFile> file = TemporaryFile::create(dir.file("j"), exactly(taken));
    EXPECT_EQ(file.error, EEXIST) << taken;
  }
  EXPECT_EQ(dir.read("victim"), "the user's");
  EXPECT_EQ(dir.read("a-file.new"), "someone's");
  // Had the creation followed the dangling link, the file it points to would now exist.
  EXPECT_FALSE(dir.exists("missing"));

  SysResult<TemporaryFile> file = TemporaryFile::create(dir.file("j"), exactly("j.new"));
  ASSERT_FALSE(file.failed()) << file.error;
  EXPECT_EQ(file.value.name(), dir.file("j.new"));
}

// A file the system cannot make without a name first.
class NoUnnamedFiles final : public ForwardingFileSystem {
 public:
  // This answer drives the creation onto its other path, where the file has its name first and is
  // locked after.
  SysResult<Handle> openUnnamedIn(Handle, unsigned) override { return {kNoHandle, EOPNOTSUPP}; }
};

// Another process that opens a file made locked first finds it locked, from
// the moment it has its name; where no file can be made without a name, it
// is locked at once after. Taken names stay refused either way.
TEST(TemporaryFile, AFileMadeLockedFirstIsNeverSeenUnlocked) {
  for (bool unnamedFirst : {true, false}) {
    TempDir dir;
    NoUnnamedFiles named;
    // Declared after the file system it installs and before the file, so that the file goes first
    // on leaving the pass, then the installation, then the object it refers to.
    std::optional<ScopedFileSystem> scoped;
    if (!unnamedFirst) scoped.emplace(named);
    TemporaryOptions options = exactly("j.new");
    options.lockedFirst = true;
    SysResult<TemporaryFile> file = TemporaryFile::create(dir.file("j"), options);
    ASSERT_FALSE(file.failed()) << file.error;
    // A lock of flock belongs to the open file, not to the process, so a second open in this same
    // process meets it as another process would.
    int other = ::open(dir.file("j.new").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    // Even a shared lock is refused, so the one held is exclusive. Without LOCK_NB the call would
    // wait for ever on a lock this very thread holds.
    EXPECT_EQ(::flock(other, LOCK_SH | LOCK_NB), -1) << unnamedFirst;
    EXPECT_EQ(errno, EWOULDBLOCK);
    ::close(other);
    EXPECT_EQ(TemporaryFile::create(dir.file("j"), options).error, EEXIST) << unnamedFirst;
    // The refused second creation has left nothing of its own behind, nor removed the first file.
    EXPECT_EQ(dir.names(), std::set<std::string>{"j.new"}) << unnamedFirst;
  }
}

TEST(TemporaryFile, RefusesNamesThatAreNoFileOfTheFolder) {
  TempDir dir;
  // A name that ends in a slash has no last part to make a temporary for.
  EXPECT_EQ(TemporaryFile::create(dir.path() + "/").error, EISDIR);
  EXPECT_EQ(TemporaryFile::create(dir.file("j"), exactly("../j.new")).error, EINVAL);
  EXPECT_EQ(TemporaryFile::create(dir.file("no/such/j")).error, ENOENT);
  EXPECT_TRUE(dir.names().empty());
}

TEST(TemporaryFile, TakesThePermissionsItIsGivenLessTheUmask) {
  TempDir dir;
  // The mask belongs to the whole process. It is put back before the first ASSERT, which could
  // otherwise return with it still changed.
  mode_t mask = ::umask(022);
  TemporaryOptions options;
  options.permissions = 0666;
  SysResult<TemporaryFile> file = TemporaryFile::create(dir.file("s.pat"), options);
  ::umask(mask);
  ASSERT_FALSE(file.failed());
  struct stat st;
  ASSERT_EQ(::stat(file.value.name().c_str(), &st), 0);
  // 0666 without the bits of 022 is 0644.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(TemporaryFile, ACommitReplacesOrKeepsAnExistingFileAsAsked) {
  struct Case {
    const char* what;
    bool oldFile;
    Existing existing;
    bool placed;
    ErrorNumber error;
    std::string finalBytes;
  };
  const Case kCases[] = {
      {"replacing an old file", true, Existing::kReplace, true, 0, "new"},
      {"keeping an old file", true, Existing::kKeep, false, EEXIST, "old"},
      {"keeping, where there is none", false, Existing::kKeep, true, 0, "new"},
  };
  for (const Case& c : kCases) {
    TempDir dir;
    if (c.oldFile) dir.write("f", "old");
    {
      // The inner block ends the file's life before the folder is looked at: after a refused
      // commit the temporary is still pending, and it is the destructor that removes it.
      SysResult<TemporaryFile> file = TemporaryFile::create(dir.file("f"));
      ASSERT_FALSE(file.failed());
      write(file.value, "new");
      SysResult<bool> placed = file.value.commit(c.existing);
      EXPECT_EQ(placed.value, c.placed) << c.what;
      EXPECT_EQ(placed.error, c.error) << c.what;
      EXPECT_EQ(file.value.pending(), !c.placed) << c.what;
    }
    EXPECT_EQ(dir.read("f"), c.finalBytes) << c.what;
    EXPECT_EQ(dir.names(), (std::set<std::string>{"f"})) << c.what;
  }
}

TEST(TemporaryFile, ADurableCommitSyncsTheFileThenRenamesThenSyncsTheFolder) {
  struct Case {
    Durability durability;
    Existing existing;
    std::vector<std::string> calls;
  };
  // The file is closed before the rename, so an error that shows only at the close can still stop
  // the replacement. The folder is synced after the rename, since it is the new entry that must
  // last.
  const Case kCases[] = {
      {Durability::kSynced, Existing::kReplace, {"sync", "close", "rename replacing", "sync folder", "close"}},
      {Durability::kAsIs, Existing::kKeep, {"close", "rename keeping", "close"}},
  };
  for (const Case& c : kCases) {
    TempDir dir;
    CallLog log;
    ScopedFileSystem installed(log);
    SysResult<TemporaryFile> file = TemporaryFile::create(dir.file("f"));
    ASSERT_FALSE(file.failed());
    // Forgets the calls that creating the file made; the list then starts with the commit. It is
    // compared while the file still lives, so its destructor adds nothing.
    log.calls.clear();
    EXPECT_EQ(file.value.commit(c.existing, c.durability).error, 0);
    EXPECT_EQ(log.calls, c.calls);
  }
}

TEST(TemporaryFile, AFolderThatCannotBeSyncedIsReportedWithTheFileInPlace) {
  TempDir dir;
  FaultyFileSystem faulty;
  faulty.failFolderSyncs(EIO);
  ScopedFileSystem installed(faulty);
  SysResult<TemporaryFile> file = TemporaryFile::create(dir.file("f"));
  ASSERT_FALSE(file.failed());
  write(file.value, "new");
  // No durability is given, and the default one syncs: otherwise the folder's fault would never be
  // met.
  SysResult<bool> placed = file.value.commit(Existing::kReplace);
  // Both fields count here: the rename is done and cannot be taken back, so the value says placed
  // while the error tells that it may not last. A caller that looks at the error alone would think
  // the old file still there.
  EXPECT_TRUE(placed.value);
  EXPECT_EQ(placed.error, EIO);
  EXPECT_EQ(dir.read("f"), "new");
}

TEST(TemporaryFile, AFailedCommitLeavesTheOldFileAndNoTemporary) {
  struct Case {
    const char* what;
    void (*fault)(FaultyFileSystem&);
    ErrorNumber error;
  };
  const Case kCases[] = {
      {"a failed sync", [](FaultyFileSystem& f) { f.failSyncs(EIO); }, EIO},
      {"a failed close", [](FaultyFileSystem& f) { f.failCloses(ENOSPC); }, ENOSPC},
      {"a failed rename", [](FaultyFileSystem& f) { f.failRenames(EXDEV); }, EXDEV},
  };
  for (const Case& c : kCases) {
    TempDir dir;
    dir.write("f", "old");
    FaultyFileSystem faulty;
    ScopedFileSystem installed(faulty);
    {
      SysResult<TemporaryFile> file = TemporaryFile::create(dir.file("f"));
      ASSERT_FALSE(file.failed());
      write(file.value, "new");
      // The fault is set after the file is made and written, so that the commit is the first to
      // meet it. It stays on while the destructor cleans up.
      c.fault(faulty);
      SysResult<bool> placed = file.value.commit(Existing::kReplace);
      EXPECT_FALSE(placed.value) << c.what;
      EXPECT_EQ(placed.error, c.error) << c.what;
    }
    EXPECT_EQ(dir.read("f"), "old") << c.what;
    EXPECT_EQ(dir.names(), (std::set<std::string>{"f"})) << c.what;
  }
}

TEST(TemporaryFile, ADroppedFileIsRemovedOnceByItsLastOwner) {
  TempDir dir;
  dir.write("f", "old");
  {
    SysResult<TemporaryFile> file = TemporaryFile::create(dir.file("f"));
    ASSERT_FALSE(file.failed());
    write(file.value, "new");
    TemporaryFile moved = std::move(file.value);
    TemporaryFile owner;
    // Ownership goes through a move construction and a move assignment. The two emptied objects
    // are destroyed as well and must leave the file alone.
    owner = std::move(moved);
    // The old file and the temporary: no move has removed or renamed anything.
    EXPECT_EQ(dir.names().size(), 2u);
  }
  EXPECT_EQ(dir.read("f"), "old");
  EXPECT_EQ(dir.names(), (std::set<std::string>{"f"}));
}

TEST(TemporaryFile, ALeftFileStaysUnderItsTemporaryName) {
  TempDir dir;
  {
    SysResult<TemporaryFile> file = TemporaryFile::create(dir.file("f"), exactly("f.new"));
    ASSERT_FALSE(file.failed());
    write(file.value, "for a recovery");
    // Closing does not settle the file's fate; without the leave that follows, the destructor
    // would still remove it.
    ASSERT_EQ(file.value.close(), 0);
    file.value.leave();
  }
  EXPECT_EQ(dir.read("f.new"), "for a recovery");
}

// What becomes of the temporary file "f.new" in the child, before a signal ends it.
enum class BeforeTheSignal { kNothing, kCommit, kDrop, kLeave };

// Runs in a child that a signal then ends, from another working folder. A
// name the signal should no longer remove is taken anew by hand first: a
// handler that still held it would remove a file that is no longer the
// tool's.
[[noreturn]] void childMakesThenIsSignalled(const TempDir& dir, BeforeTheSignal before) {
  // The handlers stand before the file is made, so no signal finds it without them. Each step that
  // fails ends the child with its own exit code, which the parent prints; _exit skips the cleanup
  // that belongs to the parent, such as that of the test's folder.
  removeTemporariesThenEndBySignal();
  if (::chdir(dir.path().c_str()) != 0) ::_exit(2);
  {
    // The name is relative on purpose, for the change of folder below.
    SysResult<TemporaryFile> file = TemporaryFile::create("f", exactly("f.new"));
    if (file.failed()) ::_exit(3);
    if (before == BeforeTheSignal::kCommit && file.value.commit(Existing::kReplace).failed()) {
      ::_exit(4);
    }
    if (before == BeforeTheSignal::kDrop) file.value.discard();
    if (before == BeforeTheSignal::kLeave) file.value.leave();
    if (before != BeforeTheSignal::kLeave && before != BeforeTheSignal::kNothing) {
      // O_EXCL makes this fail if the commit or the drop has not freed the name.
      int fd = ::open("f.new", O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
      if (fd < 0) ::_exit(5);
      ::close(fd);
    }
    // A handler that kept the relative name would now look for /f.new and miss the file.
    if (::chdir("/") != 0) ::_exit(6);
    ::raise(SIGTERM);
    // Reached only if the signal did not end the child. The file is left so that its destructor
    // does not do the handler's work, and the exit code 7 tells the parent.
    if (before == BeforeTheSignal::kNothing) file.value.leave();
  }
  ::_exit(7);
}

TEST(TemporaryFile, ASignalRemovesItOnlyUntilItIsCommittedDroppedOrLeft) {
  struct Case {
    const char* what;
    BeforeTheSignal before;
    bool stays;
  };
  const Case kCases[] = {
      {"pending", BeforeTheSignal::kNothing, false},
      {"committed", BeforeTheSignal::kCommit, true},
      {"dropped", BeforeTheSignal::kDrop, true},
      {"left", BeforeTheSignal::kLeave, true},
  };
  for (const Case& c : kCases) {
    TempDir dir;
    // Each case has its own process, as the signal ends it and the handlers are the process's own.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) childMakesThenIsSignalled(dir, c.before);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child must die of the signal itself: one that exits with a code, even from a handler,
    // fails here.
    ASSERT_TRUE(WIFSIGNALED(status)) << c.what << ": exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGTERM) << c.what;
    // For the committed and dropped cases this is the file made anew by hand, for the left one the
    // temporary itself.
    EXPECT_EQ(dir.exists("f.new"), c.stays) << c.what;
  }
}

}  // namespace
}  // namespace welpor
