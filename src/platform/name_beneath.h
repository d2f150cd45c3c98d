// A file's name resolved beneath a held folder: a held handle on the folder
// the name is in, and its last component, through which the file is then
// opened, made, renamed and removed (openIn, renameIn, removeIn), so that a
// folder on the way swapped for a link afterwards cannot send it elsewhere.
#pragma once

#include <string>

#include "platform/file_system.h"

namespace welpor {

struct NameBeneath {
  Handle folder = kNoHandle;  // the caller's to close
  std::string base;           // no slash; never "", "." or ".."
};

// The folder part of `name` is resolved beneath `root` by the file
// system's openFolderBeneath (its rule for links and `..` is
// folder_beneath.h's). The base is not looked at: a link there is whatever
// the later call makes of it, so open it in a mode that refuses links
// unless one may lead anywhere. A name that ends in "/", "." or ".."
// names a folder, not a file: EISDIR; an empty name fails as open()'s
// does, with ENOENT.
SysResult<NameBeneath> openNameBeneath(Handle root, const std::string& name);

}  // namespace welpor
