// Joins pieces of text by appending them to one string. Scripts are built
// this way rather than with "literal" + temporary, which GCC 12 at -O3 flags
// with a false -Wrestrict warning.
#pragma once

#include <string>
#include <string_view>

namespace welpor::diff {

template <typename... Pieces>
std::string concat(const Pieces&... pieces) {
  std::string text;
  (text.append(std::string_view(pieces)), ...);
  return text;
}

}  // namespace welpor::diff
