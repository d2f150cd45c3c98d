// The units a command reads or writes: up to 8 bytes, each either low byte
// first or most significant byte first in the file, and the type that holds
// any unit's value. Wider units or other orders change only these.
#pragma once

#include <cstdint>
#include <limits>

namespace welpor {

using UnitValue = std::uint64_t;

inline constexpr int kMaxUnitWidth = 8;
static_assert(kMaxUnitWidth == sizeof(UnitValue), "a unit's value holds the widest unit");

// How a unit's bytes stand in the file.
enum class ByteOrder : std::uint8_t { kLowFirst, kHighFirst };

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

// The value of a unit of `width` bytes at `bytes` in the file, in `order`.
constexpr UnitValue unitValueOf(const std::uint8_t* bytes, int width, ByteOrder order) {
  if (order == ByteOrder::kLowFirst) return lowBytesFirst(bytes, width);
  UnitValue value = 0;
  for (int i = 0; i < width; ++i) value = (value << 8) | bytes[i];
  return value;
}

// The `width` low bytes of `value` into `bytes` as the file holds them in
// `order`.
constexpr void storeUnit(UnitValue value, std::uint8_t* bytes, int width, ByteOrder order) {
  if (order == ByteOrder::kLowFirst) return storeLowBytesFirst(value, bytes, width);
  for (int i = width - 1; i >= 0; --i) {
    bytes[i] = static_cast<std::uint8_t>(value & 0xff);
    value >>= 8;
  }
}

}  // namespace welpor
