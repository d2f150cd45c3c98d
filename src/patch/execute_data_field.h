// The data field of a patch command: its items read one by one and their
// units carried out against the target, with the catch-up copies that build
// a separate output front to back, the recital and the job's position.
#pragma once

#include "driver/patch_job.h"
#include "driver/result_code.h"
#include "patch/patch_command.h"
#include "platform/file_system.h"

namespace welpor {

// Returns 0, kTestPassed, kTestFailed, or a positive code after reporting.
// Between commands the target's handle stands at the job's `position`.
ResultCode executeDataField(PatchJob& job, Handle outputHandle, PatchCommand& command,
                            bool writing);

}  // namespace welpor
