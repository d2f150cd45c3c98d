// One difference between an original and a changed byte string: the original
// bytes [originalStart, originalEnd) become the changed bytes
// [changedStart, changedEnd). Lists of edits are sorted and never overlap.
#pragma once

#include <cstddef>
#include <vector>

namespace welpor::diff {

struct Edit {
  std::size_t originalStart = 0;
  std::size_t originalEnd = 0;
  std::size_t changedStart = 0;
  std::size_t changedEnd = 0;

  std::size_t originalLength() const { return originalEnd - originalStart; }
  std::size_t changedLength() const { return changedEnd - changedStart; }
  bool keepsSize() const { return originalLength() == changedLength(); }
  friend bool operator==(const Edit&, const Edit&) = default;
};

using EditList = std::vector<Edit>;

}  // namespace welpor::diff
