// Opening and closing the target of a file section: in place, or rebuilt
// into a destination or '@' scratch copy in the writing pass. The first pass
// foresees every copy the second will make and refuses what would fail or
// destroy the target, so that a failure never comes after a write.
#pragma once

#include "driver/patch_job.h"
#include "driver/result_code.h"

namespace welpor {

// Opens the job's target (nothing when targetName is none) and, in the
// second pass, the copy file. Returns 0, 3 or 17 and stores it in result.
ResultCode openTarget(PatchJob& job);

// Closes whatever the section holds open, silently: for a run that ends
// after a failure, so that it leaves no handle open behind it.
void releaseTarget(PatchJob& job);

// Closes the section's open handles, records an inserting or deleting
// section in the first pass, and returns the job's result.
ResultCode closeTarget(PatchJob& job);

}  // namespace welpor
