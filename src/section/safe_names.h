// The names a script may use: a script from someone else names only files
// beneath the current folder, checked after expansion and through links,
// unless the command line allows any path or gave that very name itself.
#pragma once

#include <string>

#include "core/patch_job.h"
#include "core/result_code.h"

namespace welpor {

// Reports (29) a name that is absolute or leads outside the current folder,
// through ".." or a linked folder.
ResultCode refuseNameOutside(const PatchJob& job, const std::string& name);

}  // namespace welpor
