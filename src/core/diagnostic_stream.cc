#include "core/diagnostic_stream.h"

#include <unistd.h>

#include <cerrno>

namespace welpor {
namespace {

void appendHex(std::string& text, Hex hex) {
  static constexpr char kDigits[] = "0123456789abcdef";
  char digits[8];
  int count = 0;
  std::uint32_t value = hex.value;
  do {
    digits[count++] = kDigits[value & 0xf];
    value >>= 4;
  } while (value != 0);
  for (int fill = count; fill < hex.width; ++fill) text.push_back('0');
  while (count > 0) text.push_back(digits[--count]);
}

}  // namespace

DiagnosticStream& DiagnosticStream::operator<<(std::string_view text) {
  std::string_view::size_type lineEnd = text.rfind('\n');
  if (lineEnd == std::string_view::npos) {
    pending_.append(text);
    return *this;
  }
  pending_.append(text.substr(0, lineEnd + 1));
  flush();
  pending_.append(text.substr(lineEnd + 1));
  return *this;
}

DiagnosticStream& DiagnosticStream::operator<<(Hex hex) {
  appendHex(pending_, hex);
  return *this;
}

DiagnosticStream& DiagnosticStream::writeDecimal(long long value) {
  pending_.append(std::to_string(value));
  return *this;
}

void DiagnosticStream::flush() {
  if (pending_.empty()) return;
  emit(pending_);
  pending_.clear();
}

void DiagnosticStream::captureInto(std::string* capture) {
  flush();
  capture_ = capture;
}

void DiagnosticStream::emit(std::string_view text) {
  if (capture_) {
    capture_->append(text);
    return;
  }
  while (!text.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // output errors are not reported
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

DiagnosticStream& diagnostics() {
  static DiagnosticStream stream;
  return stream;
}

std::string hexText(Hex hex) {
  std::string text;
  appendHex(text, hex);
  return text;
}

}  // namespace welpor
