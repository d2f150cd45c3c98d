// The banner and usage text.
#pragma once

#include "driver/result_code.h"

namespace welpor {

// Writes the banner and usage text; returns `code` unchanged.
ResultCode printUsage(ResultCode code);

}  // namespace welpor
