#include "driver/run_job.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <new>
#include <set>
#include <string>
#include <vector>
#include <utility>

#include "core/diagnostic_stream.h"
#include "platform/file_system.h"
#include "support/forwarding_file_system.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace welpor {
namespace {

// The host's file system, which calls `beforeFirstWrite` once, just before
// the run's first write: in a run that patches in place, the writing pass's
// first patch, well past its check that the files the first pass read are
// unchanged (the first pass writes nothing).
class WritingPassHook final : public ForwardingFileSystem {
 public:
  explicit WritingPassHook(std::function<void()> beforeFirstWrite)
      : hook_(std::move(beforeFirstWrite)) {}
  bool fired() const { return fired_; }

  SysResult<long> write(Handle h, const void* buffer, std::size_t count) override {
    fireOnce();
    return ForwardingFileSystem::write(h, buffer, count);
  }
  SysResult<long> copyRange(Handle source, Handle destination, std::size_t count) override {
    fireOnce();
    return ForwardingFileSystem::copyRange(source, destination, count);
  }

 private:
  void fireOnce() {
    if (fired_) return;
    fired_ = true;
    hook_();
  }

  std::function<void()> hook_;
  bool fired_ = false;
};

struct RunOutcome {
  int status = -1;
  std::string output;
  std::string target;
};

// Runs "welpor -v t.bin s.pat" in `dir`, with the script s.pat that
// includes inc.pat under two spellings.
RunOutcome runInFolder(const TempDir& dir) {
  dir.write("t.bin", "ABCDEFGH");
  dir.write("s.pat", "?0 0x41\n  not an A\n^inc.pat\n^./inc.pat\n");
  dir.write("inc.pat", "1 0x5a\n2 0x59\n");
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  RunOutcome outcome;
  diagnostics().captureInto(&outcome.output);
  outcome.status = runJob({"-v", "t.bin", "s.pat"}).exitStatus();
  diagnostics().captureInto(nullptr);
  std::filesystem::current_path(previous);
  outcome.target = dir.read("t.bin");
  return outcome;
}

// Scripts changed on disk once the writing pass has begun (past its check
// of the files the first pass read) do not change what it runs: it runs the
// text the first pass read, and so makes the writes the first pass
// rehearsed. The change lands while the first spelling of the included
// script runs, before the second is met.
TEST(RunJob, WritingPassRunsTheScriptsAsTheFirstPassReadThem) {
  TempDir undisturbed;
  RunOutcome expected = runInFolder(undisturbed);
  ASSERT_EQ(expected.status, 0) << expected.output;
  ASSERT_EQ(expected.target, "AZYDEFGH");

  TempDir dir;
  WritingPassHook hook([&dir] {
    dir.write("s.pat", "?0 0x41\n  not an A\n3 0x58\n^inc.pat\n");
    dir.write("inc.pat", "1 0x30\n- changed\n");
  });
  RunOutcome outcome;
  {
    ScopedFileSystem scoped(hook);
    outcome = runInFolder(dir);
  }
  ASSERT_TRUE(hook.fired());
  EXPECT_EQ(dir.read("inc.pat"), "1 0x30\n- changed\n");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.output, expected.output);
  EXPECT_EQ(outcome.target, "AZYDEFGH");
}


// The host's file system, which throws std::bad_alloc where an allocation
// of the run could fail: in the first pass at its first read of t.bin, or in
// the writing pass at its write of the unit 0x43 ('C'), after the unit 0x42
// has been written.
class AllocationFailure final : public ForwardingFileSystem {
 public:
  enum class Where { kFirstPassRead, kWriteOfC };
  explicit AllocationFailure(Where where) : where_(where) {}
  bool fired() const { return fired_; }

  // A run opens its files in their held folders.
  SysResult<Handle> openIn(Handle folder, const std::string& name, OpenMode mode,
                           unsigned permissions) override {
    SysResult<Handle> opened = ForwardingFileSystem::openIn(folder, name, mode, permissions);
    if (!opened.failed() && name == "t.bin" && firstPassTarget_ == kNoHandle) {
      firstPassTarget_ = opened.value;
    }
    return opened;
  }
  SysResult<long> readAt(Handle h, void* buffer, std::size_t count, std::int64_t offset) override {
    if (where_ == Where::kFirstPassRead && h == firstPassTarget_) fire();
    return ForwardingFileSystem::readAt(h, buffer, count, offset);
  }
  SysResult<long> write(Handle h, const void* buffer, std::size_t count) override {
    if (where_ == Where::kWriteOfC && count == 1 && *static_cast<const char*>(buffer) == 'C') {
      fire();
    }
    return ForwardingFileSystem::write(h, buffer, count);
  }

 private:
  void fire() {
    if (fired_) return;
    fired_ = true;
    throw std::bad_alloc();
  }

  Where where_;
  Handle firstPassTarget_ = kNoHandle;
  bool fired_ = false;
};

// An allocation that fails ends the run with its own code and message, on
// standard output alone, and leaves every file as it was: in the writing
// pass the rollback puts back the write already made in place, or removes
// the copy's temporary, and no journal stays. A first-pass failure prints no
// reply line, a writing-pass one does.
TEST(RunJob, AnAllocationThatFailsEndsTheRunWithEveryFileAsItWas) {
  struct Case {
    AllocationFailure::Where where;
    std::vector<std::string> arguments;
    std::string output;
  };
  const std::string firstPass =
      "-- Running 's.pat' on 't.bin'\n"
      "-- Original size is 200000.\n";
  const std::string recital =
      "-- Original size is 200000.\n"
      "?0 0x41\n"
      "0 0x42\n"
      "100000 0x43\n";
  const std::string outOfMemory = "The run ran out of memory.\n";
  // The writes are held to the section's end (its blank line), in place and
  // into a copy alike.
  const Case cases[] = {
      {AllocationFailure::Where::kFirstPassRead, {"t.bin", "s.pat"}, firstPass + outOfMemory},
      {AllocationFailure::Where::kWriteOfC, {"t.bin", "s.pat"},
       firstPass + "-- Running 's.pat' on 't.bin'\n-- No destination copy requested.\n" +
           recital + "\n" + outOfMemory + "-- Restored 't.bin' as it was.\n-- Reply is 32\n"},
      {AllocationFailure::Where::kWriteOfC, {"-o", "c.bin", "t.bin", "s.pat"},
       firstPass + "-- Running 's.pat' on 't.bin'\n-- Updating it in 'c.bin'.\n" + recital + "\n" +
           outOfMemory + "-- Reply is 32\n"},
  };
  const std::string original = "A" + std::string(199999, '.');
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("t.bin", original);
    dir.write("s.pat", "?0 0x41\n  not an A\n0 0x42\n100000 0x43\n");
    AllocationFailure failure(c.where);
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    std::string output;
    int status = -1;
    {
      ScopedFileSystem scoped(failure);
      diagnostics().captureInto(&output);
      status = runJob(c.arguments).exitStatus();
      diagnostics().captureInto(nullptr);
    }
    std::filesystem::current_path(previous);
    EXPECT_TRUE(failure.fired()) << c.arguments.size();
    EXPECT_EQ(status, 32);
    EXPECT_EQ(output, c.output);
    EXPECT_EQ(dir.read("t.bin"), original);
    EXPECT_EQ(dir.names(), (std::set<std::string>{"s.pat", "t.bin"}));
  }
}

}  // namespace
}  // namespace welpor
