#include "script/iteration.h"

#include <cstdint>

#include "core/diagnostic_stream.h"
#include "core/report.h"
#include "patch/number.h"

namespace welpor {
namespace {

// Only the low 16 bits of a count or offset count, as a signed number.
int low16(std::int64_t value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xffff));
}

// The text after the keyword's separating character, or "" when the
// keyword ends the line.
const char* argumentText(const char* line, std::size_t length, std::size_t keywordEnd) {
  return length > keywordEnd ? line + keywordEnd + 1 : "";
}

}  // namespace

IterationStart Iteration::begin(const char* line, std::size_t length, bool iterate) {
  if (iterate) return beginIterate(line, argumentText(line, length, 8));
  return beginFrom(line, argumentText(line, length, 5));
}

IterationStart Iteration::beginIterate(const char* line, const char* count) {
  int repetitions = low16(readNumber(count).value);
  if (repetitions < 1) {
    diagnostics() << "-- %iterate macro count < 1.\n-- Ignored.\n";
    return IterationStart::kIgnored;
  }
  return start(line, repetitions);
}

IterationStart Iteration::beginFrom(const char* line, const char* offsets) {
  if (job_.run.tableBase == 0) return fail(line, kTableIncrement);
  NumberReading startAt = readNumber(offsets);
  if (startAt.end == offsets || *startAt.end == '\0') {
    return fail(line, kFromNeedsOffsets);
  }
  NumberReading endAt = readNumber(startAt.end);
  std::int32_t distance = low16(static_cast<std::int64_t>(endAt.value) - startAt.value);
  // Signed 32-bit arithmetic with wrap-around, as the count has always been
  // computed; done in 64 bits so that no step can overflow.
  std::int64_t sum = static_cast<std::int32_t>(
      static_cast<std::uint32_t>(static_cast<std::int64_t>(distance) + job_.run.tableBase - 1));
  int repetitions = low16(sum / job_.run.tableBase);
  if (repetitions < 1) {
    diagnostics() << "-- %from macro count < 1.\n-- Ignored.\n";
    return IterationStart::kIgnored;
  }
  if (job_.run.iterationCount != 0) return fail(line, kIterationActive);
  diagnostics() << "-- Perform %from " << repetitions << " times.\n";
  return start(line, repetitions);
}

IterationStart Iteration::fail(const char* line, const Message& message) {
  failure_ = reportScriptLine(line, message);
  return IterationStart::kFailed;
}

IterationStart Iteration::start(const char* line, int count) {
  if (job_.run.iterationCount != 0) return fail(line, kIterationActive);
  job_.run.iterationCount = count;
  repetitionCount_ = 0;
  return IterationStart::kStarted;
}

void Iteration::elide(bool eliding) {
  eliding_ = eliding;
  job_.pass.recitalMuted = eliding;
}

bool Iteration::replayAtEnd(ScriptSource& source) {
  int& remaining = job_.run.iterationCount;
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
