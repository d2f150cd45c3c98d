#include "held_locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace welpor::e2e {

std::vector<CaseError> HeldLocks::take(const Case& c, const std::string& root) {
  for (const LockLine& line : c.locks) {
    std::string path = root + "/" + line.name;
    // Close-on-exec: the child must not share the lock it is to meet.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      return {CaseError{line.line, "cannot open '" + line.name + "' to lock it: " +
                                       std::strerror(errno)}};
    }
    fds_.push_back(fd);
    // Nothing else locks a fresh folder's files: waiting would only hide a mistake.
    if (::flock(fd, (line.exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
      return {CaseError{line.line, "cannot lock '" + line.name + "': " + std::strerror(errno)}};
    }
  }
  return {};
}

void HeldLocks::release() {
  for (int fd : fds_) ::close(fd);
  fds_.clear();
}

}  // namespace welpor::e2e
