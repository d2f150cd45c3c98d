// One patch command line: its offset, command character and checks, handed
// on to the data field's execution.
#pragma once

#include "driver/patch_job.h"
#include "driver/result_code.h"
#include "platform/file_system.h"

namespace welpor {

// Returns 0, kTestPassed, kTestFailed, or a positive code after reporting.
// `line` is terminated and read only.
ResultCode executeCommand(PatchJob& job, Handle outputHandle, const char* line, bool writing);

}  // namespace welpor
