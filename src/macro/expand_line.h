// Expansion of the references inside one script line: $NAME for an
// environment variable, %mac... for the first body line of a macro. The
// first character is never part of a reference.
#pragma once

#include <cstddef>

#include "macro/macro_table.h"

namespace welpor {

enum class Expansion {
  kUnchanged,     // no reference of a replaced kind; destination holds a copy
  kReplaced,      // at least one reference was replaced (perhaps by nothing)
  kTooLong,       // the result would not fit the destination; nothing usable
  kNameTooLong,   // a reference name is longer than kMaxReferenceName
};

constexpr std::size_t kMaxReferenceName = 511;

// Expands `source` into `destination` (capacity bytes, terminator included),
// taking at most `stepLimit` steps. Never writes past the destination. With
// kTooLong or kNameTooLong the destination holds a terminated part of the
// result (nothing when capacity is 0) that must not be used as the line.
Expansion expandLine(const char* source, char* destination, std::size_t capacity, int stepLimit,
                     MacroTable& table);

}  // namespace welpor
