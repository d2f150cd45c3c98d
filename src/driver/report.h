// The common message forms: the system-error line and the reports that
// echo a script line with a caret under the place at fault.
#pragma once

#include <cstddef>
#include <string_view>

namespace welpor {

// "name(number) text." for the current system error number; number 0 gives
// "Griping for no apparent reason".
void reportSystemError(std::string_view name);

// The line, then a caret line with the caret under column `column` (0-based,
// so `column` spaces precede it).
void echoWithCaret(std::string_view line, std::size_t column);

// The interpreter's error report: the line, " ^", then the message.
void reportScriptLine(std::string_view line, std::string_view message);

}  // namespace welpor
