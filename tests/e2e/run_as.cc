// Switches to another user with setpriv rather than by calling setuid in the
// child: the same switch a person would type, and a child that needs no
// privileged code of the harness between fork and exec.
#include "run_as.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "difference_report.h"

namespace welpor::e2e {
namespace {

namespace fs = std::filesystem;

// The usual folders are added after those of PATH, so the search still works when PATH is unset or
// short. An empty result means that the program was not found.
std::string findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = std::string(path != nullptr ? path : "") + ":/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(start, end - start);
    std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    // After the last folder this is size() + 1, which ends the loop.
    start = end + 1;
  }
  return {};
}

// Looks at the execute bit for others alone, which on a folder grants the right to pass through
// it; rights by owner or group do not count.
bool searchableByOthers(const fs::path& folder) {
  struct stat status {};
  return ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
         (status.st_mode & S_IXOTH) != 0;
}

bool reachableByOthers(const fs::path& folder) {
  std::error_code error;
  // Links are resolved first, so that the walk upwards meets the real parent folders.
  fs::path real = fs::canonical(folder, error);
  if (error) return false;
  for (fs::path at = real;; at = at.parent_path()) {
    if (!searchableByOthers(at)) return false;
    // The root is its own parent, so "/tmp/a" is tested as "/tmp/a", "/tmp" and "/", and then the
    // walk ends.
    if (at == at.parent_path()) return true;
  }
}

}  // namespace

ErrorOr<UserSwitch> findUserSwitch(const std::string& user) {
  // getpwnam returns null both for an unknown user and for a failed lookup. Only errno tells them
  // apart, so it must start at zero.
  errno = 0;
  const passwd* entry = ::getpwnam(user.c_str());
  if (entry == nullptr) {
    return failure<UserSwitch>("there is no user '" + user + "' on this machine" +
                               (errno != 0 ? std::string(": ") + std::strerror(errno) : ""));
  }
  // Copies the ids out at once, since a later getpwnam call may overwrite the entry it returned.
  UserSwitch as{user, entry->pw_uid, entry->pw_gid, findProgram("setpriv")};
  if (as.setpriv.empty()) return failure<UserSwitch>("setpriv is not installed");
  return success(std::move(as));
}

ErrorOr<std::string> reachableBase() {
  std::error_code error;
  fs::path temporary = fs::temp_directory_path(error);
  if (!error && reachableByOthers(temporary)) return success(temporary.string());
  if (reachableByOthers("/tmp")) return success(std::string("/tmp"));
  // Keeps the message from naming /tmp twice when it is itself the temporary folder.
  std::string tried = error || temporary == "/tmp" ? "/tmp" : temporary.string() + " or /tmp";
  return failure<std::string>("other users cannot reach " + tried);
}

std::string handOver(const std::string& root, const UserSwitch& as) {
  auto give = [&as](const fs::path& path) -> std::string {
    // lchown changes a link itself, so a link in the folder never hands over a target outside it.
    if (::lchown(path.c_str(), as.uid, as.gid) == 0) return {};
    return "cannot give " + path.string() + " to " + as.user + ": " + std::strerror(errno);
  };
  if (std::string failed = give(root); !failed.empty()) return failed;
  std::error_code error;
  fs::recursive_directory_iterator items(root, error);
  for (; !error && items != fs::recursive_directory_iterator(); items.increment(error)) {
    if (std::string failed = give(items->path()); !failed.empty()) return failed;
  }
  return error ? "cannot list " + root + ": " + error.message() : std::string();
}

std::string tryUserSwitch(const UserSwitch& as, const std::string& folder,
                          const std::string& binary, std::chrono::milliseconds timeout) {
  ChildRequest probe;
  probe.program = "/bin/sh";
  // "probe" becomes $0, the folder $1 and the binary $2. Passed as arguments, paths with blanks or
  // quotes need no escaping. The cd happens in the script, after the switch, so it tests the new
  // user's rights.
  probe.arguments = {"-c", "cd \"$1\" && test -x \"$2\" && test -w .", "probe", folder, binary};
  probe.environment = {"PATH=/usr/bin:/bin"};
  probe.workingDirectory = "/";
  probe.timeout = timeout;
  // Has to follow the program and arguments above, because it wraps what the request holds at this
  // point.
  switchUser(probe, as);
  ChildOutcome run = runChild(probe);
  std::string how = "as " + as.user + " with " + as.setpriv;
  if (!run.startError.empty()) return "cannot switch " + how + ": " + run.startError;
  if (run.timedOut) return "switching " + how + " did not end in time";
  if (run.exited && run.exitStatus == 0) return {};
  std::string end = run.exited ? "exit status " + std::to_string(run.exitStatus)
                               : "signal " + std::to_string(run.signal);
  return "cannot enter " + folder + " and run " + binary + " " + how + " (" + end + ")" +
         (run.standardError.empty() ? "" : ":\n" + showText(run.standardError));
}

// Puts setpriv in front of the command: `/bin/sh -c X` becomes `setpriv --reuid=U --regid=G
// --clear-groups -- /bin/sh -c X`. The "--" keeps the command's own options from being read by
// setpriv, and --clear-groups drops the extra groups of the runner. Call it once for a request, as
// a second call would wrap it again.
void switchUser(ChildRequest& request, const UserSwitch& as) {
  std::vector<std::string> arguments{"--reuid=" + std::to_string(as.uid),
                                     "--regid=" + std::to_string(as.gid), "--clear-groups", "--",
                                     request.program};
  arguments.insert(arguments.end(), request.arguments.begin(), request.arguments.end());
  request.arguments = std::move(arguments);
  request.program = as.setpriv;
}

}  // namespace welpor::e2e
