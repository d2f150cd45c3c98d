// The name of the scratch copy of a target: one character replaced by '@'.
#pragma once

#include <string>

namespace welpor {

// The character after the last '/' becomes '@'; without a '/', the third
// character when the second is ':', else the first. A character is a UTF-8
// sequence: a lead byte and the continuation bytes after it.
std::string deriveCopyName(const std::string& targetName);

}  // namespace welpor
