// Stops the real tool by a signal in its writing pass, its output read
// through a pipe (and so written in blocks), and holds it to what the stop
// promises: the output up to that moment, in order and in whole lines, then
// the report of the stop, and every file as it was.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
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

constexpr int kTargetSize = 2 * 1024 * 1024;
constexpr int kRepetitions = 30000;
constexpr int kMacroWrites = 49;

std::string targetBytes() {
  std::string bytes(kTargetSize, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

// A macro of writes at the base, then "." moving the base on, run long
// enough that the writing pass is still on when the signal comes.
std::string macroBody() {
  std::string body;
  for (int k = 0; k < kMacroWrites; ++k) {
    char line[32];
    std::snprintf(line, sizeof line, "+%d 0x%02x\n", k, 0x30 + k);
    body += line;
  }
  return body + ".\n";
}

std::string script() { return "\"iterate\n" + macroBody() + "\"\n%iterate " + std::to_string(kRepetitions) + "\n"; }

const std::string kFirstPass = "-- Running 's.pat' on 't.bin'\n-- Original size is 2097152.\n-- ...\n";

// The writing pass up to where the recital of the repetitions pauses.
std::string writingPassHead() {
  std::string head =
      "-- Running 's.pat' on 't.bin'\n-- No destination copy requested.\n-- Original size is 2097152.\n"
      "\"iterate\n%iterate " + std::to_string(kRepetitions) + "\n";
  for (int i = 0; i < 6; ++i) head += macroBody();
  return head + "-- ...\n";
}

// The tool in `folder`, its standard output the writing end of a pipe.
struct RunningTool {
  pid_t pid = -1;
  int output = -1;  // the reading end
};

RunningTool start(const std::string& folder) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    int input = ::open("/dev/null", O_RDONLY);
    if (input < 0 || ::dup2(input, STDIN_FILENO) < 0 || ::dup2(fds[1], STDOUT_FILENO) < 0 ||
        ::chdir(folder.c_str()) != 0) {
      ::_exit(127);
    }
    ::execl(WELPOR_BINARY, "welpor", "t.bin", "s.pat", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  return {pid, fds[0]};
}

// Reads until `output` holds `wanted` bytes or more, or the pipe ends, or
// the time is up.
void readUntil(int fd, std::string& output, std::size_t wanted, std::chrono::seconds limit) {
  Clock::time_point end = Clock::now() + limit;
  while (output.size() < wanted && Clock::now() < end) {
    pollfd ready = {fd, POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    char block[65536];
    ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    output.append(block, static_cast<std::size_t>(n));
  }
}

// Once the first write of the seventh repetition is in the file (it goes
// out with its block, the first 64 KiB, long before the pass ends), the head
// of the pass, up to the pause in the recital, is in the tool's buffer, and
// most of the pass is still to come.
void waitForTheSeventhRepetition(const std::string& path, const std::string& original) {
  const std::size_t offset = 6 * kMacroWrites;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  Clock::time_point end = Clock::now() + std::chrono::seconds(120);
  char byte = original[offset];
  while (byte == original[offset] && Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (::pread(fd, &byte, 1, static_cast<off_t>(offset)) != 1) byte = original[offset];
  }
  ::close(fd);
  EXPECT_EQ(byte, 0x30);
}

class StopOutputTest : public testing::TestWithParam<int> {};

TEST_P(StopOutputTest, AStopInTheWritingPassWritesTheOutputUpToItsReport) {
  int signal = GetParam();
  TempDir folder({}, "welpor-e2e");
  ASSERT_FALSE(folder.path().empty()) << folder.error();
  std::string original = targetBytes();
  folder.write("t.bin", original);
  folder.write("s.pat", script());

  RunningTool tool = start(folder.path());
  ASSERT_GE(tool.pid, 0);
  std::string output;
  // The first pass's output arrives only when it has ended.
  readUntil(tool.output, output, kFirstPass.size(), std::chrono::seconds(120));
  EXPECT_EQ(output, kFirstPass);
  waitForTheSeventhRepetition(folder.path() + "/t.bin", original);
  ::kill(tool.pid, signal);
  readUntil(tool.output, output, std::string::npos, std::chrono::seconds(120));
  ::close(tool.output);
  int status = 0;
  ASSERT_EQ(::waitpid(tool.pid, &status, 0), tool.pid);

  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
  EXPECT_EQ(output, kFirstPass + writingPassHead() + "\n-- Stopped by signal " + std::to_string(signal) +
                        ": the files are as they were.\n");
  EXPECT_TRUE(folder.read("t.bin") == original);
  EXPECT_EQ(folder.names(), (std::set<std::string>{"s.pat", "t.bin"}));
}

INSTANTIATE_TEST_SUITE_P(Signals, StopOutputTest, kStoppingSignals, stoppingSignalName);

}  // namespace
}  // namespace welpor
