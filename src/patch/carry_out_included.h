// The bytes of a file as a command's data, the include-bytes form's and a
// slice's: each a 1-byte unit, tested, written or inserted at the run's
// offset. They are carried out in large blocks, as the units one by one
// would be, with the same checks, failures and results; only a recital of
// every unit, and bytes read from the target they change, go unit by unit.
#pragma once

#include "patch/command_outcome.h"
#include "patch/field_run.h"
#include "patch/patch_command.h"

namespace welpor {

// `caret` is where reports about the units point.
CommandOutcome carryOutIncluded(FieldRun& run, const IncludedBytes& included, const char* caret);

}  // namespace welpor
