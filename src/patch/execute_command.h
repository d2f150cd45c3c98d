// One patch command line: its offset, command character and checks, handed
// on to the data field's execution.
#pragma once

#include "core/patch_job.h"
#include "patch/command_outcome.h"

namespace welpor {

// Returns the failure it reported, or a test's verdict. `line` is terminated
// and read only.
CommandOutcome executeCommand(PatchJob& job, const char* line);

}  // namespace welpor
