// What a full file system means for a section's copy: after the system's
// error, one line names the copy, the bytes it takes and the bytes its file
// system had free when the copy was begun, so that the user knows how much
// room to make.
#pragma once

#include "core/patch_job.h"
#include "platform/file_system.h"

namespace welpor {

// For an error that says the disk or the quota is full (ENOSPC, EDQUOT),
// in a section that writes a copy; nothing for any other.
void tellOfNoRoomForCopy(const PatchJob& job, ErrorNumber error);

}  // namespace welpor
