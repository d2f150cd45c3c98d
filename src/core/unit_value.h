// The widest unit a command reads or writes, and the type that holds any
// unit's value, its low byte first in the file: wider units change only these.
#pragma once

#include <cstdint>
#include <limits>

namespace welpor {

using UnitValue = std::uint32_t;

inline constexpr int kMaxUnitWidth = 4;
static_assert(kMaxUnitWidth == sizeof(UnitValue), "a unit's value holds the widest unit");

// All ones in the `width` low bytes, without a shift by the whole width.
constexpr UnitValue largestUnitValue(int width) {
  return std::numeric_limits<UnitValue>::max() >> (8 * (kMaxUnitWidth - width));
}

// The value of the `width` bytes at `bytes`, the low byte first.
constexpr UnitValue lowBytesFirst(const std::uint8_t* bytes, int width) {
  UnitValue value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

// The `width` low bytes of `value` into `bytes`, the low byte first.
constexpr void storeLowBytesFirst(UnitValue value, std::uint8_t* bytes, int width) {
  for (int i = 0; i < width; ++i) {
    bytes[i] = static_cast<std::uint8_t>(value & 0xff);
    value >>= 8;
  }
}

}  // namespace welpor
