/*
 * Writes the fixed message forms to the stream that diagnostics() returns, ending each with a line
 * break so that callers add none.
 */
#include "driver/report.h"

#include <string>

#include "driver/diagnostic_stream.h"
#include "platform/system_error.h"

namespace welpor {

void reportSystemError(std::string_view name) {
  DiagnosticStream& out = diagnostics();
  // The number is taken before anything is written, since output could change it.
  int error = systemError();
  if (error <= 0) {
    out << name << "(" << error << ") Griping for no apparent reason.\n";
    return;
  }
  TranslatedError translated = translateSystemError(error);
  out << name << "(" << translated.number << ") " << translated.text << ".\n";
}

void echoWithCaret(std::string_view line, std::size_t column) {
  diagnostics() << line << "\n" << std::string(column, ' ') << "^\n";
}

void reportScriptLine(std::string_view line, std::string_view message) {
  // This caret stays under the second character, wherever the fault lies.
  diagnostics() << line << "\n ^\n" << message << "\n";
}

}  // namespace welpor
