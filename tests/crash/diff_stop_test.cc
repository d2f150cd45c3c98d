// Stops the real welpor-diff by a signal while it writes a named script and
// its undo, and holds it to what that promises: no temporary file left, the
// old script as it was, and the run ended by the signal.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include "stopping_signals.h"
#include "support/temp_dir.h"

namespace welpor {
namespace {

using Clock = std::chrono::steady_clock;

// Large enough, with a change every 64 bytes, that the scripts take a good
// part of a second to make after their temporary files appear.
constexpr std::size_t kInputSize = 24 * 1024 * 1024;

std::string originalBytes() {
  std::string bytes(kInputSize, '\0');
  std::uint32_t state = 12345;
  for (char& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

std::string changedBytes(std::string bytes) {
  for (std::size_t i = 0; i < bytes.size(); i += 64) bytes[i] = static_cast<char>(~bytes[i]);
  return bytes;
}

bool holdsATemporaryFile(const TempDir& folder) {
  for (const std::string& name : folder.names()) {
    if (name.starts_with(".welpor-") && name.ends_with(".tmp")) return true;
  }
  return false;
}

pid_t start(const std::string& folder) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(127);
    ::execl(WELPOR_DIFF_BINARY, "welpor-diff", "-o", "s.pat", "--undo", "u.pat", "a.bin", "b.bin",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

class DiffStopTest : public testing::TestWithParam<int> {};

TEST_P(DiffStopTest, AStoppedRunLeavesNoTemporaryFileAndTheOldScript) {
  int signal = GetParam();
  TempDir folder({}, "welpor-e2e");
  ASSERT_FALSE(folder.path().empty()) << folder.error();
  std::string original = originalBytes();
  folder.write("a.bin", original);
  folder.write("b.bin", changedBytes(original));
  folder.write("s.pat", "an old script\n");

  pid_t tool = start(folder.path());
  ASSERT_GE(tool, 0);
  Clock::time_point end = Clock::now() + std::chrono::seconds(60);
  while (!holdsATemporaryFile(folder) && Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ::kill(tool, signal);
  int status = 0;
  ASSERT_EQ(::waitpid(tool, &status, 0), tool);

  ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before the signal, exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), signal);
  EXPECT_EQ(folder.read("s.pat"), "an old script\n");
  EXPECT_EQ(folder.names(), (std::set<std::string>{"a.bin", "b.bin", "s.pat"}));
}

INSTANTIATE_TEST_SUITE_P(Signals, DiffStopTest, kStoppingSignals, stoppingSignalName);

}  // namespace
}  // namespace welpor
