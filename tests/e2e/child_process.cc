/*
 * Starts a program with fork and execve and gathers its two output streams until it ends or is
 * killed. Three pipes join parent and child: two carry the outputs, the third tells whether the
 * program was started at all. runChild waits for that answer first, then lets collectOutput read
 * both streams and awaitEnd reap the process, both under one deadline. The parent must close its
 * own writing ends before it reads, or it would never see the end of a stream.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace welpor::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// What the child tells through the status pipe when it cannot start.
struct StartFailure {
  // The indices follow the table, not the order of the steps: startChild reports 4 before 2 and 3.
  int step;  // an index into kStartSteps
  int error;
};

constexpr const char* kStartSteps[] = {"set up the standard streams", "set the file size limit",
                                       "enter the case's folder", "execute the program",
                                       "set the address space limit"};

struct Pipe {
  int read = -1;
  int write = -1;
};

// Owns one descriptor and closes it once. An early close() leaves -1 behind, which keeps the
// destructor from closing a number that may have been given out again.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

bool makePipe(Pipe& pipe) {
  int fds[2];
  // With O_CLOEXEC a successful execve closes the child's copies, and on the status pipe this is
  // the sign of success.
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  pipe = Pipe{fds[0], fds[1]};
  return true;
}

// The pointers lead into `texts`, which must stay alive and unchanged while they are in use. The
// null pointer ends the list, as execve requires.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Keeps errno before the write can change it. Leaves with _exit, so that neither exit handlers nor
// buffered output inherited from the parent run twice.
[[noreturn]] void failStart(int statusFd, int step) {
  StartFailure report{step, errno};
  ssize_t ignored = ::write(statusFd, &report, sizeof report);
  (void)ignored;
  ::_exit(127);
}

// SIGXFSZ too is left at its default, which ends the process: a program run
// under a file-size limit must ignore it itself to survive the limit.
void resetSignals() {
  // Ignored signals and the signal mask survive execve, so the runner's own would otherwise reach
  // the program.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &action, nullptr);
  ::sigaction(SIGXFSZ, &action, nullptr);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Runs in the child between fork and exec: async-signal-safe calls only.
[[noreturn]] void startChild(const ChildRequest& request, char* const* argv, char* const* envp,
                             int outFd, int errFd, int statusFd) {
  ::setpgid(0, 0);
  resetSignals();
  int input = ::open(request.input.c_str(), O_RDONLY);
  // The copies made by dup2 lack the close-on-exec flag, so streams 0 to 2 stay open in the
  // program while the pipe's own descriptors close.
  if (input < 0 || ::dup2(input, 0) < 0 || ::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0) {
    failStart(statusFd, 0);
  }
  if (request.fileSizeLimit) {
    // Soft and hard limit are equal, so an unprivileged program cannot raise its limit again.
    rlimit limit{static_cast<rlim_t>(*request.fileSizeLimit),
                 static_cast<rlim_t>(*request.fileSizeLimit)};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) failStart(statusFd, 1);
  }
  if (request.addressSpaceLimit) {
    rlimit limit{static_cast<rlim_t>(*request.addressSpaceLimit),
                 static_cast<rlim_t>(*request.addressSpaceLimit)};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) failStart(statusFd, 4);
  }
  if (::chdir(request.workingDirectory.c_str()) != 0) failStart(statusFd, 2);
  ::execve(request.program.c_str(), argv, envp);
  // Reached only when execve has failed, since it does not return otherwise.
  failStart(statusFd, 3);
}

std::string readStartFailure(int statusFd) {
  StartFailure report{};
  ssize_t count;
  do {
    count = ::read(statusFd, &report, sizeof report);
  } while (count < 0 && errno == EINTR);
  // A started program closes the pipe without writing, which gives a count of 0 and an empty
  // answer. The report is small enough for a pipe to take it in one piece.
  if (count != static_cast<ssize_t>(sizeof report)) return {};
  return std::string("the child could not ") + kStartSteps[report.step] + ": " +
         std::strerror(report.error);
}

int millisecondsUntil(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // The division cuts off fractions, so one is added to keep poll from waking early: 250.7 ms left
  // give 251. With less than a millisecond left the result is 0, which collectOutput takes as the
  // deadline.
  return left.count() <= 0 ? 0 : static_cast<int>(left.count()) + 1;
}

// How long a child with a `stopWhen` runs between two of its looks.
constexpr int kStopLookMilliseconds = 20;

// Reads both streams to their ends; false when the deadline came first or
// the request's `stopWhen` said so.
bool collectOutput(Fd& out, Fd& err, ChildOutcome& outcome, Clock::time_point deadline,
                   const std::function<bool()>& stopWhen) {
  // Both streams are watched together: if one were read to its end first, the child could block on
  // the full pipe of the other.
  Fd* fds[] = {&out, &err};
  std::string* texts[] = {&outcome.standardOutput, &outcome.standardError};
  for (;;) {
    pollfd polls[2];
    nfds_t count = 0;
    int which[2];
    for (int i = 0; i < 2; ++i) {
      if (fds[i]->get() < 0) continue;
      polls[count] = pollfd{fds[i]->get(), POLLIN, 0};
      // Maps a poll slot back to its stream. Once standard output is closed, slot 0 holds standard
      // error and which[0] is 1.
      which[count++] = i;
    }
    if (count == 0) return true;
    int wait = millisecondsUntil(deadline);
    if (wait == 0) return false;
    if (stopWhen && stopWhen()) {
      outcome.stopped = true;
      return false;
    }
    // Wakes poll even when the child writes nothing, so that stopWhen is asked again.
    if (stopWhen) wait = std::min(wait, kStopLookMilliseconds);
    int ready = ::poll(polls, count, wait);
    if (ready < 0 && errno != EINTR) return false;
    for (nfds_t i = 0; ready > 0 && i < count; ++i) {
      if (polls[i].revents == 0) continue;
      char buffer[65536];
      ssize_t got = ::read(polls[i].fd, buffer, sizeof buffer);
      if (got > 0) texts[which[i]]->append(buffer, static_cast<std::size_t>(got));
      // A closed stream drops out of the next turn; when both are closed, `count` stays 0 and the
      // loop ends.
      if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) fds[which[i]]->close();
    }
  }
}

// Must run before the child is reaped, while its number cannot yet belong to another process. The
// group takes in processes the child has started; the second call reaches the child even if it
// leads no group.
void killChild(pid_t pid) {
  ::kill(-pid, SIGKILL);  // its process group, made by the child itself
  ::kill(pid, SIGKILL);
}

// Waits for the child's end; kills it when the deadline comes first.
void awaitEnd(pid_t pid, ChildOutcome& outcome, Clock::time_point deadline) {
  int status = 0;
  for (;;) {
    // The end of both streams does not mean the end of the process, so this looks every 2 ms until
    // the deadline. After a kill it can simply block.
    pid_t done = ::waitpid(pid, &status, outcome.timedOut ? 0 : WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return;
    if (done == 0 && Clock::now() >= deadline) {
      outcome.timedOut = true;
      killChild(pid);
    } else if (done == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // The status of a timed-out run is that of the kill, so `exited` and `signal` keep their
  // defaults.
  if (outcome.timedOut) return;
  outcome.exited = WIFEXITED(status);
  outcome.exitStatus = outcome.exited ? WEXITSTATUS(status) : 0;
  outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

}  // namespace

ChildOutcome runChild(const ChildRequest& request) {
  ChildOutcome outcome;
  std::vector<std::string> arguments{request.program};
  arguments.insert(arguments.end(), request.arguments.begin(), request.arguments.end());
  std::vector<std::string> environment = request.environment;
  // Built before the fork because the child must not allocate memory.
  std::vector<char*> argv = pointersTo(arguments);
  std::vector<char*> envp = pointersTo(environment);

  Pipe out, err, status;
  if (!makePipe(out) || !makePipe(err) || !makePipe(status)) {
    outcome.startError = std::string("cannot make a pipe: ") + std::strerror(errno);
    return outcome;
  }
  Fd outRead(out.read), outWrite(out.write), errRead(err.read), errWrite(err.write);
  Fd statusRead(status.read), statusWrite(status.write);
  // Closed before the fork, so that no process holds the reading end and a write by the program
  // fails or raises SIGPIPE.
  if (request.stdoutClosed) outRead.close();

  pid_t pid = ::fork();
  if (pid < 0) {
    outcome.startError = std::string("cannot fork: ") + std::strerror(errno);
    return outcome;
  }
  if (pid == 0) startChild(request, argv.data(), envp.data(), out.write, err.write, status.write);

  outWrite.close();
  errWrite.close();
  statusWrite.close();
  auto deadline = Clock::now() + request.timeout;
  outcome.startError = readStartFailure(statusRead.get());
  // Runs after a failed start too: the streams end at once, and the child still has to be reaped.
  if (!collectOutput(outRead, errRead, outcome, deadline, request.stopWhen)) {
    outcome.timedOut = !outcome.stopped;
    killChild(pid);
  }
  awaitEnd(pid, outcome, deadline);
  return outcome;
}

}  // namespace welpor::e2e
