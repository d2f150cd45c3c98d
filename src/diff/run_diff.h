// One run of welpor-diff: reads the command line, makes the script (and its
// undo), writes each whole or not at all, and reports problems on `errors`.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "diff/problem.h"

namespace welpor::diff {

// `arguments` without the program name. Usage and version text go to `out`.
ExitStatus runDiff(const std::vector<std::string>& arguments, std::ostream& out,
                   std::ostream& errors);

}  // namespace welpor::diff
