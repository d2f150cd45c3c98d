// How offsets and the output bias print: positions that fit 32 bits print as
// they always have, wider ones whole, so that a script's output for a file
// under 4 GiB reads the same at any width of the position.
#pragma once

#include <cstdint>

#include "core/diagnostic_stream.h"

namespace welpor {

// Within the signed 32-bit range: its 32-bit pattern.
constexpr bool fits32Bits(std::int64_t value) { return value >= -2147483648LL && value <= 2147483647LL; }

// An offset or a size in a message: eight digits at least, filled with
// zeros; a negative one as its 32-bit pattern where it fits one, else as its
// 64-bit pattern.
constexpr Hex offsetHex(std::int64_t offset) {
  if (offset < 0 && !fits32Bits(offset)) return Hex{static_cast<std::uint64_t>(offset), 16};
  if (offset < 0) return Hex{static_cast<std::uint32_t>(offset), 8};
  return Hex{static_cast<std::uint64_t>(offset), 8};
}

// The output bias: without leading zeros while it fits 32 signed bits
// (negative ones as their 32-bit pattern), else its 64-bit pattern in 16
// digits.
constexpr Hex biasHex(std::int64_t bias) {
  if (fits32Bits(bias)) return Hex{static_cast<std::uint32_t>(bias), 0};
  return Hex{static_cast<std::uint64_t>(bias), 16};
}

// A position in the output or the target, never negative: whole, without
// leading zeros.
constexpr Hex positionHex(std::int64_t position) { return Hex{static_cast<std::uint64_t>(position), 0}; }

}  // namespace welpor
