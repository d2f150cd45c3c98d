// The iteration directives: "%iterate count" and "%from startAt endAt" run
// the iteration macro repeatedly by replaying its source, and leave out the
// recital of the middle repetitions of long iterations ("-- ...").
#pragma once

#include <cstddef>
#include <string>

#include "core/messages.h"
#include "core/patch_job.h"
#include "core/result_code.h"
#include "script/script_source.h"

namespace welpor {

enum class IterationStart {
  kNone,     // not an iteration directive
  kIgnored,  // the count was below 1 (or the end before the start); nothing runs
  kFailed,   // reported; failure() gives the code
  kStarted,  // the macro runs; replays() must name its source
};

class Iteration {
 public:
  explicit Iteration(PatchJob& job) : job_(job) {}

  // For a directive line whose keyword is "iterate" (else "from") and whose
  // macro was found. `line` has been cut after the keyword; `length` is its
  // length before the cut.
  IterationStart begin(const char* line, std::size_t length, bool iterate);
  ResultCode failure() const { return failure_; }

  // The source of the macro the started iteration runs.
  void replays(ScriptSource* source) { replayed_ = source; }

  // Called at the end of `source`: true when it was rewound for another
  // repetition, false when it is to be popped. Only the iteration macro's
  // own source is replayed; sources it pushes run once per repetition.
  bool replayAtEnd(ScriptSource& source);

  bool eliding() const { return eliding_; }

 private:
  IterationStart beginIterate(const char* line, const char* count);
  IterationStart beginFrom(const char* line, const char* offsets);
  IterationStart fail(const char* line, const Message& message);
  IterationStart failWithCount(const char* line, const std::string& count);
  IterationStart start(const char* line, int count);

  // Mutes the recital of the middle repetitions (the pass's recitalMuted).
  void elide(bool eliding);

  PatchJob& job_;
  int repetitionCount_ = 0;
  bool eliding_ = false;
  ScriptSource* replayed_ = nullptr;
  ResultCode failure_ = kSuccess;
};

}  // namespace welpor
