#include "core/diagnostic_stream.h"

#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace welpor {
namespace {

// The block that output to a file or pipe goes out in.
constexpr std::size_t kBlockSize = 64 * 1024;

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

// The digits of a value without the zeros that fill it to its width.
struct HexDigits {
  char digits[2 * sizeof(UnitValue)];
  int count = 0;

  explicit HexDigits(UnitValue value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    int at = sizeof digits;
    do {
      digits[--at] = kDigits[value & 0xf];
      value >>= 4;
    } while (value != 0);
    count = static_cast<int>(sizeof digits) - at;
  }
  std::string_view text() const {
    return {digits + sizeof digits - static_cast<std::size_t>(count), static_cast<std::size_t>(count)};
  }
};

void appendHex(std::string& text, Hex hex) {
  HexDigits digits(hex.value);
  for (int fill = digits.count; fill < hex.width; ++fill) text.push_back('0');
  text.append(digits.text());
}

}  // namespace

DiagnosticStream::DiagnosticStream(int fd, std::size_t capacity, bool lineBuffered)
    : capacity_(capacity), lineBuffered_(lineBuffered), buffer_(new char[capacity]) {
  unsent_.fd = fd;
  unsent_.bytes = buffer_.get();
}

DiagnosticStream& DiagnosticStream::operator<<(std::string_view text) {
  if (muted()) return *this;
  append(text);
  return *this;
}

DiagnosticStream& DiagnosticStream::operator<<(Hex hex) {
  if (muted()) return *this;
  HexDigits digits(hex.value);
  for (int fill = digits.count; fill < hex.width; ++fill) append("0");
  append(digits.text());
  return *this;
}

DiagnosticStream& DiagnosticStream::writeDecimal(long long value) {
  if (muted()) return *this;
  char digits[24];
  char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
  return *this;
}

void DiagnosticStream::flush() {
  if (capture_) return;
  publish(filled_);
  sendPublished();
  discardSent();
}

void DiagnosticStream::captureInto(std::string* capture) {
  flush();
  capture_ = capture;
}

// The bytes go in before `published` moves over them, so that a stop sees
// only whole lines that are all there.
void DiagnosticStream::append(std::string_view text) {
  if (capture_) {
    capture_->append(text);
    return;
  }
  while (!text.empty()) {
    if (filled_ == capacity_) makeRoom();
    std::size_t count = std::min(capacity_ - filled_, text.size());
    char* copied = buffer_.get() + filled_;
    std::memcpy(copied, text.data(), count);
    filled_ += count;
    text.remove_prefix(count);
    const void* lineEnd = ::memrchr(copied, '\n', count);
    if (lineEnd == nullptr) continue;
    publish(static_cast<std::size_t>(static_cast<const char*>(lineEnd) - buffer_.get()) + 1);
    if (lineBuffered_) {
      sendPublished();
      discardSent();
    }
  }
}

// A full buffer: its whole lines go out, and the line begun stays; a line
// longer than the buffer goes out in parts.
void DiagnosticStream::makeRoom() {
  if (unsent_.published.load(std::memory_order_relaxed) == 0) publish(filled_);
  sendPublished();
  discardSent();
}

void DiagnosticStream::publish(std::size_t end) { unsent_.published.store(end, std::memory_order_release); }

void DiagnosticStream::sendPublished() {
  std::size_t sent = unsent_.sent.load(std::memory_order_relaxed);
  std::size_t end = unsent_.published.load(std::memory_order_relaxed);
  while (sent < end) {
    unsent_.writing.store(true);
    endIfStopped();  // a signal that came just before the flag
    ssize_t n = ::write(unsent_.fd, buffer_.get() + sent, end - sent);
    int error = errno;
    // Output errors are not reported: the bytes count as written.
    if (n > 0 || error != EINTR) sent = n > 0 ? sent + static_cast<std::size_t>(n) : end;
    unsent_.sent.store(sent);
    unsent_.writing.store(false);
    endIfStopped();
  }
}

// Moves the line begun to the front of the buffer. The window a stop reads
// is empty throughout: `sent` has reached `published`, which drops first.
void DiagnosticStream::discardSent() {
  std::size_t sent = unsent_.sent.load(std::memory_order_relaxed);
  if (sent == 0) return;
  unsent_.published.store(0);
  std::atomic_signal_fence(std::memory_order_seq_cst);  // no byte moves before the window is empty
  std::memmove(buffer_.get(), buffer_.get() + sent, filled_ - sent);
  filled_ -= sent;
  unsent_.sent.store(0);
}

DiagnosticStream& diagnostics() {
  // Never destroyed: a stop may write its bytes until the process ends.
  static DiagnosticStream& stream = [] () -> DiagnosticStream& {
    auto* standardOutput = new DiagnosticStream(STDOUT_FILENO, kBlockSize, ::isatty(STDOUT_FILENO) == 1);
    writeOnStop(&standardOutput->unsent());
    return *standardOutput;
  }();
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
