#include "patch/number.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace welpor {
namespace {

struct NumberCase {
  const char* text;
  std::int32_t value;
  std::size_t consumed;  // characters up to the scan point
  bool overflowed;
};

class ReadNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ReadNumberTest, ValueScanPointAndOverflow) {
  const NumberCase& c = GetParam();
  NumberReading reading = readNumber(c.text);
  EXPECT_EQ(reading.value, c.value);
  EXPECT_EQ(static_cast<std::size_t>(reading.end - c.text), c.consumed);
  EXPECT_EQ(reading.overflowed, c.overflowed);
}

INSTANTIATE_TEST_SUITE_P(
    Conversions, ReadNumberTest,
    ::testing::Values(
        NumberCase{"10 12", 10, 2, false}, NumberCase{"0x10 12", 16, 4, false},
        NumberCase{"0X1aF,", 0x1af, 5, false}, NumberCase{"010 12", 8, 3, false},
        NumberCase{"08", 0, 1, false},         // octal stops at the 8
        NumberCase{"0x", 0, 2, false},         // read through the x, and refused
        NumberCase{"0xg", 0, 2, false}, NumberCase{"0", 0, 1, false},
        NumberCase{" \t-4 12", -4, 4, false}, NumberCase{"+7>", 7, 2, false},
        NumberCase{"-0", 0, 2, false}, NumberCase{"100l", 100, 3, false},
        // No digit: nothing is consumed, not even the white space before.
        NumberCase{"", 0, 0, false}, NumberCase{"  x", 0, 0, false},
        NumberCase{"+ 12", 0, 0, false}, NumberCase{"  - 1", 0, 0, false},
        NumberCase{"'abc'", 0, 0, false},
        // The limits and one past them.
        NumberCase{"2147483647", 2147483647, 10, false},
        NumberCase{"2147483648", 2147483647, 10, true},
        NumberCase{"-2147483648", INT32_MIN, 11, false},
        NumberCase{"-2147483649", INT32_MIN, 11, true},
        NumberCase{"0x7fffffff", 2147483647, 10, false},
        NumberCase{"0xffffffff", 2147483647, 10, true},
        NumberCase{"-0x80000000", INT32_MIN, 11, false},
        NumberCase{"037777777777", 2147483647, 12, true},
        // Past 32 bits, reading stops right after the digit that passed.
        NumberCase{"0x1000000000 12", 2147483647, 11, true},
        NumberCase{"-0x1000000000", INT32_MIN, 12, true},
        NumberCase{"99999999999", 2147483647, 10, true},
        NumberCase{"4294967295", 2147483647, 10, true},
        NumberCase{"4294967296", 2147483647, 10, true}));

struct WideCase {
  const char* text;
  std::int64_t wide;
  bool past32Bits;
};

class WideNumberTest : public ::testing::TestWithParam<WideCase> {};

// A 4-byte unit takes every 32-bit pattern, so the number as written is
// kept up to 0xffffffff while the signed reading overflows.
TEST_P(WideNumberTest, KeepsTheNumberWhileItsMagnitudeFits32Bits) {
  NumberReading reading = readNumber(GetParam().text);
  EXPECT_EQ(reading.past32Bits, GetParam().past32Bits);
  if (!GetParam().past32Bits) {
    EXPECT_EQ(reading.wide, GetParam().wide);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Conversions, WideNumberTest,
    ::testing::Values(WideCase{"0xffffffff", 4294967295, false},
                      WideCase{"4294967295", 4294967295, false},
                      WideCase{"-0xffffffff", -4294967295, false},
                      WideCase{"-2147483648", INT32_MIN, false}, WideCase{"-1", -1, false},
                      WideCase{"0x100000000", 0, true}, WideCase{"4294967296", 0, true}));

struct FollowerCase {
  const char* text;
  NumberFault fault;
  int faultAt;  // characters before the caret; -1 without a fault
  const Hint* hint;
};

class NumberFollowerTest : public ::testing::TestWithParam<FollowerCase> {};

TEST_P(NumberFollowerTest, RefusesWhatIsGluedToTheNumber) {
  const FollowerCase& c = GetParam();
  NumberReading reading = readNumber(c.text);
  EXPECT_EQ(reading.fault, c.fault);
  if (c.fault == NumberFault::kNone) return;
  EXPECT_EQ(reading.faultAt - c.text, c.faultAt);
  EXPECT_EQ(reading.hint, c.hint);
}

constexpr NumberFault kNone = NumberFault::kNone;
constexpr NumberFault kGlued = NumberFault::kGlued;
constexpr NumberFault kNoHex = NumberFault::kNoHexDigit;

INSTANTIATE_TEST_SUITE_P(
    Followers, NumberFollowerTest,
    ::testing::Values(
        // The end, white space, punctuation, or a width letter followed by one.
        FollowerCase{"12", kNone, -1, nullptr}, FollowerCase{"0x10 1", kNone, -1, nullptr},
        FollowerCase{"0x10\t", kNone, -1, nullptr}, FollowerCase{"0x10,", kNone, -1, nullptr},
        FollowerCase{"5:3", kNone, -1, nullptr}, FollowerCase{"4*0", kNone, -1, nullptr},
        FollowerCase{"0'ab'", kNone, -1, nullptr}, FollowerCase{"0?", kNone, -1, nullptr},
        FollowerCase{"0x41s", kNone, -1, nullptr}, FollowerCase{"4s*0", kNone, -1, nullptr},
        FollowerCase{"0x123456m 1", kNone, -1, nullptr}, FollowerCase{"1l,2", kNone, -1, nullptr},
        FollowerCase{"x", kNone, -1, nullptr},  // no number at all
        // Letters and digits glued to the number, the caret under them.
        FollowerCase{"0x10O", kGlued, 4, &kHintNumberEnd},
        FollowerCase{"7x", kGlued, 1, &kHintNumberEnd},
        FollowerCase{"0x1g", kGlued, 3, &kHintNumberEnd},
        FollowerCase{"0x41S", kGlued, 4, &kHintNumberEnd},
        FollowerCase{"0x41L", kGlued, 4, &kHintNumberEnd},
        FollowerCase{"12lx", kGlued, 3, &kHintNumberEnd},
        FollowerCase{"0x41s0x42", kGlued, 5, &kHintNumberEnd},
        FollowerCase{"12\xe9", kGlued, 2, &kHintNumberEnd},
        FollowerCase{"08", kGlued, 1, &kHintOctalDigits},
        FollowerCase{"-019", kGlued, 3, &kHintOctalDigits},
        // "0x" needs a hexadecimal digit.
        FollowerCase{"0x", kNoHex, 2, &kHintHexDigit},
        FollowerCase{"0xl00", kNoHex, 2, &kHintHexDigit},
        FollowerCase{"0xg2", kNoHex, 2, &kHintHexDigit},
        FollowerCase{" -0X ", kNoHex, 4, &kHintHexDigit}));

}  // namespace
}  // namespace welpor
