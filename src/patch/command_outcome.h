// What carrying out a patch command ends with, for the interpreter: a failure
// already reported, or a test's verdict, which is no failure until the
// interpreter has seen whether an else line follows.
#pragma once

#include <cstdint>

#include "core/result_code.h"
#include "core/unit_value.h"
#include "platform/sha256.h"

namespace welpor {

enum class Verdict {
  kNone,    // the command was no test, or has not been compared yet
  kPassed,  // every unit compared as the test asked
  kFailed,  // a unit did not; the command stopped there
};

// What a failed test found other than it asked: for a test of bytes, the
// first unit that differed (where it stands in the output, the value found
// and the value expected); for a test of the size or a digest, those.
struct TestMismatch {
  enum class Of { kUnit, kSize, kDigest };
  Of of = Of::kUnit;
  std::int64_t at = 0;
  UnitValue found = 0;
  UnitValue expected = 0;
  int width = 1;
  bool inverted = false;  // the test asked for any other value
  // A size: found and expected are the sizes. A digest: of `length` bytes
  // at `at`, or of the whole file when `whole`.
  std::int64_t length = 0;
  bool whole = false;
  Sha256Digest foundDigest{};
  Sha256Digest expectedDigest{};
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
  static constexpr CommandOutcome failedTest(TestMismatch mismatch) {
    CommandOutcome outcome = verdict(Verdict::kFailed);
    outcome.mismatch_ = mismatch;
    return outcome;
  }

  // True when the command stops here: a failure, or a unit that failed its test.
  constexpr explicit operator bool() const {
    return static_cast<bool>(failure_) || verdict_ == Verdict::kFailed;
  }
  constexpr ResultCode failure() const { return failure_; }
  constexpr Verdict testVerdict() const { return verdict_; }
  constexpr const TestMismatch& mismatch() const { return mismatch_; }

 private:
  ResultCode failure_;
  Verdict verdict_ = Verdict::kNone;
  TestMismatch mismatch_;
};

}  // namespace welpor
