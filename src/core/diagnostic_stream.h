// The tool's only output: standard output as a text stream, written at every
// end of line to a terminal and in blocks of whole lines otherwise; a stop by
// a signal writes what is pending first. Output errors are ignored. Tests may
// capture it in a string.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/unit_value.h"
#include "platform/signal_cleanup.h"

namespace welpor {

// A value printed in lower-case hexadecimal, zero-filled to `width` digits.
struct Hex {
  UnitValue value;
  int width = 0;
};

class DiagnosticStream {
 public:
  // Writes to `fd` through a buffer of `capacity` bytes: at every end of line
  // when `lineBuffered`, else when the buffer is full, then the whole lines
  // it holds.
  DiagnosticStream(int fd, std::size_t capacity, bool lineBuffered);
  DiagnosticStream(const DiagnosticStream&) = delete;
  DiagnosticStream& operator=(const DiagnosticStream&) = delete;

  DiagnosticStream& operator<<(std::string_view text);
  DiagnosticStream& operator<<(const char* text) { return *this << std::string_view(text); }
  DiagnosticStream& operator<<(const std::string& text) { return *this << std::string_view(text); }
  DiagnosticStream& operator<<(char c) { return *this << std::string_view(&c, 1); }
  DiagnosticStream& operator<<(Hex hex);
  template <std::integral T>
    requires(!std::same_as<T, char> && !std::same_as<T, bool>)
  DiagnosticStream& operator<<(T value) {
    return writeDecimal(static_cast<long long>(value));
  }

  // Sends out what is pending, also a line without its end.
  void flush();
  // A quiet run prints only its reports of failures (see ReportScope).
  void setQuiet(bool quiet) { quiet_ = quiet; }
  // What is printed now is dropped: a quiet run, outside a report.
  bool muted() const { return quiet_ && reporting_ == 0; }
  // Collects output in `capture` instead of writing it (nullptr: stdout).
  void captureInto(std::string* capture);
  // What a stop by a signal writes before its report: the whole lines not
  // yet written.
  const UnsentOutput& unsent() const { return unsent_; }

 private:
  friend class ReportScope;
  DiagnosticStream& writeDecimal(long long value);
  void append(std::string_view text);
  void makeRoom();
  void publish(std::size_t end);
  void sendPublished();
  void discardSent();

  std::size_t capacity_;
  bool lineBuffered_;
  std::unique_ptr<char[]> buffer_;
  // Bytes in the buffer, with a line not yet ended; those a stop may write
  // are the published ones (see UnsentOutput).
  std::size_t filled_ = 0;
  UnsentOutput unsent_;
  std::string* capture_ = nullptr;
  bool quiet_ = false;
  int reporting_ = 0;  // open ReportScopes
};

// Standard output, line-buffered on a terminal and in 64 KiB blocks
// otherwise, and written out by a stop.
DiagnosticStream& diagnostics();

// While one lives, what is printed is part of the report of a failure, which
// a quiet run prints too; everything else (progress, recital, warnings) a
// quiet run leaves out.
class ReportScope {
 public:
  ReportScope() { ++diagnostics().reporting_; }
  ~ReportScope() { --diagnostics().reporting_; }
  ReportScope(const ReportScope&) = delete;
  ReportScope& operator=(const ReportScope&) = delete;
};

// The text `Hex` prints, for messages that take it as a fill-in.
std::string hexText(Hex hex);

// Text from outside the tool (names, script lines) as it is printed: the
// control characters 0x00 to 0x08, 0x0a to 0x1f and 0x7f as "\xNN", so that
// no name or line can end a line of the output, forge one or move the
// cursor. Tabs and the bytes from 0x80 up, of other encodings, stay.
struct Printable {
  std::string_view text;
};
DiagnosticStream& operator<<(DiagnosticStream& out, Printable printable);
// How many characters `text` takes when printed so.
std::size_t printedLength(std::string_view text);

}  // namespace welpor
