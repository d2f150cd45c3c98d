/*
 * Keeps a process-wide list of file names that normal code edits and a signal handler walks to
 * delete the files. Both editing functions hold a SignalsBlocked for their whole body, and any new
 * code that changes the list must do the same.
 */
#include "platform/temporary_files.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace welpor {
namespace {

std::vector<std::string>& temporaries() {
  static std::vector<std::string> names;
  return names;
}

// The list changes only with the signals blocked, so that a handler never
// sees it half-changed.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &previous_);
  }
  // Restores the saved mask rather than unblocking everything, so signals the caller had already
  // blocked stay blocked.
  ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

void removeAndEnd(int signal) {
  for (const std::string& name : temporaries()) ::unlink(name.c_str());
  ::_exit(128 + signal);
}

}  // namespace

void rememberTemporary(const std::string& name) {
  SignalsBlocked blocked;
  temporaries().push_back(name);
}

void forgetTemporary(const std::string& name) {
  SignalsBlocked blocked;
  std::vector<std::string>& names = temporaries();
  // Drops every entry equal to the name; a name not in the list changes nothing.
  names.erase(std::remove(names.begin(), names.end(), name), names.end());
}

void removeTemporariesOnSignals() {
  struct sigaction action = {};
  action.sa_handler = removeAndEnd;
  // Blocks other signals while the handler runs, so a second one cannot interrupt the removal.
  sigfillset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

}  // namespace welpor
