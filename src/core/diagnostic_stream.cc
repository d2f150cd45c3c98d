#include "core/diagnostic_stream.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace welpor {
namespace {

bool needsEscape(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; }

// True when `text` may hold a byte to escape: eight bytes at a time, a byte
// below 0x20 (tabs too, which the careful look then passes) or 0x7f.
bool mayNeedEscape(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    std::uint64_t below = (word - 0x20 * kOnes) & ~word & kHighs;
    std::uint64_t deletes = word ^ (0x7f * kOnes);
    std::uint64_t isDelete = (deletes - kOnes) & ~deletes & kHighs;
    if ((below | isDelete) != 0) return true;
  }
  for (; at < text.size(); ++at) {
    if (needsEscape(static_cast<unsigned char>(text[at]))) return true;
  }
  return false;
}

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
  if (muted()) return *this;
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
  if (muted()) return *this;
  appendHex(pending_, hex);
  return *this;
}

DiagnosticStream& DiagnosticStream::writeDecimal(long long value) {
  if (muted()) return *this;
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

DiagnosticStream& operator<<(DiagnosticStream& out, Printable printable) {
  if (out.muted()) return out;
  std::string_view text = printable.text;
  if (!mayNeedEscape(text)) return out << text;  // the common case: nothing to escape
  std::size_t plain = 0;
  while (plain < text.size() && !needsEscape(static_cast<unsigned char>(text[plain]))) ++plain;
  if (plain == text.size()) return out << text;
  std::string escaped(text.substr(0, plain));
  for (std::size_t i = plain; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!needsEscape(c)) {
      escaped.push_back(static_cast<char>(c));
      continue;
    }
    escaped += "\\x";
    appendHex(escaped, Hex{c, 2});
  }
  return out << escaped;
}

std::size_t printedLength(std::string_view text) {
  std::size_t length = 0;
  for (char c : text) length += needsEscape(static_cast<unsigned char>(c)) ? 4 : 1;
  return length;
}

}  // namespace welpor
