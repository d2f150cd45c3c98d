// The bytes of a file as a command's data, the include-bytes form's and a
// slice's: each a 1-byte unit, tested, written or inserted at the run's
// offset. They are carried out in large blocks, as the units one by one
// would be, with the same checks, failures and results; only a recital of
// every unit, and bytes read from the target they change, go unit by unit.
#pragma once

#include <cstdint>

#include "patch/command_outcome.h"
#include "patch/data_item.h"
#include "patch/field_run.h"
#include "patch/patch_command.h"

namespace welpor {

// `caret` is where reports about the units point.
CommandOutcome carryOutIncluded(FieldRun& run, const IncludedBytes& included, const char* caret);

// The `count` 1-byte units of `data` (those of the item `unit`) of a test,
// a write or an insert, carried out as many at once as pass every check,
// the one that does not on its own, to fail as it would; for a run that
// recites none of them.
CommandOutcome carryOutByteRun(FieldRun& run, const DataItem& unit, const std::uint8_t* data,
                               std::int64_t count);

}  // namespace welpor
