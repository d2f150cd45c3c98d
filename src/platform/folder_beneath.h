// Resolves a folder's name beneath a held folder, so that no link and no
// `..` met on the way can lead above it: with the kernel's openat2 where it
// has it, and by a walk of held handles, component by component, where not.
//
// The one rule both keep, as openat2's RESOLVE_BENEATH does:
// - a `..` goes back up to a folder the resolution has entered; one that
//   would climb above the held folder fails with EXDEV;
// - a symbolic link met anywhere in the name (its last component too) is
//   followed when it is relative, resolved itself beneath the held folder
//   from the folder it lies in (`a/l -> ../b` leads to `b`), by the same
//   rule; an absolute link fails with EXDEV, whatever it leads to;
// - more than 40 links in one resolution fail with ELOOP, a name that is no
//   folder with ENOTDIR, a missing one with ENOENT; an absolute name fails
//   with EXDEV, an empty one is the held folder itself;
// - the links of the process's own view of its handles lead nowhere: openat2
//   refuses them (ELOOP), and what the walk reads of one is absolute or no
//   name at all, so it fails too.
// A link that stays beneath is followed because a name that stays beneath
// through a linked folder has always been one a script may use; what a link
// can no longer do is lead outside, at any moment, since every step is
// taken from a handle already held beneath.
#pragma once

#include <string>

#include "platform/error_number.h"
#include "platform/sys_result.h"

namespace welpor {

// Each gives a new handle on the folder, open for reading (as openFolder()
// gives), or kNoHandle with the error.
// By the kernel's openat2 (RESOLVE_BENEATH, RESOLVE_NO_MAGICLINKS); ENOSYS
// where the headers the tool was built with lack it. A rename anywhere on
// the host while it resolves a `..` makes it give up (EAGAIN): it is asked
// again a few times, and EAGAIN comes back only when renames kept coming.
SysResult<Handle> openFolderBeneathByKernel(Handle root, const std::string& relativeFolder);
// By a walk from `root`, each component opened from the handle of the one
// before it without following a link (O_PATH, O_NOFOLLOW), each link read
// and its target walked in its place. Where permissions differ from what
// openat2 asks, it is in two corners no use of the handle meets: the folder
// given back must be searchable (every use of its handle needs it to be),
// and a `..` goes back without searching the folder it leaves.
SysResult<Handle> openFolderBeneathByWalk(Handle root, const std::string& relativeFolder);

// True for the errors of openat2 that say the kernel lacks it (ENOSYS), a
// sandbox's filter refuses it (EPERM), it knows the call but not this form
// of it (E2BIG), or renames elsewhere kept making it give up on a `..`
// (EAGAIN): the walk, which they do not disturb, then resolves the name.
bool kernelCannotResolveBeneath(ErrorNumber error);

using FolderResolution = SysResult<Handle> (*)(Handle root, const std::string& relativeFolder);

// By `kernel` (openat2 unless a test stands in for it), and by the walk
// where it cannot.
SysResult<Handle> resolveFolderBeneath(Handle root, const std::string& relativeFolder,
                                       FolderResolution kernel = openFolderBeneathByKernel);

}  // namespace welpor
