/*
 * Writes failure reports to the diagnostics stream and hands back the message's code where there
 * is one. The functions that print open a ReportScope first, and reportScriptLine holds its own
 * while report opens another inside it. Script lines and fill-ins go through Printable, while
 * message texts are written as they stand.
 */
#include "core/report.h"

#include <algorithm>
#include <string>

#include "core/diagnostic_stream.h"
#include "platform/system_error.h"

namespace welpor {

void reportSystemError(std::string_view name, ErrorNumber error) {
  ReportScope reporting;
  DiagnosticStream& out = diagnostics();
  if (error <= 0) {
    out << name << "(" << error << ") Griping for no apparent reason.\n";
    return;
  }
  TranslatedError translated = translateSystemError(error);
  out << name << "(" << translated.number << ") " << translated.text << ".\n";
}

ResultCode report(const Message& message, std::initializer_list<std::string_view> fillIns) {
  ReportScope reporting;
  DiagnosticStream& out = diagnostics();
  std::string_view text = message.text;
  const std::string_view* fillIn = fillIns.begin();
  // The search resumes in the rest of the text, never in a fill-in, so a file named "{}" takes no
  // further fill-in. A hole left without one prints as nothing.
  for (std::size_t hole = text.find("{}"); hole != std::string_view::npos; hole = text.find("{}")) {
    out << text.substr(0, hole);
    if (fillIn != fillIns.end()) out << Printable{*fillIn++};
    text.remove_prefix(hole + 2);
  }
  out << text << "\n";
  return message.code;
}

void echoWithCaret(std::string_view line, std::size_t column) {
  ReportScope reporting;
  // Measures the text before the caret as printed, so that the caret lines up even where a
  // character prints wider; a column past the end is cut to the line's length.
  std::size_t printedColumn = printedLength(line.substr(0, std::min(column, line.size())));
  diagnostics() << Printable{line} << "\n" << std::string(printedColumn, ' ') << "^\n";
}

ResultCode reportScriptLine(std::string_view line, const Message& message,
                            std::initializer_list<std::string_view> fillIns) {
  ReportScope reporting;
  diagnostics() << Printable{line} << "\n ^\n";
  return report(message, fillIns);
}

void reportCopyFailure(const CopyFailure& failure) {
  reportSystemError(failure.side == CopyFailure::Side::kRead ? "read(2)" : "write(2)",
                    failure.error);
}

void reportWhere(const std::string& where) {
  ReportScope reporting;
  if (where.empty()) return;
  if (where.rfind("line ", 0) == 0) {
    diagnostics() << "-- At " << Printable{where} << ".\n";
  } else {
    // The capital replaces the first letter: "in macro x" becomes "-- In macro x".
    diagnostics() << "-- I" << Printable{std::string_view(where).substr(1)} << ".\n";
  }
}

}  // namespace welpor
