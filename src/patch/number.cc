#include "patch/number.h"

#include <array>
#include <cstddef>
#include <limits>

#include "core/character_class.h"
#include "patch/width_letter.h"

namespace welpor {
namespace {

constexpr std::uint64_t kMax32Bits = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kMaxPositive = std::numeric_limits<std::int64_t>::max();
constexpr std::uint64_t kMaxNegative = kMaxPositive + 1;

// Each byte's value as a digit of base 16, or 16 for none: one look for
// each of the digits that every line of a script is mostly made of.
constexpr std::array<std::uint8_t, 256> kDigitValues = [] {
  std::array<std::uint8_t, 256> values{};
  values.fill(16);
  for (int c = '0'; c <= '9'; ++c) values[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) values[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) values[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'A' + 10);
  return values;
}();

// The value of `c` as a digit of `base`, or -1.
int digitValue(char c, unsigned base) {
  unsigned value = kDigitValues[static_cast<unsigned char>(c)];
  return value < base ? static_cast<int>(value) : -1;
}

struct Magnitude {
  std::uint64_t value = 0;
  const char* end = nullptr;
  bool tooLarge = false;  // passed 64 bits; reading stopped after that digit
  const char* end32 = nullptr;  // after the digit that passed 32 bits, if one did
};

Magnitude readDigits(const char* at, unsigned base) {
  Magnitude magnitude;
  for (int digit = digitValue(*at, base); digit >= 0; digit = digitValue(*at, base)) {
    ++at;
    if (__builtin_mul_overflow(magnitude.value, base, &magnitude.value) ||
        __builtin_add_overflow(magnitude.value, static_cast<unsigned>(digit), &magnitude.value)) {
      magnitude.tooLarge = true;
      if (magnitude.end32 == nullptr) magnitude.end32 = at;
      break;
    }
    if (magnitude.end32 == nullptr && magnitude.value > kMax32Bits) magnitude.end32 = at;
  }
  magnitude.end = at;
  return magnitude;
}

// A typo glued to a number ("0x10O", "7x", "12lx") would otherwise be
// passed over as the one character between items, and write bytes nobody
// asked for.
void checkFollower(NumberReading& reading, unsigned base) {
  const char* at = reading.end;
  if (endsNumber(*at)) return;
  if (isWidthLetter(*at) && endsNumber(at[1])) return;
  reading.fault = NumberFault::kGlued;
  reading.faultAt = isWidthLetter(*at) ? at + 1 : at;
  bool octalDigit = base == 8 && (*at == '8' || *at == '9');
  reading.hint = octalDigit ? &kHintOctalDigits : &kHintNumberEnd;
}

}  // namespace

bool endsNumber(char c) { return c == '\0' || isWhiteSpace(c) || isPunctuation(c); }

NumberReading readNumber(const char* text) {
  const char* at = text;
  while (isWhiteSpace(*at)) ++at;
  bool negative = *at == '-';
  if (*at == '+' || *at == '-') ++at;
  unsigned base = 10;
  if (at[0] == '0' && (at[1] == 'x' || at[1] == 'X')) {
    base = 16;
    at += 2;
    if (digitValue(*at, base) < 0) {
      NumberReading reading{0, at, false};
      reading.fault = NumberFault::kNoHexDigit;
      reading.faultAt = at;
      reading.hint = &kHintHexDigit;
      return reading;
    }
  } else if (at[0] == '0') {
    base = 8;
    ++at;
  } else if (digitValue(*at, 10) < 0) {
    return {0, text, false};
  }
  Magnitude magnitude = readDigits(at, base);
  NumberReading reading{0, magnitude.end, false};
  reading.magnitude = magnitude.value;
  reading.negative = negative;
  reading.past64Bits = magnitude.tooLarge;
  reading.past32Bits = magnitude.end32 != nullptr;
  reading.end32 = reading.past32Bits ? magnitude.end32 : magnitude.end;
  std::uint64_t limit = negative ? kMaxNegative : kMaxPositive;
  if (magnitude.tooLarge || magnitude.value > limit) {
    reading.value = negative ? std::numeric_limits<std::int64_t>::min()
                             : std::numeric_limits<std::int64_t>::max();
    reading.overflowed = true;
  } else {
    reading.value = static_cast<std::int64_t>(reading.pattern());
  }
  if (!magnitude.tooLarge) checkFollower(reading, base);
  return reading;
}

}  // namespace welpor
