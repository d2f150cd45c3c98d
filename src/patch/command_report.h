// The error reports of patch commands: a system-error line where a host
// error is given, the echo of the line as given, a caret under the place at
// fault or none, and the message. Every function returns the message's code,
// so that a caller can report and return in one step.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "core/messages.h"
#include "core/result_code.h"
#include "patch/number.h"
#include "platform/file_system.h"

namespace welpor {

// The system-error line when `error` is set, the line, a caret under `place`
// (a place in `line`), then the message.
ResultCode reportAtPlace(const char* line, const char* place, const Message& message,
                         ErrorNumber error = 0);

// A number that is mistyped: the line, a caret under the fault, the
// message, then the hint that helps to mend it.
ResultCode reportNumberFault(const char* line, const NumberReading& number,
                             const Message& message);

// The message with its fill-ins after the echo and a caret under `place`.
ResultCode reportAtPlace(const char* line, const char* place, const Message& message,
                         std::initializer_list<std::string_view> fillIns);

// The system-error line (also for error 0), the echo, then "Unable to scroll
// NAME to 0xOFFSET for patching." with the code of the target or the output.
ResultCode reportUnableToScroll(const char* line, std::string_view name, std::int64_t offset,
                                const Message& scrollMessage, ErrorNumber error);

// "Unable to read original value at offset 0xOFFSET" and "in 'NAME'.".
ResultCode reportUnableToRead(const char* line, std::string_view name, std::int64_t offset,
                              ErrorNumber error);

// "Unable to write patch value (0xBYTE) at offset 0xOFFSET" and "in 'NAME'."
// for the catch-up copy or a unit.
ResultCode reportUnableToWrite(const char* line, std::string_view name, std::uint8_t firstByte,
                               std::int64_t offset, const Message& writeMessage, ErrorNumber error);

// An offset past the end of the file NAME of `size` bytes, with the caret
// under `place`.
ResultCode reportPastEnd(const char* line, const char* place, std::int64_t offset,
                         std::string_view name, std::int64_t size);

// A relative offset that lands before the start of NAME.
ResultCode reportBeforeStart(const char* line, const char* place, std::int64_t offset,
                             std::string_view name, std::int64_t baseOffset);

// An edit at `offset` below `previous`, where the section has got to in a
// copy written from start to end; `inPlaceWouldPass` adds that the order
// holds only because of the copy.
ResultCode reportOffsetBelowPrevious(const char* line, const char* place, std::int64_t offset,
                                     std::int64_t previous, bool inPlaceWouldPass);

// "Unable to include bytes from 'NAME'." after the system-error line.
ResultCode reportUnableToInclude(std::string_view name, ErrorNumber error);

}  // namespace welpor
