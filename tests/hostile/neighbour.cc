#include "neighbour.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace welpor::hostile {
namespace {

bool becomeNeighbour() {
  return ::setgroups(0, nullptr) == 0 &&
         ::setresgid(kNeighbourId, kNeighbourId, kNeighbourId) == 0 &&
         ::setresuid(kNeighbourId, kNeighbourId, kNeighbourId) == 0 && ::geteuid() == kNeighbourId;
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
    std::string outcome = becomeNeighbour() ? move() : failedCall("switching to user 65534");
    std::size_t written = 0;
    while (written < outcome.size()) {
      ssize_t step = ::write(report[1], outcome.data() + written, outcome.size() - written);
      if (step <= 0) break;
      written += static_cast<std::size_t>(step);
    }
    ::_exit(0);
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
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) outcome += "the neighbour's move did not end well";
  return outcome;
}

}  // namespace welpor::hostile
