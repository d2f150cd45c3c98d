/*
 * Rewrites path names purely as text, without asking the file system; plainPath splits at '/'
 * alone, so backslashes must be converted first.
 */
#include "core/normalize_path.h"

#include <algorithm>

namespace welpor {

std::string& normalizePath(std::string& name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

std::string plainPath(const std::string& name) {
  std::string plain;
  std::size_t at = 0;
  while (at <= name.size()) {
    std::size_t slash = name.find('/', at);
    if (slash == std::string::npos) slash = name.size();
    std::string part = name.substr(at, slash - at);
    // Keeps the root: "/a" gives "/" first, then "a" without another slash.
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
