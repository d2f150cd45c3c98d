#include "invariants.h"

#include "core/result_code.h"

#include <string_view>

#include "fuzz_report.h"

namespace welpor::fuzz {
namespace {

// The codes the manual documents: those of the tool's table.
bool documentedCode(int code) {
  for (const ExitCodeMeaning& entry : kExitCodes) {
    if (static_cast<int>(entry.code) == code) return true;
  }
  return false;
}

std::string_view lastLine(std::string_view output) {
  if (output.empty()) return {};
  std::string_view text = output.substr(0, output.size() - 1);
  std::size_t start = text.rfind('\n');
  return start == std::string_view::npos ? text : text.substr(start + 1);
}

std::string report(const FuzzRun& run, const RunOutcome& outcome) {
  std::string text = "command line:";
  for (const std::string& argument : run.arguments) text += " '" + argument + "'";
  text += "\nresult " + std::to_string(outcome.code) + ", second pass " +
          (outcome.secondPassStarted ? "started" : "not started") + "\noutput:\n" + outcome.output;
  if (!outcome.calls.empty()) text += "calls of the run:\n" + outcome.calls;
  return text;
}

void expect(bool holds, const std::string& promise, const std::string& what, const FuzzRun& run,
            const RunOutcome& outcome) {
  if (!holds) invariantFailed(promise, what, report(run, outcome));
}

// The tool's own names are hidden: ".welpor-PID-N.tmp" and ".NAME" with a
// journal's ending. (A script may make files of any other name.)
bool toolsOwnFile(const std::string& name) {
  std::string_view base = std::string_view(name).substr(name.rfind('/') + 1);
  bool ours = base.starts_with(".welpor-") && base.ends_with(".tmp");
  for (std::string_view end : {".welpor-journal", ".welpor-copy-journal"}) {
    for (std::string_view more : {"", ".new", ".commit"}) {
      std::string ending = std::string(end) + std::string(more);
      ours = ours || (base.starts_with(".") && base.ends_with(ending));
    }
  }
  return ours;
}

void checkFiles(const FuzzRun& run, const Snapshot& before, const Snapshot& after,
                const RunOutcome& outcome) {
  std::string difference = describeDifference(before, after);
  if (difference.empty()) return;
  if (!outcome.secondPassStarted) {
    invariantFailed("first-pass-changes",
                    "a file changed although the second pass never started: " + difference,
                    report(run, outcome));
  }
  if (run.trial) {
    invariantFailed("trial-changes", "a trial run changed a file: " + difference,
                    report(run, outcome));
  }
  for (const auto& [name, entry] : before) {
    auto found = after.find(name);
    expect(found != after.end() && found->second.kind == entry.kind, "file-removed",
           "'" + name + "' was removed or replaced", run, outcome);
  }
}

void checkOutput(const FuzzRun& run, const RunOutcome& outcome) {
  expect(documentedCode(outcome.code), "code-table",
         "result " + std::to_string(outcome.code) + " is not in the documented table", run,
         outcome);
  expect(outcome.output.empty() || outcome.output.back() == '\n', "line-ends",
         "the output ends inside a line", run, outcome);
  expect(outcome.code == 0 || !outcome.output.empty(), "failure-says-why", "a failure said nothing",
         run, outcome);
  // The one failure a run may go on past is a journal it cannot write: it
  // then says so, and can still undo a failure, only not a crash.
  bool journalGoneWithout =
      outcome.output.find("-- No journal could be written for '") != std::string::npos;
  expect(outcome.code != 0 || outcome.injectedFailures == 0 || journalGoneWithout,
         "fault-not-success",
         "a run reports success although " + std::to_string(outcome.injectedFailures) +
             " call(s) failed",
         run, outcome);
  std::string_view last = lastLine(outcome.output);
  std::string_view reply = "-- Reply is ";
  if (outcome.code == 0) {
    expect(last == "-- Reply is 0", "reply-line", "a success does not end with its reply line", run,
           outcome);
  } else if (last.substr(0, reply.size()) == reply) {
    expect(last.substr(reply.size()) == std::to_string(outcome.code), "reply-line",
           "the reply line names another code than the exit status", run, outcome);
  }
  expect(outcome.strayStdout == 0, "stray-output",
         "bytes went to standard output past the diagnostics", run, outcome);
  expect(outcome.strayStderr == 0, "stray-output", "bytes went to standard error", run, outcome);
}

void checkDescriptors(const FuzzRun& run, const RunOutcome& outcome) {
  expect(outcome.handlesLeftOpen == 0, "descriptors",
         std::to_string(outcome.handlesLeftOpen) + " handle(s) left open by the run", run, outcome);
  expect(outcome.descriptorsBefore == outcome.descriptorsAfter, "descriptors",
         "the run changed the set of open descriptors", run, outcome);
}

// The first pass rehearses the writing pass: once it has passed, the writing
// pass fails only where a call failed, and never finds a write that differs
// from the rehearsed one.
void checkRehearsed(const FuzzRun& run, const RunOutcome& outcome) {
  if (!outcome.secondPassStarted || outcome.code == 0) return;
  expect(outcome.injectedFailures > 0, "writing-pass-rehearsed",
         "the writing pass failed although no call failed and the first pass passed", run,
         outcome);
}

// A successful real run with "-o" made the copy of the command-line target.
void checkCopyMade(const FuzzRun& run, const Snapshot& after, const RunOutcome& outcome) {
  if (outcome.code != 0 || run.trial || !run.copyRequested || !run.commandLineTarget) return;
  auto copy = after.find(run.copyName);
  expect(copy != after.end() && copy->second.kind == 'f', "copy-made",
         "a successful run with -o left no copy '" + run.copyName + "'", run, outcome);
}

// A run that ends, however it ends, leaves no temporary file and no journal
// behind, unless it says that an unfinished run is left for a recovery (28).
void checkNothingLeft(const FuzzRun& run, const Snapshot& before, const Snapshot& after,
                      const RunOutcome& outcome) {
  if (outcome.code == 28) return;
  for (const auto& [name, entry] : after) {
    expect(!toolsOwnFile(name) || before.count(name) > 0, "nothing-left-behind",
           "the run left '" + name + "' behind", run, outcome);
  }
}

// A folder the run made (under --make-folders) holds what the run created
// in it; one left empty was made for a run that did not finish, and should
// have gone with it, unless the run is kept for a recovery (28).
void checkNoFolderLeftEmpty(const FuzzRun& run, const Snapshot& before, const Snapshot& after,
                            const RunOutcome& outcome) {
  if (outcome.code == 28) return;
  for (const auto& [name, entry] : after) {
    if (entry.kind != 'd' || before.count(name) > 0) continue;
    auto next = after.lower_bound(name + "/");
    bool empty = next == after.end() || !next->first.starts_with(name + "/");
    expect(!empty, "folder-left-empty", "the run left the new folder '" + name + "' empty", run,
           outcome);
  }
}

// The files of a snapshot other than the tool's own temporaries and journals.
Snapshot withoutToolsOwnFiles(const Snapshot& snapshot) {
  Snapshot rest;
  for (const auto& [name, entry] : snapshot) {
    if (!toolsOwnFile(name)) rest.emplace(name, entry);
  }
  return rest;
}

}  // namespace

void checkInvariants(const FuzzRun& run, const Snapshot& before, const Snapshot& after,
                     const RunOutcome& outcome) {
  checkOutput(run, outcome);
  checkDescriptors(run, outcome);
  checkFiles(run, before, after, outcome);
  checkRehearsed(run, outcome);
  checkCopyMade(run, after, outcome);
  checkNothingLeft(run, before, after, outcome);
  checkNoFolderLeftEmpty(run, before, after, outcome);
}

void checkSameOutcome(const RunOutcome& first, const Snapshot& firstAfter, const RunOutcome& second,
                      const Snapshot& secondAfter) {
  if (first.code != second.code || first.output != second.output) {
    invariantFailed("repeatable", "a repeated run came out differently",
                    "first result " + std::to_string(first.code) + ", output:\n" + first.output +
                        "second result " + std::to_string(second.code) + ", output:\n" +
                        second.output);
  }
  // A run kept for a recovery (28) leaves its journal and its temporary copy,
  // which carry the run's own identity (its process, its time, a count of the
  // temporaries the process made): two runs leave as many of them, not the
  // same bytes under the same names.
  std::string difference =
      first.code == 28 ? describeDifference(withoutToolsOwnFiles(firstAfter),
                                            withoutToolsOwnFiles(secondAfter))
                       : describeDifference(firstAfter, secondAfter);
  if (difference.empty() && firstAfter.size() != secondAfter.size()) {
    difference = "they left " + std::to_string(firstAfter.size()) + " and " +
                 std::to_string(secondAfter.size()) + " files";
  }
  if (!difference.empty()) {
    invariantFailed("repeatable", "a repeated run left other files: " + difference);
  }
}

}  // namespace welpor::fuzz
