#include "driver/run_job.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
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

}  // namespace
}  // namespace welpor
