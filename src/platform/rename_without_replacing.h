// Renames a name without replacing a file that has the new name, on file
// systems that lack renameat2's RENAME_NOREPLACE as on those that have it.
#pragma once

#include "platform/error_number.h"

namespace welpor {

// The host calls such a rename is made of, each on names of the folder of
// `folder` (AT_FDCWD: the working folder), giving 0 or the error number of
// its failure; a test stands in for a file system that lacks some.
struct NameCalls {
  ErrorNumber (*renameNoReplace)(int folder, const char* from, const char* to);
  ErrorNumber (*link)(int folder, const char* from, const char* to);
  ErrorNumber (*remove)(int folder, const char* name);
  // 0 when the name exists (as anything, a link not followed), else ENOENT or the error.
  ErrorNumber (*exists)(int folder, const char* name);
  ErrorNumber (*rename)(int folder, const char* from, const char* to);
};

// The calls of the host.
const NameCalls& hostNameCalls();

// Renames `from` to `to`; EEXIST when `to` exists. Where the file system
// refuses RENAME_NOREPLACE, a second name is made with link() (which never
// replaces) and the first removed; where it has no links either, the rename
// follows a look for `to`, which another process could beat.
ErrorNumber renameWithoutReplacing(const NameCalls& calls, int folder, const char* from,
                                   const char* to);

}  // namespace welpor
