// Test bytes that differ from block to block, so that a misplaced block of
// a copy shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace welpor {

// n bytes, byte i holding i % 251.
inline std::string bytePattern(std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

// n bytes that look random and differ with `salt` (a xorshift sequence), for
// files whose every block differs from the others and from another file's.
inline std::string noisePattern(std::size_t n, unsigned salt) {
  std::string bytes(n, '\0');
  std::uint32_t state = 2463534242u + salt;
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<char>(state);
  }
  return bytes;
}

}  // namespace welpor
