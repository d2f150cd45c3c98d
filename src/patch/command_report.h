// The error reports of patch commands: an optional system-error line, the
// echo of the line as given, a caret under the place at fault or none, and
// the message. Every function returns the code it is given, so that a caller
// can report and return in one step.
#pragma once

#include <cstdint>
#include <string_view>

#include "driver/result_code.h"

namespace welpor {

enum class SystemErrorLine {
  kNone,
  kIfSet,   // only when the system error number is nonzero
  kAlways,  // also "welpor(0) Griping for no apparent reason."
};

// The line, a caret under `place` (a place in `line`), then `message`.
ResultCode reportAtPlace(const char* line, const char* place, std::string_view message,
                         ResultCode code, SystemErrorLine systemLine = SystemErrorLine::kNone);

// "Unable to scroll NAME to 0xOFFSET for patching." after the system-error
// line and the echo. Codes 3 (the target) and 23 (the output).
ResultCode reportUnableToScroll(const char* line, std::string_view name, std::int64_t offset,
                                ResultCode code);

// "Unable to read original value at offset 0xOFFSET" and "in 'NAME'.": code 4.
ResultCode reportUnableToRead(const char* line, std::string_view name, std::int64_t offset);

// "Unable to write patch value (0xBYTE) at offset 0xOFFSET" and "in 'NAME'.".
// Codes 5 (the catch-up copy) and 25 (a unit).
ResultCode reportUnableToWrite(const char* line, std::string_view name, std::uint8_t firstByte,
                               std::int64_t offset, ResultCode code);

// "Unable to include bytes from 'NAME'." after the system-error line: code 24.
ResultCode reportUnableToInclude(std::string_view name);

}  // namespace welpor
