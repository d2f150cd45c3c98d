#include "patch/number.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace welpor {
namespace {

struct NumberCase {
  const char* text;
  std::int64_t value;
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
        // Past 32 bits is no overflow.
        NumberCase{"2147483648", 2147483648, 10, false},
        NumberCase{"0xffffffff", 4294967295, 10, false},
        NumberCase{"0x1000000000 12", 0x1000000000, 12, false},
        // The 64-bit limits and one past them.
        NumberCase{"9223372036854775807", INT64_MAX, 19, false},
        NumberCase{"9223372036854775808", INT64_MAX, 19, true},
        NumberCase{"-9223372036854775808", INT64_MIN, 20, false},
        NumberCase{"-9223372036854775809", INT64_MIN, 20, true},
        NumberCase{"0x7fffffffffffffff", INT64_MAX, 18, false},
        NumberCase{"0xffffffffffffffff", INT64_MAX, 18, true},
        NumberCase{"-0x8000000000000000", INT64_MIN, 19, false},
        NumberCase{"0777777777777777777777", INT64_MAX, 22, false},
        // Past 64 bits, reading stops right after the digit that passed.
        NumberCase{"0x10000000000000000 12", INT64_MAX, 19, true},
        NumberCase{"-0x10000000000000000", INT64_MIN, 20, true},
        NumberCase{"99999999999999999999999", INT64_MAX, 20, true}));

struct UnitCase {
  const char* text;
  std::uint64_t pattern;  // while the magnitude fits 64 bits
  bool past32Bits;
  std::size_t end32;      // where a unit of up to 4 bytes stops reading
  bool past64Bits;
};

class UnitNumberTest : public ::testing::TestWithParam<UnitCase> {};

// An 8-byte unit takes every 64-bit pattern, so the number as written is kept
// up to 0xffffffffffffffff while the signed reading overflows; a narrower
// unit's number ends where its magnitude passed 32 bits.
TEST_P(UnitNumberTest, KeepsThePatternAndWhereEachWidthOverflows) {
  const UnitCase& c = GetParam();
  NumberReading reading = readNumber(c.text);
  EXPECT_EQ(reading.past32Bits, c.past32Bits);
  EXPECT_EQ(static_cast<std::size_t>(reading.end32 - c.text), c.end32);
  EXPECT_EQ(reading.past64Bits, c.past64Bits);
  if (!c.past64Bits) {
    EXPECT_EQ(reading.pattern(), c.pattern);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Conversions, UnitNumberTest,
    ::testing::Values(UnitCase{"0xffffffff", 0xffffffff, false, 10, false},
                      UnitCase{"-0xffffffff", 0xffffffff00000001, false, 11, false},
                      UnitCase{"-1", 0xffffffffffffffff, false, 2, false},
                      UnitCase{"0x100000000", 0x100000000, true, 11, false},
                      UnitCase{"4294967296", 4294967296, true, 10, false},
                      UnitCase{"99999999999", 99999999999, true, 10, false},
                      UnitCase{"0x1000000000 12", 0x1000000000, true, 11, false},
                      UnitCase{"0xffffffffffffffff", 0xffffffffffffffff, true, 11, false},
                      UnitCase{"-0x8000000000000000", 0x8000000000000000, true, 12, false},
                      UnitCase{"0x10000000000000000", 0, true, 11, true}));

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
        FollowerCase{"0x41S", kNone, -1, nullptr}, FollowerCase{"0x41L", kNone, -1, nullptr},
        FollowerCase{"1q", kNone, -1, nullptr}, FollowerCase{"1Q,2", kNone, -1, nullptr},
        FollowerCase{"0x41M", kNone, -1, nullptr},
        FollowerCase{"12lx", kGlued, 3, &kHintNumberEnd},
        FollowerCase{"12Qx", kGlued, 3, &kHintNumberEnd},
        FollowerCase{"0x41K", kGlued, 4, &kHintNumberEnd},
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
