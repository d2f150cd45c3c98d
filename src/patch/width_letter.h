// The width letters that may follow a number: 'q' 8 bytes, 'l' 4, 'm' 3,
// 's' 2, each low byte first; the same letters in upper case give units of
// those widths with the most significant byte first ('Q', 'L', 'M', 'S'). Any
// other character, the terminator included, means 1 byte.
#pragma once

#include "core/unit_value.h"

namespace welpor {

constexpr int widthOfLetter(char c) {
  switch (c) {
    case 'q': case 'Q': return 8;
    case 'l': case 'L': return 4;
    case 'm': case 'M': return 3;
    case 's': case 'S': return 2;
    default: return 1;
  }
}
static_assert(widthOfLetter('q') <= kMaxUnitWidth, "every unit fits the widest");

constexpr ByteOrder orderOfLetter(char c) {
  return c == 'Q' || c == 'L' || c == 'M' || c == 'S' ? ByteOrder::kHighFirst : ByteOrder::kLowFirst;
}

constexpr bool isWidthLetter(char c) { return widthOfLetter(c) != 1; }

}  // namespace welpor
