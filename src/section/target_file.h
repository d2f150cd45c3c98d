// Opening and closing the files of a file section: its target, patched in
// place or rebuilt into a requested or '@' copy in the writing pass. The
// first pass foresees every copy the writing pass will make and refuses what
// would fail or destroy the target, so that a failure never comes after a
// write.
#pragma once

#include "core/patch_job.h"
#include "core/result_code.h"

namespace welpor {

// Opens the section's target (nothing while no target is named) and, in the
// writing pass of a run that writes, its copy. Returns the failure it
// reported: 3 (with the usage text due where the name was at fault) or 17.
ResultCode openTarget(PatchJob& job);

// Closes whatever the section holds open, ignoring failures: for a run that
// ends after a failure, so that it leaves no handle open behind it.
void releaseTarget(PatchJob& job);

// Closes the section's files (a failing close is a warning) and, in the first
// pass, records an inserting or deleting section and foresees its '@' copy.
// Returns the foresight's failure.
ResultCode closeTarget(PatchJob& job);

// Copies the bytes of the target from the position to its end into a
// separate output, so that the copy holds the whole edited file. Returns 0,
// or the code with the copy's failure added after reporting it.
ResultCode copyRestOfSection(PatchJob& job, ResultCode code);

}  // namespace welpor
