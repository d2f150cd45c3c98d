// The fuzz target: each input becomes one whole run of the tool, in this
// process, on files laid out in a scratch folder, and the run's invariants
// are checked afterwards (invariants.h). Every run starts from a fresh
// folder and a fresh tool state.
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "captured_run.h"
#include "fuzz_input.h"
#include "fuzz_report.h"
#include "invariants.h"
#include "scratch_folder.h"
#include "work_bound.h"

namespace {

struct Harness {
  welpor::fuzz::ScratchFolder folder;
  welpor::fuzz::RunCapture capture;
};

Harness* harness = nullptr;

struct RunResult {
  welpor::fuzz::RunOutcome outcome;
  welpor::fuzz::Snapshot after;
};

// With WELPOR_FUZZ_SHOW set, each run is described before it starts, and its
// output shown after it, which helps to turn a finding into a case.
bool showing() {
  static const bool show = std::getenv("WELPOR_FUZZ_SHOW") != nullptr;
  return show;
}

void show(const std::string& text) {
  std::string_view rest(text);
  while (!rest.empty()) {
    ssize_t n = ::write(welpor::fuzz::reportStream(), rest.data(), rest.size());
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

RunResult runOnce(const welpor::fuzz::FuzzRun& run) {
  harness->folder.layOut(run);
  welpor::fuzz::Snapshot before = harness->folder.snapshot();
  if (showing()) show(welpor::fuzz::describeRun(run));
  RunResult result{harness->capture.run(run, harness->folder.path()), {}};
  if (showing()) {
    show("result " + std::to_string(result.outcome.code) + ", output:\n" + result.outcome.output);
  }
  result.after = harness->folder.snapshot();
  welpor::fuzz::checkInvariants(run, before, result.after, result.outcome);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  welpor::fuzz::keepReportStream();
  __sanitizer_set_report_fd(
      reinterpret_cast<void*>(static_cast<std::intptr_t>(welpor::fuzz::reportStream())));
  harness = new Harness();
  // libFuzzer ends by exit(): the scratch folder goes with the process. (After
  // a finding it stays, with the files of the failing run.)
  std::atexit([] {
    delete harness;
    harness = nullptr;
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  welpor::fuzz::FuzzRun run = welpor::fuzz::decodeFuzzInput(data, size);
  if (!welpor::fuzz::withinWorkBound(run)) return -1;
  RunResult first = runOnce(run);
  if (run.repeat) {
    RunResult second = runOnce(run);
    welpor::fuzz::checkSameOutcome(first.outcome, first.after, second.outcome, second.after);
  }
  return 0;
}
