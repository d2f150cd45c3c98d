// A run of the tool as the victim of a hostile neighbour: started with its
// output in files (so that a run stopped part-way blocks on no pipe), waited
// for until it stops itself (welpor-faulted's pause-at) or ends, let go on,
// and its end with the peak memory it used.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace welpor::hostile {

struct Launch {
  std::string program;
  std::vector<std::string> arguments;    // without the program's own name
  std::vector<std::string> environment;  // "NAME=value", the whole of it
  std::string workingDirectory;
  std::string outputStem;  // standard output goes to STEM.out, standard error to STEM.err
  std::optional<rlim_t> fileSizeLimit;     // RLIMIT_FSIZE, with SIGXFSZ left as it is
  std::optional<rlim_t> addressSpaceLimit;  // RLIMIT_AS
};

struct Ending {
  bool exited = false;
  int status = 0;
  int signal = 0;
  bool timedOut = false;
  long maxResidentKiB = 0;
  std::string out;
  std::string err;

  bool exitedWith(int code) const { return exited && status == code; }
  // "exit 28", "signal 25", "timed out": for messages.
  std::string describe() const;
};

class VictimProcess {
 public:
  explicit VictimProcess(const Launch& launch);
  ~VictimProcess();
  VictimProcess(const VictimProcess&) = delete;
  VictimProcess& operator=(const VictimProcess&) = delete;

  // Waits until the run stops itself (true) or ends (false, its end kept).
  bool awaitPause(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  void resume();
  void kill();
  // The run's process id, which names its temporary files.
  pid_t pid() const { return pid_; }
  Ending awaitEnd(std::chrono::milliseconds timeout = std::chrono::seconds(120));

 private:
  void noteEnd(int status, const rusage& usage);

  pid_t pid_ = -1;
  std::string outputStem_;
  std::optional<Ending> ending_;
};

}  // namespace welpor::hostile
