#include "patch/number.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>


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
        NumberCase{"0x", 0, 2, false},         // "0x" alone is zero, read through the x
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

}  // namespace
}  // namespace welpor
