/*
 * Checks when bytes printed to a DiagnosticStream reach its descriptor, and which of them a stop
 * by a signal would still write. The buffering tests print into a pipe within one process and,
 * after each piece, compare both what arrived and the window between `sent` and `published`. The
 * stop tests fork a child that registers its stream and gets SIGTERM, while the parent reads the
 * pipe to its end and then takes the exit status. The parent must close its own write end first,
 * or that end never comes.
 */
#include "core/diagnostic_stream.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/signal_cleanup.h"

namespace welpor {
namespace {

constexpr const char* kStopLine = "\n-- Stopped by signal 15: the files are as they were.\n";

// A pipe whose reading end never blocks, so that a test sees exactly what
// has reached it so far.
class OutputPipe {
 public:
  // Only the reading end is made non-blocking. The two ends keep separate flags, so a write to a
  // full pipe still blocks, which the test of a stop during a write counts on.
  OutputPipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read_ = fds[0];
    write_ = fds[1];
    ::fcntl(read_, F_SETFL, O_NONBLOCK);
  }
  ~OutputPipe() {
    closeWrite();
    if (read_ >= 0) ::close(read_);
  }
  OutputPipe(const OutputPipe&) = delete;
  OutputPipe& operator=(const OutputPipe&) = delete;

  int writeEnd() const { return write_; }
  // The -1 keeps the destructor, which calls this too, from closing the same number a second time.
  void closeWrite() {
    if (write_ >= 0) ::close(write_);
    write_ = -1;
  }
  void closeRead() {
    ::close(read_);
    read_ = -1;
  }
  // Clears O_NONBLOCK, so that read() waits for bytes and returns 0 only once no process holds the
  // write end open.
  void blockOnRead() { ::fcntl(read_, F_SETFL, 0); }

  // What has arrived since the last call; with blockOnRead(), all up to
  // the end.
  std::string arrived() {
    std::string bytes;
    char block[4096];
    for (;;) {
      ssize_t n = ::read(read_, block, sizeof block);
      if (n > 0) {
        bytes.append(block, static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        // Either the end of the pipe (0) or, while reads don't block, EAGAIN because the pipe is
        // empty for now.
        return bytes;
      }
    }
  }

 private:
  int read_ = -1;
  int write_ = -1;
};

// Takes the same range as sendPublished(): from `sent` up to `published`. A line begun but not
// ended lies beyond `published` and doesn't show here.
std::string window(const UnsentOutput& unsent) {
  std::size_t sent = unsent.sent.load();
  std::size_t published = unsent.published.load();
  if (sent >= published) return {};
  return std::string(unsent.bytes + sent, published - sent);
}

// One piece printed, and what must then have reached the pipe and what a
// stop would write.
struct Step {
  const char* piece;
  const char* arrived;
  const char* unsent;
};

struct BufferingCase {
  const char* name;
  std::size_t capacity;
  bool lineBuffered;
  std::vector<Step> steps;
  const char* arrivedAtFlush;
};

class BufferingTest : public testing::TestWithParam<BufferingCase> {};

TEST_P(BufferingTest, OutputArrivesOnlyAtItsFlushPointsAndInWholeLines) {
  const BufferingCase& given = GetParam();
  OutputPipe pipe;
  DiagnosticStream out(pipe.writeEnd(), given.capacity, given.lineBuffered);
  std::string all;
  for (const Step& step : given.steps) {
    out << step.piece;
    std::string arrived = pipe.arrived();
    all += arrived;
    EXPECT_EQ(arrived, step.arrived) << "after " << step.piece;
    EXPECT_EQ(window(out.unsent()), step.unsent) << "after " << step.piece;
  }
  out.flush();
  std::string last = pipe.arrived();
  EXPECT_EQ(last, given.arrivedAtFlush);
  EXPECT_EQ(window(out.unsent()), "");
  all += last;
  std::string printed;
  for (const Step& step : given.steps) printed += step.piece;
  // Joined, the arrivals must equal the pieces: no byte lost, doubled or out of order, wherever a
  // block was cut.
  EXPECT_EQ(all, printed);
}

// In the second case the first two pieces fill all 16 bytes, 15 of them whole lines, yet nothing
// is sent, as room is made only when another byte needs it. "yz" then sends those 15, and "x"
// moves to the front; "xyz" has no line end, so the window is empty. In the third case the 8 bytes
// hold no line end, so makeRoom() publishes them all and sends part of a line.
INSTANTIATE_TEST_SUITE_P(
    Cases, BufferingTest,
    testing::Values(
        BufferingCase{"BlocksWaitForTheFlush",
                      64,
                      false,
                      {{"-- Running 's' on 't'\n", "", "-- Running 's' on 't'\n"},
                       {"0x10 ", "", "-- Running 's' on 't'\n"},
                       {"0x41\n", "", "-- Running 's' on 't'\n0x10 0x41\n"}},
                      "-- Running 's' on 't'\n0x10 0x41\n"},
        BufferingCase{"AFullBlockSendsItsWholeLinesAndKeepsTheLineBegun",
                      16,
                      false,
                      {{"0123456\n", "", "0123456\n"},
                       {"abcdef\nx", "", "0123456\nabcdef\n"},
                       {"yz", "0123456\nabcdef\n", ""},
                       {"\n", "", "xyz\n"}},
                      "xyz\n"},
        BufferingCase{"ALineLongerThanTheBlockGoesOutInParts",
                      8,
                      false,
                      {{"0123456789abcdef", "01234567", ""}, {"\nz", "89abcdef", "\n"}},
                      "\nz"},
        BufferingCase{"ATerminalGetsEveryLineAtItsEnd",
                      64,
                      true,
                      {{"ab", "", ""}, {"c\nde", "abc\n", ""}, {"f\n\n", "def\n\n", ""}, {"g", "", ""}},
                      "g"}),
    [](const testing::TestParamInfo<BufferingCase>& param) { return std::string(param.param.name); });

TEST(DiagnosticStreamTest, NumbersAndHexGoThroughTheBuffer) {
  OutputPipe pipe;
  DiagnosticStream out(pipe.writeEnd(), 64, false);
  // Width 4 fills ab to 00ab, while the default width 0 adds no zeros. The 26 bytes stay below the
  // capacity of 64, so nothing arrives before the flush.
  out << "n=" << -1234567 << " h=" << Hex{0xab, 4} << Hex{0x12345678} << "\n";
  EXPECT_EQ(pipe.arrived(), "");
  out.flush();
  EXPECT_EQ(pipe.arrived(), "n=-1234567 h=00ab12345678\n");
}

TEST(DiagnosticStreamTest, AClosedOutputDropsTheBytesAndGoesOn) {
  OutputPipe pipe;
  pipe.closeRead();
  struct sigaction ignore = {}, previous = {};
  // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process. Ignored,
  // it lets write() fail with EPIPE, and sendPublished() counts the bytes as written. The action
  // holds for the whole process, so the old one is put back at the end.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  DiagnosticStream out(pipe.writeEnd(), 8, false);
  out << "a line longer than the block\n";
  out.flush();
  EXPECT_EQ(window(out.unsent()), "");
  out << "more\n";
  EXPECT_EQ(window(out.unsent()), "more\n");
  out.flush();
  EXPECT_EQ(window(out.unsent()), "");
  sigaction(SIGPIPE, &previous, nullptr);
}

// Gives -1 when the wait fails or the child did not exit by itself, so a child killed by the
// signal's default action can't pass for one that exited with 128 + 15 = 143.
int exitStatus(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(DiagnosticStreamStopTest, AStopWritesTheWholeLinesNotYetWrittenBeforeItsReport) {
  OutputPipe pipe;
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    removeTemporariesOnSignals();
    // Not deleted, because writeOnStop() is handed the address of one of its members.
    auto* out = new DiagnosticStream(pipe.writeEnd(), 65536, false);
    writeOnStop(&out->unsent());
    *out << "-- Running 's' on 't'\n0x10 0x41\n0x11 0x4";
    ::raise(SIGTERM);
    ::_exit(99);
  }
  pipe.closeWrite();
  pipe.blockOnRead();
  // The unfinished "0x11 0x4" was never published, so it is absent here.
  EXPECT_EQ(pipe.arrived(), std::string("-- Running 's' on 't'\n0x10 0x41\n") + kStopLine);
  EXPECT_EQ(exitStatus(child), 128 + SIGTERM);
}

// The signal comes while a write of the buffer is blocked on a full pipe,
// part of it written (the parent reads only later): the stop writes the
// rest, no byte twice.
TEST(DiagnosticStreamStopTest, AStopDuringAWriteWritesEachByteOnce) {
  OutputPipe pipe;
  int pipeSize = ::fcntl(pipe.writeEnd(), F_GETPIPE_SZ);
  ASSERT_GT(pipeSize, 4096);
  // Leaves 4096 bytes of room, far less than the 28000 bytes of `lines` (2000 of 14 each), so the
  // flush blocks with a part written. `lines` fits the 65536-byte buffer, so printing it sends
  // nothing early.
  std::string filler(static_cast<std::size_t>(pipeSize) - 4096, '.');
  std::string lines;
  for (int i = 0; i < 2000; ++i) lines += "0x" + std::to_string(100000 + i) + " 0x41\n";
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    removeTemporariesOnSignals();
    if (::write(pipe.writeEnd(), filler.data(), filler.size()) != static_cast<ssize_t>(filler.size())) {
      ::_exit(98);
    }
    auto* out = new DiagnosticStream(pipe.writeEnd(), 65536, false);
    writeOnStop(&out->unsent());
    *out << lines;
    // The signal is aimed at the thread inside write(); one sent to the whole process might be
    // taken by the helper thread and leave the write blocked.
    pthread_t writer = ::pthread_self();
    std::thread([writer] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      ::pthread_kill(writer, SIGTERM);
    }).detach();
    out->flush();  // blocks once the pipe is full, until the signal
    // A signal late for the write still stops the child, with the same output.
    for (;;) ::pause();
  }
  pipe.closeWrite();
  // Longer than the child's 200 ms, so that the signal normally comes before reading makes room in
  // the pipe.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  pipe.blockOnRead();
  std::string arrived = pipe.arrived();
  EXPECT_EQ(arrived.size(), filler.size() + lines.size() + std::string(kStopLine).size());
  EXPECT_TRUE(arrived == filler + lines + kStopLine);
  EXPECT_EQ(exitStatus(child), 128 + SIGTERM);
}

}  // namespace
}  // namespace welpor
