#include "macro/expand_line.h"

#include <cstring>

namespace welpor {

Expansion expandLine(const char* source, char* destination, std::size_t capacity, int,
                     MacroTable&) {
  std::strncpy(destination, source, capacity - 1);
  destination[capacity - 1] = '\0';
  return Expansion::kUnchanged;
}

}  // namespace welpor
