/*
 * Splits and tidies names purely as text, without asking the file system, so ".." parts and links
 * are left as they stand.
 */
#include "platform/path_parts.h"

namespace welpor {

std::string folderOf(const std::string& name) {
  std::string::size_type slash = name.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return name.substr(0, slash);
}

std::string baseOf(const std::string& name) {
  std::string::size_type slash = name.find_last_of('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string plainPath(const std::string& name) {
  std::string plain;
  std::size_t at = 0;
  while (at <= name.size()) {
    std::size_t slash = name.find('/', at);
    if (slash == std::string::npos) slash = name.size();
    std::string part = name.substr(at, slash - at);
    // Only a slash at position 0 is kept as a part: "/a//b" gives "/", then "/a", skips the empty
    // part, and ends as "/a/b".
    bool leading = at == 0 && slash == 0;
    if (leading || (!part.empty() && part != ".")) {
      if (!plain.empty() && plain.back() != '/') plain += '/';
      plain += leading ? "/" : part;
    }
    at = slash + 1;
  }
  return plain;
}

}  // namespace welpor
