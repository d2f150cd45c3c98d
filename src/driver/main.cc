#include <csignal>
#include <string>
#include <vector>

#include "driver/run_job.h"
#include "platform/signal_cleanup.h"

int main(int argc, char** argv) {
  // A closed standard output must not end a run half-way.
  std::signal(SIGPIPE, SIG_IGN);
  welpor::removeTemporariesOnSignals();
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return welpor::runJob(arguments).exitStatus();
}
