// The entries of a folder tree by their names relative to its top, with
// '/' separators, in byte order. Only regular files and folders are
// listed; anything else (links, devices, FIFOs) is a problem naming it.
#pragma once

#include <map>
#include <string>

#include "diff/problem.h"

namespace welpor::diff {

enum class EntryKind { kFile, kFolder };

using FolderListing = std::map<std::string, EntryKind>;

Outcome<FolderListing> listFolder(const std::string& top);

}  // namespace welpor::diff
