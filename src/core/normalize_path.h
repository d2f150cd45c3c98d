// File names from scripts and the command line use the host's separator:
// every '\' becomes '/', so scripts written with DOS paths work here.
#pragma once

#include <string>

namespace welpor {

// Replaces, in place, every '\' by '/'; returns the same name.
std::string& normalizePath(std::string& name);

}  // namespace welpor
