// Makes welpor-faulted of the tool's own main: before main runs, the file
// system of the faults that WELPOR_FAULTS names takes the host's place. A
// text it cannot read ends the program at once with status 125, which the
// tool itself never gives, so that a mistaken case cannot pass unfaulted.
#include <cstdio>
#include <cstdlib>

#include "support/fault_injecting_file_system.h"
#include "support/fault_plan.h"

namespace welpor {
namespace {

constexpr int kUnreadableFaults = 125;

FaultPlan faultsAsked() {
  const char* text = std::getenv("WELPOR_FAULTS");
  FaultPlanReading reading = readFaultPlan(text == nullptr ? "" : text);
  if (!reading.error.empty()) {
    std::fprintf(stderr, "welpor-faulted: WELPOR_FAULTS: %s\n", reading.error.c_str());
    std::_Exit(kUnreadableFaults);
  }
  return reading.plan;
}

// Never destroyed: the tool may reach the file system until the process ends.
struct Installation {
  Installation() { installFileSystem(new FaultInjectingFileSystem(faultsAsked())); }
};

const Installation installation;

}  // namespace
}  // namespace welpor
