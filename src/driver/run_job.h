// The run: the command line, the two passes over the script, the reply line.
#pragma once

#include <string>
#include <vector>

#include "core/result_code.h"

namespace welpor {

// Takes the command-line arguments without the program name; returns the
// run's result, whose exit status is the tool's. Leaves no state behind:
// every call is a fresh run. When `secondPassStarted` is given, it tells
// whether the second pass began, the only pass that may change a file.
ResultCode runJob(const std::vector<std::string>& arguments, bool* secondPassStarted = nullptr);

}  // namespace welpor
