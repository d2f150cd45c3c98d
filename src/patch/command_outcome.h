// What carrying out a patch command ends with, for the interpreter: a failure
// already reported, or a test's verdict, which is no failure until the
// interpreter has seen whether an else line follows.
#pragma once

#include "core/result_code.h"

namespace welpor {

enum class Verdict {
  kNone,    // the command was no test, or has not been compared yet
  kPassed,  // every unit compared as the test asked
  kFailed,  // a unit did not; the command stopped there
};

class CommandOutcome {
 public:
  constexpr CommandOutcome() = default;
  constexpr CommandOutcome(ResultCode failure) : failure_(failure) {}  // NOLINT: a failure ends a command
  static constexpr CommandOutcome verdict(Verdict verdict) {
    CommandOutcome outcome;
    outcome.verdict_ = verdict;
    return outcome;
  }

  // True when the command stops here: a failure, or a unit that failed its test.
  constexpr explicit operator bool() const {
    return static_cast<bool>(failure_) || verdict_ == Verdict::kFailed;
  }
  constexpr ResultCode failure() const { return failure_; }
  constexpr Verdict testVerdict() const { return verdict_; }

 private:
  ResultCode failure_;
  Verdict verdict_ = Verdict::kNone;
};

}  // namespace welpor
