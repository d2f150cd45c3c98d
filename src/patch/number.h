// The number conversion of patch command lines: white space skipped, an
// optional sign, the base from the prefix ("0x"/"0X" hexadecimal, "0" octal,
// else decimal), a signed 32-bit result.
#pragma once

#include <cstdint>

namespace welpor {

struct NumberReading {
  std::int32_t value = 0;  // the nearest limit on overflow
  const char* end = nullptr;  // the scan point; the start when no digit was read
  bool overflowed = false;    // reported with the host's ERANGE
};

NumberReading readNumber(const char* text);

}  // namespace welpor
