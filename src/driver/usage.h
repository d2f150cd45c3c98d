// The banner and usage text, and the version line.
#pragma once

namespace welpor {

// Writes the banner and usage text.
void printUsage();

// Writes the name and version.
void printVersion();

}  // namespace welpor
