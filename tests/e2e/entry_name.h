// The name of an entry of a case's folder, relative to the folder: '/' between
// its parts, no empty, "." or ".." part, never absolute, never empty. Two
// spellings of one entry ("sub//x", "./sub/x") come out as the same name.
#pragma once

#include <string>

#include "error_or.h"

namespace welpor::e2e {

ErrorOr<std::string> normaliseEntryName(const std::string& raw);

}  // namespace welpor::e2e
