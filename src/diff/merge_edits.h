// Collects edits in order and joins those separated by a few equal bytes:
// repeating a short equal gap in one command costs less than a further test
// line, else line and command. Joining as they come keeps the list short.
#pragma once

#include <cstddef>

#include "diff/edit.h"

namespace welpor::diff {

class EditCollector {
 public:
  // Edits whose original bytes are at most `gap` bytes apart are joined.
  explicit EditCollector(std::size_t gap) : gap_(gap) {}

  // `edit` must start at or after the end of the previous one.
  void add(const Edit& edit);
  EditList take() { return std::move(edits_); }

 private:
  std::size_t gap_;
  EditList edits_;
};

}  // namespace welpor::diff
