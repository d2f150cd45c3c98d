// The banner and usage text.
#pragma once

namespace welpor {

// Writes the banner and usage text.
void printUsage();

}  // namespace welpor
