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

// What the run's output says between `before` and `after`; "" when it
// says nothing of it.
std::string told(const std::string& output, const std::string& before, char after) {
  std::size_t at = output.find(before);
  if (at == std::string::npos) return std::string();
  at += before.size();
  return output.substr(at, output.find(after, at) - at);
}

void withScript(welpor::fuzz::FuzzRun& run, const std::string& placeholder,
                const std::string& value) {
  for (welpor::fuzz::FuzzFile& file : run.files) {
    if (file.name != welpor::fuzz::kScriptName) continue;
    for (std::size_t at = file.bytes.find(placeholder); at != std::string::npos;
         at = file.bytes.find(placeholder, at)) {
      file.bytes.replace(at, placeholder.size(), value);
      at += value.size();
    }
  }
}

// "{result}" in the script stands for the size and the SHA-256 of what the
// run's first result test finds, as the tool reports them when the test
// fails: learnt by two trials without faults, so that result tests pass,
// and say "patched already", as well as fail.
void fillInResult(welpor::fuzz::FuzzRun& run) {
  const std::string placeholder = "{result}";
  bool holds = false;
  for (const welpor::fuzz::FuzzFile& file : run.files) {
    holds = holds || (file.name == welpor::fuzz::kScriptName &&
                      file.bytes.find(placeholder) != std::string::npos);
  }
  if (!holds) return;
  welpor::fuzz::FuzzRun probe = run;
  probe.fault = welpor::fuzz::FaultKind::kNone;
  probe.repeat = false;
  probe.trial = true;
  probe.arguments.insert(probe.arguments.begin(), "-t");
  welpor::fuzz::FuzzRun bySize = probe;
  withScript(bySize, placeholder, "0");
  std::string size = told(runOnce(bySize).outcome.output, "- the section's result: found 0x", ' ');
  if (size.empty()) {
    withScript(run, placeholder, "0");
    return;
  }
  welpor::fuzz::FuzzRun byDigest = probe;
  withScript(byDigest, placeholder, "0x" + size + " " + std::string(64, '0'));
  std::string digest =
      told(runOnce(byDigest).outcome.output, "- sha256 of the section's result: found ", ',');
  withScript(run, placeholder, "0x" + size + (digest.empty() ? "" : " " + digest));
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
  fillInResult(run);
  RunResult first = runOnce(run);
  if (run.repeat) {
    RunResult second = runOnce(run);
    welpor::fuzz::checkSameOutcome(first.outcome, first.after, second.outcome, second.after);
  }
  return 0;
}
