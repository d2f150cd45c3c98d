// welpor-diff: writes the welpor script that turns one file (or folder)
// into another.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "diff/run_diff.h"
#include "platform/signal_cleanup.h"

int main(int argc, char** argv) {
  // A stopped run leaves no temporary script behind.
  welpor::removeTemporariesThenEndBySignal();
  // A script written past the file-size limit fails as a write, and its
  // temporary goes, instead of the signal ending the program.
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return static_cast<int>(welpor::diff::runDiff(arguments, std::cout, std::cerr));
}
