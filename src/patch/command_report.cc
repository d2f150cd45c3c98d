#include "patch/command_report.h"

#include <cstddef>
#include <string>

#include "core/diagnostic_stream.h"
#include "core/offset_text.h"
#include "core/report.h"

namespace welpor {
namespace {

void systemErrorLineIfSet(ErrorNumber error) {
  if (error != 0) reportSystemError("welpor", error);
}

std::string offsetText(std::int64_t offset) { return hexText(offsetHex(offset)); }

// A negative offset's distance below zero, which the most negative has too.
std::string magnitudeText(std::int64_t offset) {
  return hexText(Hex{0 - static_cast<std::uint64_t>(offset), 8});
}

}  // namespace

ResultCode reportAtPlace(const char* line, const char* place, const Message& message,
                         ErrorNumber error) {
  systemErrorLineIfSet(error);
  // The caret's column is the distance from the start of the line, so `place` must point into
  // `line` itself, not into a copy of it.
  echoWithCaret(line, static_cast<std::size_t>(place - line));
  return report(message);
}

ResultCode reportAtPlace(const char* line, const char* place, const Message& message,
                         std::initializer_list<std::string_view> fillIns) {
  echoWithCaret(line, static_cast<std::size_t>(place - line));
  return report(message, fillIns);
}

ResultCode reportNumberFault(const char* line, const NumberReading& number,
                             const Message& message) {
  ResultCode code = reportAtPlace(line, number.faultAt, message);
  if (number.hint != nullptr) {
    // Part of the report, which a quiet run prints too.
    ReportScope reporting;
    diagnostics() << number.hint->text << "\n";
  }
  return code;
}

ResultCode reportPastEnd(const char* line, const char* place, std::int64_t offset,
                         std::string_view name, std::int64_t size) {
  return reportAtPlace(line, place, kFileSmallerThanOffset,
                       {offsetText(offset), name, offsetText(size)});
}

namespace {

// An offset with its sign: a negative one is no 32-bit pattern to decode.
std::string signedOffsetHex(std::int64_t offset) {
  return offset < 0 ? "-0x" + magnitudeText(offset) : "0x" + offsetText(offset);
}

}  // namespace

ResultCode reportBeforeStart(const char* line, const char* place, std::int64_t offset,
                             std::string_view name, std::int64_t baseOffset) {
  return reportAtPlace(line, place, kOffsetBeforeStart,
                       {magnitudeText(offset), name, signedOffsetHex(baseOffset)});
}

ResultCode reportOffsetBelowPrevious(const char* line, const char* place, std::int64_t offset,
                                     std::int64_t previous, bool inPlaceWouldPass) {
  ResultCode code =
      reportAtPlace(line, place, kOffsetBelowPrevious, {signedOffsetHex(offset), offsetText(previous)});
  if (inPlaceWouldPass) {
    ReportScope reporting;
    diagnostics() << kHintInPlaceOrder.text << "\n";
  }
  return code;
}

ResultCode reportUnableToScroll(const char* line, std::string_view name, std::int64_t offset,
                                const Message& scrollMessage, ErrorNumber error) {
  ReportScope reporting;
  reportSystemError("welpor", error);
  diagnostics() << Printable{line} << "\n";
  return report(scrollMessage, {name, offsetText(offset)});
}

ResultCode reportUnableToRead(const char* line, std::string_view name, std::int64_t offset,
                              ErrorNumber error) {
  ReportScope reporting;
  systemErrorLineIfSet(error);
  diagnostics() << Printable{line} << "\n";
  return report(kUnableToReadOriginal, {offsetText(offset), name});
}

ResultCode reportUnableToWrite(const char* line, std::string_view name, std::uint8_t firstByte,
                               std::int64_t offset, const Message& writeMessage, ErrorNumber error) {
  ReportScope reporting;
  systemErrorLineIfSet(error);
  diagnostics() << Printable{line} << "\n";
  return report(writeMessage, {hexText(Hex{firstByte, 8}), offsetText(offset), name});
}

ResultCode reportUnableToInclude(std::string_view name, ErrorNumber error) {
  reportSystemError("welpor", error);
  return report(kUnableToIncludeBytes, {name});
}

}  // namespace welpor
