// The common report forms: the system-error line, a message with its names
// filled in, and the reports that echo a script line with a caret under the
// place at fault. Every form that ends a run returns the message's code, so
// that a caller reports and returns in one step.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "core/messages.h"
#include "core/result_code.h"
#include "platform/copy_block.h"
#include "platform/file_system.h"

namespace welpor {

// "name(number) text." for the host error `error`; 0 gives "Griping for no
// apparent reason".
void reportSystemError(std::string_view name, ErrorNumber error);

// The message's text, each "{}" replaced by the next fill-in, then an end of
// line.
ResultCode report(const Message& message, std::initializer_list<std::string_view> fillIns = {});

// The line, then a caret line with the caret under column `column` (0-based,
// so `column` spaces precede it).
void echoWithCaret(std::string_view line, std::size_t column);

// The interpreter's error report: the line, " ^", then the message.
ResultCode reportScriptLine(std::string_view line, const Message& message,
                            std::initializer_list<std::string_view> fillIns = {});

// The system-error line of a block copy that stopped short: "read(2)..." or
// "write(2)...".
void reportCopyFailure(const CopyFailure& failure);

// The line that ends every report about a script line: where it was
// written, as a script source describes it ("line 3 of 'fix.pat'", or
// "in macro ..."). Nothing for an empty description.
void reportWhere(const std::string& where);

}  // namespace welpor
