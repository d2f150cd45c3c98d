// The one classification of the 256 byte values used wherever white space
// is skipped, words are split or names end. Bytes 128 to 255 belong to
// neither class.
#pragma once

namespace welpor {

// Codes 9 to 13 and 32.
constexpr bool isWhiteSpace(unsigned char c) { return (c >= 9 && c <= 13) || c == 32; }
constexpr bool isWhiteSpace(char c) { return isWhiteSpace(static_cast<unsigned char>(c)); }

// Every printable ASCII character other than letters, digits and the space.
constexpr bool isPunctuation(unsigned char c) {
  return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
         (c >= 123 && c <= 126);
}
constexpr bool isPunctuation(char c) { return isPunctuation(static_cast<unsigned char>(c)); }

}  // namespace welpor
