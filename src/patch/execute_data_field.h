// The data field of a patch command: its items read one by one and their
// units carried out against the target, with the catch-up copies that build
// a separate output front to back, the recital and the section's position.
#pragma once

#include "core/patch_job.h"
#include "patch/command_outcome.h"
#include "patch/patch_command.h"

namespace welpor {

// Returns the failure it reported, or the test's verdict for a test.
// Between commands the target's handle stands at the section's `position`.
CommandOutcome executeDataField(PatchJob& job, PatchCommand& command);

}  // namespace welpor
