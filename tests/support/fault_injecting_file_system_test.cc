/*
 * Runs the fault-injecting file system against real files in a temporary folder and checks both
 * what it returns and what is left on disk. Calls made through `files` are counted and may fail as
 * planned, while those on hostFileSystem() go around it and show the true state. The last test
 * needs a process that dies, so it runs its calls in a child.
 */
#include "support/fault_injecting_file_system.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>

#include "support/temp_dir.h"

namespace welpor {
namespace {

class FaultInjecting : public ::testing::Test {
 protected:
  // A failed open is reported without stopping the test, and the handle is returned all the same.
  Handle open(FileSystem& files, const std::string& name, OpenMode mode) {
    SysResult<Handle> opened = files.open(dir_.file(name), mode, 0644);
    EXPECT_FALSE(opened.failed()) << name;
    return opened.value;
  }

  TempDir dir_;
};

// The first close of the written handle takes it out of the set of writing handles, so the planned
// EIO no longer hides what the host says to the second close.
TEST_F(FaultInjecting, CloseFailsOnlyForHandlesOpenedToWriteAndStillCloses) {
  dir_.write("r.bin", "abc");
  FaultPlan plan;
  plan.close = EIO;
  FaultInjectingFileSystem files(plan);
  Handle written = open(files, "w.bin", OpenMode::kCreateNew);
  Handle read = open(files, "r.bin", OpenMode::kReadOnly);
  EXPECT_EQ(files.write(written, "xy", 2).value, 2);
  EXPECT_EQ(files.close(read), 0);
  EXPECT_EQ(files.close(written), EIO);
  EXPECT_EQ(dir_.read("w.bin"), "xy");
  // Really closed: the number is free, and closing it again is the host's own error.
  EXPECT_EQ(files.close(written), EBADF);
}

TEST_F(FaultInjecting, NamedCallsFailWithoutReachingTheHost) {
  dir_.write("a.bin", "abc");
  FaultPlan plan;
  plan.rename = EXDEV;
  plan.sync = ENOSPC;
  plan.syncFolder = EDQUOT;
  plan.lock = EWOULDBLOCK;
  FaultInjectingFileSystem files(plan);
  // The return value alone would not show that the host was spared, so the two names are checked
  // as well.
  EXPECT_EQ(files.rename(dir_.file("a.bin"), dir_.file("b.bin"), false), EXDEV);
  EXPECT_TRUE(dir_.exists("a.bin"));
  EXPECT_FALSE(dir_.exists("b.bin"));
  Handle handle = open(files, "a.bin", OpenMode::kReadWrite);
  EXPECT_EQ(files.sync(handle), ENOSPC);
  EXPECT_EQ(files.syncFolderOf(dir_.file("a.bin")), EDQUOT);
  EXPECT_EQ(files.lock(handle, true, 0), EWOULDBLOCK);
  // Not locked by the failed call: another open file of it locks at once.
  Handle other = hostFileSystem().open(dir_.file("a.bin"), OpenMode::kReadOnly, 0).value;
  // With a wait of 0, an exclusive lock held through `handle` would make this call fail.
  EXPECT_EQ(hostFileSystem().lock(other, true, 0), 0);
  hostFileSystem().close(other);
  files.close(handle);
}

// The six calls are open, write, sync, close, rename and status. Write and status have no override
// of their own, so the total also shows that forwarded calls are counted.
TEST_F(FaultInjecting, WithoutFaultsEveryCallIsTheHostsAndCounted) {
  FaultInjectingFileSystem files{FaultPlan{}};
  Handle handle = open(files, "a.bin", OpenMode::kCreateNew);
  EXPECT_EQ(files.write(handle, "abc", 3).value, 3);
  EXPECT_EQ(files.sync(handle), 0);
  EXPECT_EQ(files.close(handle), 0);
  EXPECT_EQ(files.rename(dir_.file("a.bin"), dir_.file("b.bin"), true), 0);
  EXPECT_EQ(files.status(dir_.file("b.bin")).value.size, 3);
  EXPECT_EQ(dir_.read("b.bin"), "abc");
  EXPECT_EQ(files.calls(), 6);
}

TEST_F(FaultInjecting, StopAfterKillsJustBeforeThatCall) {
  FaultPlan plan;
  // Open is call 1 and close is call 2, so the process ends before rename, call 3, reaches the
  // host.
  plan.stopAfter = 3;
  auto twoCallsThenARename = [this, &plan] {
    FaultInjectingFileSystem files(plan);
    Handle handle = files.open(dir_.file("a.bin"), OpenMode::kCreateNew, 0644).value;
    files.close(handle);
    files.rename(dir_.file("a.bin"), dir_.file("b.bin"), false);
    std::_Exit(0);
  };
  // The child works on the same folder, so the parent can look at what it left. Had the kill not
  // come, the child would have exited with 0 and failed this expectation.
  EXPECT_EXIT(twoCallsThenARename(), testing::KilledBySignal(SIGKILL), "");
  EXPECT_TRUE(dir_.exists("a.bin"));
  EXPECT_FALSE(dir_.exists("b.bin"));
}

}  // namespace
}  // namespace welpor
