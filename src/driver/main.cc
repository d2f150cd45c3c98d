#include <csignal>
#include <string>
#include <vector>

#include "driver/run_job.h"
#include "platform/open_file_limit.h"
#include "platform/signal_cleanup.h"

int main(int argc, char** argv) {
  // A closed standard output must not end a run half-way.
  std::signal(SIGPIPE, SIG_IGN);
  // A write past the file-size limit must fail as a write, which the run
  // reports and undoes, instead of killing the run with its journals left.
  std::signal(SIGXFSZ, SIG_IGN);
  welpor::removeTemporariesOnSignals();
  welpor::raiseOpenFileLimit();
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return welpor::runJob(arguments).exitStatus();
}
