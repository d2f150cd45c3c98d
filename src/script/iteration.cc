#include "script/iteration.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "core/character_class.h"
#include "core/diagnostic_stream.h"
#include "core/report.h"
#include "patch/number.h"

namespace welpor {
namespace {

constexpr std::int64_t kMaxRepetitions = 32767;

// A number that stands alone: read, not glued to a typo, within 32 bits.
bool isWholeNumber(const NumberReading& number, const char* text) {
  return number.end != text && !number.overflowed && number.fault == NumberFault::kNone;
}

// (to - from + step - 1) / step, the steps of a positive `step` from `from`
// to `to` rounded up, in 128 bits, where no term of 64-bit numbers wraps.
std::int64_t countSteps(std::int64_t from, std::int64_t to, std::int64_t step) {
  __extension__ using Wide = __int128;
  Wide count = (Wide{to} - from + step - 1) / step;
  if (count > INT64_MAX) return INT64_MAX;
  if (count < INT64_MIN) return INT64_MIN;
  return static_cast<std::int64_t>(count);
}

// The text after the keyword's separating character, or "" when the
// keyword ends the line.
const char* argumentText(const char* line, std::size_t length, std::size_t keywordEnd) {
  return length > keywordEnd ? line + keywordEnd + 1 : "";
}

}  // namespace

IterationStart Iteration::begin(const char* line, std::size_t length, bool iterate) {
  // The arguments follow the directive's word.
  static constexpr std::string_view kIterate = "%iterate";
  static constexpr std::string_view kFrom = "%from";
  if (iterate) return beginIterate(line, argumentText(line, length, kIterate.size()));
  return beginFrom(line, argumentText(line, length, kFrom.size()));
}

IterationStart Iteration::beginIterate(const char* line, const char* count) {
  NumberReading number = readNumber(count);
  if (number.end == count || number.fault != NumberFault::kNone) {
    return fail(line, kIterateNeedsCount);
  }
  // A count below 1 is ignored, however far below: one too far to be read
  // is still below.
  const char* sign = count;
  while (isWhiteSpace(*sign)) ++sign;
  bool belowOne = number.overflowed ? *sign == '-' : number.value < 1;
  if (!belowOne && (number.overflowed || number.value > kMaxRepetitions)) {
    // Named as written: an overflow stops reading inside the digits.
    const char* digits = count;
    while (isWhiteSpace(*digits)) ++digits;
    const char* end = number.end;
    while (*end != '\0' && !isWhiteSpace(*end)) ++end;
    return failWithCount(line, std::string(digits, end));
  }
  if (belowOne) {
    diagnostics() << "-- %iterate macro count < 1.\n-- Ignored.\n";
    return IterationStart::kIgnored;
  }
  return start(line, static_cast<int>(number.value));
}

IterationStart Iteration::beginFrom(const char* line, const char* offsets) {
  if (job_.pass.tableBase == 0) return fail(line, kTableIncrement);
  NumberReading startAt = readNumber(offsets);
  if (!isWholeNumber(startAt, offsets) || *startAt.end == '\0') {
    return fail(line, kFromNeedsOffsets);
  }
  NumberReading endAt = readNumber(startAt.end);
  if (!isWholeNumber(endAt, startAt.end)) return fail(line, kFromNeedsOffsets);
  std::int64_t repetitions = countSteps(startAt.value, endAt.value, job_.pass.tableBase);
  if (repetitions > kMaxRepetitions) return failWithCount(line, std::to_string(repetitions));
  if (repetitions < 1) {
    diagnostics() << "-- %from macro count < 1.\n-- Ignored.\n";
    return IterationStart::kIgnored;
  }
  if (job_.pass.iterationCount != 0) return fail(line, kIterationActive);
  diagnostics() << "-- Perform %from " << repetitions << " times.\n";
  return start(line, static_cast<int>(repetitions));
}

IterationStart Iteration::failWithCount(const char* line, const std::string& count) {
  failure_ = reportScriptLine(line, kIterationCountTooLarge, {count});
  return IterationStart::kFailed;
}

IterationStart Iteration::fail(const char* line, const Message& message) {
  failure_ = reportScriptLine(line, message);
  return IterationStart::kFailed;
}

IterationStart Iteration::start(const char* line, int count) {
  if (job_.pass.iterationCount != 0) return fail(line, kIterationActive);
  job_.pass.iterationCount = count;
  repetitionCount_ = 0;
  return IterationStart::kStarted;
}

void Iteration::elide(bool eliding) {
  eliding_ = eliding;
  job_.pass.recitalMuted = eliding;
}

bool Iteration::replayAtEnd(ScriptSource& source) {
  int& remaining = job_.pass.iterationCount;
  if (remaining <= 0 || &source != replayed_) return false;
  int ended = repetitionCount_++;
  if (ended >= 5 && !eliding_ && remaining > 4) {
    elide(true);
    diagnostics() << "-- ...\n";
  } else if (remaining < 4) {
    elide(false);
  }
  --remaining;
  if (remaining > 0) {
    source.rewind();
    source.skip(1);
    return true;
  }
  elide(false);
  replayed_ = nullptr;
  return false;
}

}  // namespace welpor
