#include "patch/command_report.h"

#include <cstddef>

#include "driver/diagnostic_stream.h"
#include "driver/report.h"
#include "platform/system_error.h"

namespace welpor {
namespace {

void systemErrorLine(SystemErrorLine when) {
  if (when == SystemErrorLine::kAlways || (when == SystemErrorLine::kIfSet && systemError() != 0)) {
    reportSystemError("welpor");
  }
}

// Offsets in messages: eight digits, negative ones as their 32-bit pattern.
Hex offsetHex(std::int64_t offset) {
  return Hex{static_cast<std::uint32_t>(static_cast<std::uint64_t>(offset)), 8};
}

}  // namespace

ResultCode reportAtPlace(const char* line, const char* place, std::string_view message,
                         ResultCode code, SystemErrorLine systemLine) {
  systemErrorLine(systemLine);
  echoWithCaret(line, static_cast<std::size_t>(place - line));
  diagnostics() << message << "\n";
  return code;
}

ResultCode reportUnableToScroll(const char* line, std::string_view name, std::int64_t offset,
                                ResultCode code) {
  systemErrorLine(SystemErrorLine::kAlways);
  diagnostics() << line << "\nUnable to scroll " << name << " to 0x" << offsetHex(offset)
                << " for patching.\n";
  return code;
}

ResultCode reportUnableToRead(const char* line, std::string_view name, std::int64_t offset) {
  systemErrorLine(SystemErrorLine::kIfSet);
  diagnostics() << line << "\nUnable to read original value at offset 0x" << offsetHex(offset)
                << "\nin '" << name << "'.\n";
  return 4;
}

ResultCode reportUnableToWrite(const char* line, std::string_view name, std::uint8_t firstByte,
                               std::int64_t offset, ResultCode code) {
  systemErrorLine(SystemErrorLine::kIfSet);
  diagnostics() << line << "\nUnable to write patch value (0x" << Hex{firstByte, 8}
                << ") at offset 0x" << offsetHex(offset) << "\nin '" << name << "'.\n";
  return code;
}

ResultCode reportUnableToInclude(std::string_view name) {
  systemErrorLine(SystemErrorLine::kAlways);
  diagnostics() << "Unable to include bytes from '" << name << "'.\n";
  return 24;
}

}  // namespace welpor
