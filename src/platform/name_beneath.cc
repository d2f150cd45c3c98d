#include "platform/name_beneath.h"

#include <cerrno>

#include "platform/path_parts.h"

namespace welpor {

SysResult<NameBeneath> openNameBeneath(Handle root, const std::string& name) {
  if (name.empty()) return {{}, ENOENT};  // what open says of it
  std::string base = baseOf(name);
  if (base.empty() || base == "." || base == "..") return {{}, EISDIR};
  // "/x" is in "/", which is absolute, and so refused beneath.
  SysResult<Handle> opened = fileSystem().openFolderBeneath(root, folderOf(name));
  if (opened.failed()) return {{}, opened.error};
  return {{opened.value, std::move(base)}, 0};
}

}  // namespace welpor
