// The names a run may use: a script from someone else names only files
// beneath the current folder, checked after expansion and through links,
// unless the command line allows any path or gave that very name itself;
// and no run patches or makes a file named as the tool's own files are.
#pragma once

#include <string>

#include "core/patch_job.h"
#include "core/result_code.h"

namespace welpor {

// Reports (29) a name that is absolute or leads outside the current folder,
// through ".." or a linked folder; a name the command line gives, or one
// that goes on from such a name to stay beneath it, is the user's own.
ResultCode refuseNameOutside(const Options& options, const std::string& name);

// Reports (29) a file to patch or a copy whose name has the form of the
// tool's own temporary files, journals or commit marks: a run that made or
// patched it would take it for its own, and a recovery would remove it.
ResultCode refuseOwnFileForm(const std::string& name);

}  // namespace welpor
