// Test bytes that differ from block to block, so that a misplaced block of
// a copy shows.
#pragma once

#include <cstddef>
#include <string>

namespace welpor {

// n bytes, byte i holding i % 251.
inline std::string bytePattern(std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

}  // namespace welpor
