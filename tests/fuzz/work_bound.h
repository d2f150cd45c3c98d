// Keeps out inputs that ask for more work than a fuzz run can afford: a
// script may legitimately run a macro 32767 times, or nest macros that each
// run the next one twice, and such runs take minutes while saying nothing
// new. The bound is a rough count of the lines a run could interpret; file
// work is bounded separately, by RecordingFileSystem::kOperationLimit. A
// sparse file of gigabytes is kept from being taken as data.
#pragma once

#include "fuzz_input.h"

namespace welpor::fuzz {

bool withinWorkBound(const FuzzRun& run);

}  // namespace welpor::fuzz
