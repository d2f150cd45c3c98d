// The number conversion of patch command lines: white space skipped, an
// optional sign, the base from the prefix ("0x"/"0X" hexadecimal, "0" octal,
// else decimal), a signed 64-bit result, and the check of the character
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
  std::int64_t value = 0;     // the nearest limit on overflow
  const char* end = nullptr;  // the scan point; the start when no digit was read
  bool overflowed = false;    // past the signed 64-bit range: reported with ERANGE
  // The digits' value while it fits 64 bits, so that a unit of 8 bytes can
  // take 0x8000000000000000 to 0xffffffffffffffff, and its sign.
  std::uint64_t magnitude = 0;
  bool negative = false;
  bool past64Bits = false;  // reading stopped after the digit that passed 64 bits
  // Units of up to 4 bytes take numbers of up to 32 bits: one that passed
  // them is reported where the digit that did so ends (`end32`).
  bool past32Bits = false;
  const char* end32 = nullptr;
  NumberFault fault = NumberFault::kNone;
  const char* faultAt = nullptr;  // the caret of a fault
  const Hint* hint = nullptr;     // what helps to mend a fault

  // The value's 64-bit two's-complement pattern (while the magnitude fits).
  std::uint64_t pattern() const { return negative ? 0 - magnitude : magnitude; }
};

NumberReading readNumber(const char* text);

// True for what may stand right after a number: the end of the line, white
// space or punctuation.
bool endsNumber(char c);

}  // namespace welpor
