// The number conversion of patch command lines: white space skipped, an
// optional sign, the base from the prefix ("0x"/"0X" hexadecimal, "0" octal,
// else decimal), a signed 32-bit result, and the check of the character
// that follows the number.
#pragma once

#include <cstdint>

#include "core/messages.h"

namespace welpor {

enum class NumberFault {
  kNone,
  kNoHexDigit,  // "0x" without a hexadecimal digit after it
  kGlued,       // a letter, a digit or another byte stands right after the number
};

struct NumberReading {
  std::int32_t value = 0;  // the nearest limit on overflow
  const char* end = nullptr;  // the scan point; the start when no digit was read
  bool overflowed = false;    // past the signed 32-bit range: reported with ERANGE
  // The number as written while its magnitude fits 32 bits, so that a unit
  // of 4 bytes can take 0x80000000 to 0xffffffff.
  std::int64_t wide = 0;
  bool past32Bits = false;  // the magnitude passed 32 bits; `wide` is not the number
  NumberFault fault = NumberFault::kNone;
  const char* faultAt = nullptr;  // the caret of a fault
  const Hint* hint = nullptr;     // what helps to mend a fault
};

NumberReading readNumber(const char* text);

// True for what may stand right after a number: the end of the line, white
// space or punctuation.
bool endsNumber(char c);

}  // namespace welpor
