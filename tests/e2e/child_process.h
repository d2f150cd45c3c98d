// Runs one program to its end as a child process, in a given folder, with a
// given environment and nothing inherited but the sanitizer settings the
// caller passes on, and collects its standard output and standard error.
// A child that outlives its time is killed.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <functional>
#include <string>
#include <vector>

namespace welpor::e2e {

struct ChildRequest {
  std::string program;
  std::vector<std::string> arguments;    // without the program's own name
  std::vector<std::string> environment;  // "NAME=value", the whole of it
  std::string workingDirectory;
  std::optional<std::uint64_t> fileSizeLimit;  // RLIMIT_FSIZE; SIGXFSZ at its default
  std::optional<std::uint64_t> addressSpaceLimit;  // RLIMIT_AS
  bool stdoutClosed = false;                   // a pipe whose reading end is already closed
  std::string input = "/dev/null";             // the file its standard input reads
  std::chrono::milliseconds timeout{60000};
  // Asked every few milliseconds while the child runs: true kills it.
  std::function<bool()> stopWhen;
};

struct ChildOutcome {
  std::string startError;  // set when the program could not be started
  bool timedOut = false;
  bool stopped = false;  // `stopWhen` said so, and the child was killed
  bool exited = false;  // a normal exit, with `exitStatus`
  int exitStatus = 0;
  int signal = 0;  // the signal that ended it, if one did
  std::string standardOutput;
  std::string standardError;
};

ChildOutcome runChild(const ChildRequest& request);

}  // namespace welpor::e2e
