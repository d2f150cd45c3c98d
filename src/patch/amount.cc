#include "patch/amount.h"

#include <cerrno>

#include "core/character_class.h"
#include "core/messages.h"
#include "patch/command_report.h"
#include "patch/number.h"

namespace welpor {

const char* skipWhiteSpace(const char* at) {
  while (isWhiteSpace(*at)) ++at;
  return at;
}

ResultCode readAmount(const char* line, const char*& at, std::int64_t& amount) {
  const char* start = skipWhiteSpace(at);
  NumberReading read = readNumber(start);
  if (read.overflowed) return reportAtPlace(line, read.end, kUnableToConvertDataValue, ERANGE);
  if (read.fault != NumberFault::kNone) return reportNumberFault(line, read, kUnableToConvertDataValue);
  if (read.end == start || read.value < 0 || !(*read.end == '\0' || isWhiteSpace(*read.end))) {
    return reportAtPlace(line, read.end == start ? start : read.end, kUnableToConvertDataValue);
  }
  amount = read.value;
  at = read.end;
  return kSuccess;
}

}  // namespace welpor
