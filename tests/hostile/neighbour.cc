#include "neighbour.h"

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace welpor::hostile {
namespace {

bool becomeNeighbour() {
  return ::setgroups(0, nullptr) == 0 &&
         ::setresgid(kNeighbourId, kNeighbourId, kNeighbourId) == 0 &&
         ::setresuid(kNeighbourId, kNeighbourId, kNeighbourId) == 0 && ::geteuid() == kNeighbourId;
}

// In the child: becomes the neighbour, makes the move, writes its outcome
// into `report` and ends.
[[noreturn]] void moveAndReport(const std::function<std::string()>& move, int report) {
  std::string outcome = becomeNeighbour() ? move() : failedCall("switching to user 65534");
  std::size_t written = 0;
  while (written < outcome.size()) {
    ssize_t step = ::write(report, outcome.data() + written, outcome.size() - written);
    if (step <= 0) break;
    written += static_cast<std::size_t>(step);
  }
  ::_exit(0);
}

// Reads `fd` until the end of the file or `deadline`; false at the deadline.
bool readUntilEnd(int fd, std::string& text, std::chrono::steady_clock::time_point deadline) {
  char block[512];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd waiting{fd, POLLIN, 0};
    int ready = ::poll(&waiting, 1, static_cast<int>(std::max<long>(0, left.count())));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return false;
    ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return true;
    text.append(block, static_cast<std::size_t>(got));
  }
}

int awaitChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

std::string failedCall(const char* call) { return std::string(call) + ": " + std::strerror(errno); }

std::string whyNoNeighbour() {
  std::string result = asNeighbour([] { return std::string(); });
  return result;
}

std::string asNeighbour(const std::function<std::string()>& move) {
  int report[2];
  if (::pipe(report) != 0) return failedCall("pipe");
  pid_t pid = ::fork();
  if (pid < 0) return failedCall("fork");
  if (pid == 0) {
    ::close(report[0]);
    moveAndReport(move, report[1]);
  }
  ::close(report[1]);
  std::string outcome;
  char block[512];
  for (ssize_t got; (got = ::read(report[0], block, sizeof block)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    outcome.append(block, static_cast<std::size_t>(got));
  }
  ::close(report[0]);
  int status = awaitChild(pid);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) outcome += "the neighbour's move did not end well";
  return outcome;
}

NeighbourAtWork::NeighbourAtWork(const Move& move) {
  int ready[2], report[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) {
    outcome_ = failedCall("pipe");
    return;
  }
  if (::pipe2(report, O_CLOEXEC) != 0) {
    outcome_ = failedCall("pipe");
    ::close(ready[0]);
    ::close(ready[1]);
    return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(ready[0]);
    ::close(report[0]);
    int readyEnd = ready[1];
    moveAndReport([&] {
      return move([readyEnd] {
        char set = 1;
        ssize_t ignored = ::write(readyEnd, &set, 1);
        (void)ignored;
        ::close(readyEnd);
      });
    }, report[1]);
  }
  ::close(ready[1]);
  ::close(report[1]);
  ready_ = ready[0];
  report_ = report[0];
  if (pid_ < 0) outcome_ = failedCall("fork");
}

NeighbourAtWork::~NeighbourAtWork() {
  stop();
  if (ready_ >= 0) ::close(ready_);
  if (report_ >= 0) ::close(report_);
}

bool NeighbourAtWork::awaitReady(std::chrono::milliseconds timeout) {
  if (pid_ < 0) return false;
  std::string set;
  readUntilEnd(ready_, set, std::chrono::steady_clock::now() + timeout);
  return !set.empty();
}

std::optional<std::string> NeighbourAtWork::awaitOutcome(std::chrono::milliseconds timeout) {
  if (pid_ < 0) return outcome_;
  if (!readUntilEnd(report_, outcome_, std::chrono::steady_clock::now() + timeout)) {
    stop();
    return std::nullopt;
  }
  int status = awaitChild(pid_);
  pid_ = -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) outcome_ += "the neighbour's move did not end well";
  return outcome_;
}

void NeighbourAtWork::stop() {
  if (pid_ < 0) return;
  ::kill(pid_, SIGKILL);
  awaitChild(pid_);
  pid_ = -1;
}

}  // namespace welpor::hostile
