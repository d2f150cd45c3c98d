// Reads one line of a case file piece by piece: blanks, bare words, "double
// quoted" words with their escapes, numbers, and the '#' word that starts a
// trailing comment. A cursor never reads past its line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "error_or.h"

namespace welpor::e2e {

class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : text_(text) {}

  void skipBlanks();
  // True at the end of the line or at a '#' that starts a word (a comment).
  // Call it after skipBlanks, where a word would start.
  bool atCommentOrEnd() const;
  // True at the end of the line or before a blank: where a word must end.
  bool atWordEnd() const;
  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  bool startsWith(std::string_view prefix) const;
  void advance(std::size_t count);
  std::size_t position() const { return pos_; }

  // A bare word runs up to a blank or one of `stops`; the text may be empty.
  std::string_view readBare(std::string_view stops = {});
  // At a '"': the text up to the closing quote, escapes resolved.
  ErrorOr<std::string> readQuoted();
  // A whole word, bare or quoted, that must end at a blank or the line's end.
  ErrorOr<std::string> readWord();
  // The text up to `close` (not included), which is consumed too.
  ErrorOr<std::string_view> readUntil(char close);

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

bool isBlank(char c);
// A number in decimal or with a 0x prefix in hexadecimal; nothing else.
ErrorOr<std::uint64_t> parseNumber(std::string_view text);

}  // namespace welpor::e2e
