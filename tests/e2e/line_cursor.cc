/*
 * Scans one line with a view and a position that moves forward, except that an unclosed quote puts
 * it back on its opening quote. readWord chooses readQuoted or readBare by the first character,
 * and readQuoted leaves the characters after a backslash to readEscape. Problems come back as
 * ErrorOr texts. Bare words and readUntil results are views into the caller's text, which must
 * outlive them.
 */
#include "line_cursor.h"

#include <algorithm>
#include <charconv>

namespace welpor::e2e {
namespace {

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte that the escape at the start of `escape` (just after the backslash)
// stands for, and how many characters it took.
ErrorOr<std::pair<char, std::size_t>> readEscape(std::string_view escape) {
  if (escape.empty()) return failure<std::pair<char, std::size_t>>("a backslash ends the text");
  switch (escape[0]) {
    case '"': return success(std::pair<char, std::size_t>{'"', 1});
    case '\\': return success(std::pair<char, std::size_t>{'\\', 1});
    case 'n': return success(std::pair<char, std::size_t>{'\n', 1});
    case 'r': return success(std::pair<char, std::size_t>{'\r', 1});
    case 't': return success(std::pair<char, std::size_t>{'\t', 1});
    case '0': return success(std::pair<char, std::size_t>{'\0', 1});
    case 'x': break;
    default:
      return failure<std::pair<char, std::size_t>>(std::string("unknown escape \\") + escape[0]);
  }
  // A missing digit counts as a bad one, so "\x4" at the end of the text and "\xg1" get the same
  // message.
  int high = escape.size() > 1 ? hexDigitValue(escape[1]) : -1;
  int low = escape.size() > 2 ? hexDigitValue(escape[2]) : -1;
  if (high < 0 || low < 0) {
    return failure<std::pair<char, std::size_t>>("\\x needs two hexadecimal digits");
  }
  // For "\x41" this is 4 * 16 + 1 = 65, 'A'. The length 3 counts the x and both digits; the caller
  // adds the backslash.
  return success(std::pair<char, std::size_t>{static_cast<char>(high * 16 + low), 3});
}

}  // namespace

bool isBlank(char c) { return c == ' ' || c == '\t'; }

void LineCursor::skipBlanks() {
  while (pos_ < text_.size() && isBlank(text_[pos_])) ++pos_;
}

bool LineCursor::atCommentOrEnd() const { return pos_ >= text_.size() || text_[pos_] == '#'; }

bool LineCursor::atWordEnd() const { return pos_ >= text_.size() || isBlank(text_[pos_]); }

bool LineCursor::startsWith(std::string_view prefix) const {
  return text_.substr(pos_).substr(0, prefix.size()) == prefix;
}

// Clamped because startsWith calls substr, which throws for a start beyond the end.
void LineCursor::advance(std::size_t count) { pos_ = std::min(text_.size(), pos_ + count); }

// Only blanks and `stops` end the word, so a '#' inside it, as in "a#b", is kept. At a stop or the
// end the result is empty and the position stays.
std::string_view LineCursor::readBare(std::string_view stops) {
  std::size_t start = pos_;
  while (pos_ < text_.size() && !isBlank(text_[pos_]) &&
         stops.find(text_[pos_]) == std::string_view::npos) {
    ++pos_;
  }
  return text_.substr(start, pos_ - start);
}

ErrorOr<std::string> LineCursor::readQuoted() {
  std::size_t start = pos_;
  ++pos_;  // the opening quote
  std::string text;
  while (pos_ < text_.size() && text_[pos_] != '"') {
    if (text_[pos_] != '\\') {
      text += text_[pos_++];
      continue;
    }
    // A backslash as the last character gives readEscape an empty view, which it reports. After a
    // bad escape the position stays on the backslash.
    auto escape = readEscape(text_.substr(pos_ + 1));
    if (!escape.ok()) return failure<std::string>(escape.error);
    text += escape.value.first;
    pos_ += 1 + escape.value.second;
  }
  if (pos_ >= text_.size()) {
    pos_ = start;
    return failure<std::string>("a quoted text has no closing quote");
  }
  ++pos_;  // the closing quote
  return success(std::move(text));
}

ErrorOr<std::string> LineCursor::readWord() {
  // At the end of the line peek gives '\0', and the result is an empty word that counts as a
  // success. Test for the end first where a word is required.
  if (peek() == '"') {
    auto quoted = readQuoted();
    if (quoted.ok() && !atWordEnd()) {
      return failure<std::string>("a quoted word must be followed by a blank");
    }
    return quoted;
  }
  std::string_view bare = readBare();
  // Without this check a"b c" would be cut at the blank and pass as the word a"b.
  if (bare.find('"') != std::string_view::npos) {
    return failure<std::string>("a quote inside the bare word '" + std::string(bare) +
                                "'; quote the whole word instead");
  }
  return success(std::string(bare));
}

ErrorOr<std::string_view> LineCursor::readUntil(char close) {
  std::size_t end = text_.find(close, pos_);
  if (end == std::string_view::npos) {
    return failure<std::string_view>(std::string("no closing '") + close + "'");
  }
  std::string_view inside = text_.substr(pos_, end - pos_);
  pos_ = end + 1;
  return success(inside);
}

ErrorOr<std::uint64_t> parseNumber(std::string_view text) {
  int base = 10;
  std::string_view digits = text;
  // A lone "0x" is too short for this branch and goes on as decimal, where the parse stops at the
  // x and is refused.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    digits = text.substr(2);
  }
  std::uint64_t value = 0;
  auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  // Testing `end` refuses trailing characters, as in "12k"; `status` refuses values beyond 64
  // bits, and also signs and leading blanks, which from_chars does not accept here.
  if (digits.empty() || status != std::errc() || end != digits.data() + digits.size()) {
    // Built front to back: GCC 12 at -O3 misreads a literal put before a
    // temporary string as an overlapping copy.
    std::string message(1, '\'');
    message.append(text).append("' is not a number (decimal, or hexadecimal after 0x)");
    return failure<std::uint64_t>(message);
  }
  return success(value);
}

}  // namespace welpor::e2e
