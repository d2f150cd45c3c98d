// The width letters that may follow a number: 'l' 4 bytes, 'm' 3, 's' 2;
// any other character, the terminator included, means 1 byte.
#pragma once

#include "core/unit_value.h"

namespace welpor {

constexpr int widthOfLetter(char c) {
  switch (c) {
    case 'l': return 4;
    case 'm': return 3;
    case 's': return 2;
    default: return 1;
  }
}
static_assert(widthOfLetter('l') <= kMaxUnitWidth, "every unit fits the widest");

}  // namespace welpor
