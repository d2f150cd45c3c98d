// One unit of an item at the run's offset: the size check, the original
// value read from the target, the action of the command's kind (compare,
// write, insert, delete, add the table base, or take a block copy's byte),
// the recital line and the advance to the next unit.
#pragma once

#include <cstdint>
#include <limits>

#include "core/unit_value.h"
#include "patch/command_outcome.h"
#include "patch/data_item.h"
#include "patch/field_run.h"

namespace welpor {

// The largest size of a file of ours, the host's: no unit lands at or past it.
inline constexpr std::int64_t kLargestFile = std::numeric_limits<std::int64_t>::max();

// `data` holds the unit's width bytes for tests, plain writes and inserts;
// the other kinds take their bytes from the original value. A block copy's
// unit is only read, checked and recited here; its bytes are moved after.
// Stops the command with a failure, or with a test's failed verdict.
CommandOutcome carryOutUnit(FieldRun& run, const DataItem& item, const std::uint8_t* data);

// "- 0xPLACE: 0xORIGINAL --> 0xNEW." with the values zero-filled to as many
// digits as the unit has bytes.
void reciteUnit(std::int64_t outputPosition, UnitValue original, UnitValue value, int width);

}  // namespace welpor
