// The names a run may use, and how it finds them: a script from someone
// else names only files beneath the current folder, checked after expansion
// and through links, unless the command line allows any path or gave that
// very name itself; and no run patches or makes a file named as the tool's
// own files are.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/patch_job.h"
#include "core/result_code.h"
#include "platform/held_folders.h"

namespace welpor {

// Reports (29) a name that is absolute or leads outside the current folder,
// through ".." or a linked folder; a name the command line gives, or one
// that goes on from such a name to stay beneath it, is the user's own.
// The check is the run's own resolution of the name in `folders`: the
// folders it finds are the ones the run then uses.
ResultCode refuseNameOutside(const Options& options, HeldFolders& folders,
                             const std::string& name);

// The run's name for `name` beside the patch script: in the script's folder.
std::string besideScript(const Options& options, std::string_view name);

// Reports (29) a name beside the patch script, `written` as the script gives
// it, that is absolute or leads outside the script's folder; a file there is
// the user's own, as the script is, and needs no --any-path.
ResultCode refuseBesideNameOutside(const Options& options, HeldFolders& folders,
                                   std::string_view written);

// How the run finds the folder of `name` (see held_folders.h): the command
// line's own names, names that climb or are whole (which only the user and
// the tool itself give, a script's being refused) and every name under
// --any-path where they lead; a name beneath one of the user's folders
// beneath it, and one beneath the patch script's folder beneath that; any
// other beneath the current folder. The tool's own files are made beside
// the name they serve.
NameReach reachOfName(const Options& options, const std::string& name);

// The held folders of a run under `options`, over the file system in use.
std::shared_ptr<HeldFolders> holdFoldersFor(const Options& options);

// Reports (26) a folder the run holds whose name now leads elsewhere: what
// the writing pass checks before it writes.
ResultCode refuseMovedFolder(HeldFolders& folders);

// Reports (29) a file to patch or a copy whose name has the form of the
// tool's own temporary files, journals or commit marks: a run that made or
// patched it would take it for its own, and a recovery would remove it.
ResultCode refuseOwnFileForm(const std::string& name);

}  // namespace welpor
