/*
 * Runs a program in a child process with a process group of its own, and polls wait4 until the
 * child stops or ends. The constructor forks and execs; awaitPause and resume may then alternate,
 * and awaitEnd reaps the child, killing it when time runs out. ending_ is the shared state: once
 * it is set the child is no longer waited for or signalled, and later calls answer from it.
 */
#include "victim_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace welpor::hostile {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

std::string readFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void setLimit(int resource, const std::optional<rlim_t>& value) {
  if (!value) return;
  rlimit limit{*value, *value};
  if (::setrlimit(resource, &limit) != 0) ::_exit(126);
}

// Between fork and exec: async-signal-safe calls only.
[[noreturn]] void startChild(const Launch& launch, char* const* argv, char* const* envp, int out,
                             int err) {
  ::setpgid(0, 0);
  // Ignored signals and the blocked mask survive execve, so both are reset. With SIGXFSZ ignored,
  // for one, a write past the size limit would fail with EFBIG instead of ending the run.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  for (int signal : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  int input = ::open("/dev/null", O_RDONLY);
  // The copies dup2 makes are not close-on-exec, so the program keeps them. Status 126 marks a
  // failed set-up, 127 a failed execve.
  if (input < 0 || ::dup2(input, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
  setLimit(RLIMIT_FSIZE, launch.fileSizeLimit);
  setLimit(RLIMIT_AS, launch.addressSpaceLimit);
  if (::chdir(launch.workingDirectory.c_str()) != 0) ::_exit(126);
  ::execve(launch.program.c_str(), argv, envp);
  ::_exit(127);
}

}  // namespace

std::string Ending::describe() const {
  if (timedOut) return "timed out";
  if (exited) return "exit " + std::to_string(status);
  return "signal " + std::to_string(signal);
}

VictimProcess::VictimProcess(const Launch& launch) : outputStem_(launch.outputStem) {
  std::vector<std::string> arguments{launch.program};
  arguments.insert(arguments.end(), launch.arguments.begin(), launch.arguments.end());
  std::vector<std::string> environment = launch.environment;
  // Built before the fork, since allocating memory in the child is not async-signal-safe.
  std::vector<char*> argv = pointersTo(arguments);
  std::vector<char*> envp = pointersTo(environment);
  int out = ::open((outputStem_ + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int err = ::open((outputStem_ + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out >= 0 && err >= 0) {
    pid_ = ::fork();
    if (pid_ == 0) startChild(launch, argv.data(), envp.data(), out, err);
  }
  if (out >= 0) ::close(out);
  if (err >= 0) ::close(err);
  if (pid_ < 0) ending_ = Ending{false, 0, 0, true, 0, {}, "cannot start " + launch.program};
}

VictimProcess::~VictimProcess() {
  if (ending_) return;
  kill();
  awaitEnd();
}

void VictimProcess::noteEnd(int status, const rusage& usage) {
  Ending ending;
  ending.exited = WIFEXITED(status);
  ending.status = ending.exited ? WEXITSTATUS(status) : 0;
  ending.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  ending.maxResidentKiB = usage.ru_maxrss;
  ending.out = readFile(outputStem_ + ".out");
  ending.err = readFile(outputStem_ + ".err");
  ending_ = ending;
}

bool VictimProcess::awaitPause(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (!ending_) {
    int status = 0;
    rusage usage{};
    pid_t done = ::wait4(pid_, &status, WNOHANG | WUNTRACED, &usage);
    if (done == pid_ && WIFSTOPPED(status)) return true;
    if (done == pid_) noteEnd(status, usage);
    // Giving up here leaves the child running and ending_ unset, so awaitEnd must still follow.
    if (done == 0 && Clock::now() >= deadline) return false;
    if (done == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

void VictimProcess::resume() {
  if (!ending_) ::kill(pid_, SIGCONT);
}

void VictimProcess::kill() {
  // pid_ is -1 after a failed start, and kill with -1 would signal every process the harness may
  // signal; once the child is reaped, its number may pass to another process. The second kill
  // below reaches a child that has not yet made its group.
  if (ending_) return;
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
}

Ending VictimProcess::awaitEnd(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  bool timedOut = false;
  while (!ending_) {
    int status = 0;
    rusage usage{};
    pid_t done = ::wait4(pid_, &status, WNOHANG, &usage);
    if (done == pid_) {
      noteEnd(status, usage);
    } else if (done < 0) {
      ending_ = Ending{false, 0, 0, true, 0, {}, "lost the child"};
    } else if (!timedOut && Clock::now() >= deadline) {
      // The loop goes on after the kill, so that the child is reaped and its output and memory use
      // are still read.
      timedOut = true;
      kill();
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  // Set last, since noteEnd replaces the whole ending.
  if (timedOut) ending_->timedOut = true;
  return *ending_;
}

}  // namespace welpor::hostile
