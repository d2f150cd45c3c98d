// One pass over the patch script: reads lines from the source stack,
// recites and expands them, and dispatches them by their first character.
#pragma once

#include "driver/patch_job.h"
#include "driver/result_code.h"
#include "platform/file_system.h"

namespace welpor {

// Returns 0 after a clean pass, else the first failure's code (already
// reported). Never returns a negative code: a test still pending at the end
// of the script is settled here.
ResultCode runScript(PatchJob& job, Handle outputHandle, bool writing);

}  // namespace welpor
