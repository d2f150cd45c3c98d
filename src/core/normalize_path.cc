#include "core/normalize_path.h"

#include <algorithm>

namespace welpor {

std::string& normalizePath(std::string& name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

}  // namespace welpor
