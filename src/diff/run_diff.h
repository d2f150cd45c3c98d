// One run of welpor-diff: reads the command line, makes the script (and its
// undo), writes each whole or not at all, and reports problems on `errors`.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "diff/index_ceiling.h"
#include "diff/problem.h"

namespace welpor::diff {

// `arguments` without the program name. Usage and version text go to `out`.
// `indexCeiling` bounds each index of an original (index_ceiling.h).
ExitStatus runDiff(const std::vector<std::string>& arguments, std::ostream& out,
                   std::ostream& errors, std::size_t indexCeiling = kIndexCeiling);

}  // namespace welpor::diff
