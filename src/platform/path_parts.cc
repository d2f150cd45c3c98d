/*
 * Splits a name at its last slash, as text alone, without asking the file system.
 */
#include "platform/path_parts.h"

namespace welpor {

std::string folderOf(const std::string& name) {
  std::string::size_type slash = name.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // The cut below would give "/a" an empty folder.
  if (slash == 0) return "/";
  return name.substr(0, slash);
}

std::string baseOf(const std::string& name) {
  std::string::size_type slash = name.find_last_of('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace welpor
