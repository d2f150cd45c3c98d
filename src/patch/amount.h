// The amounts of the word-led forms (a size, an offset, a length of the
// whole-file tests and of slices): numbers that are not negative, each ended
// by a blank or the line's end.
#pragma once

#include <cstdint>

#include "core/result_code.h"

namespace welpor {

// `at` past the white space there.
const char* skipWhiteSpace(const char* at);

// Reads the amount after the white space at `at` in `line` and moves `at`
// past it; reports (with the caret at the fault) a number that is missing,
// mistyped, overflowed, negative or glued to what follows.
ResultCode readAmount(const char* line, const char*& at, std::int64_t& amount);

}  // namespace welpor
