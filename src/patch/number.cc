#include "patch/number.h"

#include <array>
#include <cstddef>
#include <limits>

#include "core/character_class.h"

namespace welpor {
namespace {

constexpr std::uint64_t kMaxMagnitude = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kMaxPositive = 2147483647u;
constexpr std::uint64_t kMaxNegative = 2147483648u;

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

bool isWidthLetter(char c) { return c == 'l' || c == 'm' || c == 's'; }

struct Magnitude {
  std::uint64_t value = 0;
  const char* end = nullptr;
  bool tooLarge = false;  // passed 32 bits; reading stopped after that digit
};

Magnitude readDigits(const char* at, unsigned base) {
  Magnitude magnitude;
  for (int digit = digitValue(*at, base); digit >= 0; digit = digitValue(*at, base)) {
    magnitude.value = magnitude.value * base + static_cast<unsigned>(digit);
    ++at;
    if (magnitude.value > kMaxMagnitude) {
      magnitude.tooLarge = true;
      break;
    }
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
  reading.past32Bits = magnitude.tooLarge;
  std::int64_t value = static_cast<std::int64_t>(magnitude.value);
  reading.wide = negative ? -value : value;
  std::uint64_t limit = negative ? kMaxNegative : kMaxPositive;
  if (magnitude.tooLarge || magnitude.value > limit) {
    reading.value = negative ? std::numeric_limits<std::int32_t>::min()
                             : std::numeric_limits<std::int32_t>::max();
    reading.overflowed = true;
  } else {
    reading.value = static_cast<std::int32_t>(reading.wide);
  }
  if (!magnitude.tooLarge) checkFollower(reading, base);
  return reading;
}

}  // namespace welpor
