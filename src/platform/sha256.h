// SHA-256 of a stream of bytes, by the host's cryptography library (which
// uses the processor's SHA instructions where it has them). A digest is the
// 32 bytes of the standard, and reads as 64 lower-case hexadecimal digits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace welpor {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void add(const void* bytes, std::size_t count);
  // The digest of everything added; the object takes no more bytes after.
  Sha256Digest finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// 64 lower-case hexadecimal digits.
std::string hexOf(const Sha256Digest& digest);
// The digest written as 64 hexadecimal digits (either case); none otherwise.
std::optional<Sha256Digest> digestFromHex(std::string_view text);

}  // namespace welpor
