// The macro table as text, for tests that compare it whole.
#pragma once

#include <string>
#include <vector>

#include "macro/macro_table.h"

namespace welpor {

// One "name:line|line" entry per macro, in table order.
inline std::vector<std::string> tableContents(const MacroTable& table) {
  std::vector<std::string> result;
  for (const Macro* macro = table.first.get(); macro != nullptr; macro = macro->next.get()) {
    std::string entry = macro->lines->text + ":";
    for (const TextNode* node = macro->lines->next.get(); node != nullptr; node = node->next.get()) {
      entry += node->text + (node->next ? "|" : "");
    }
    result.push_back(entry);
  }
  return result;
}

}  // namespace welpor
