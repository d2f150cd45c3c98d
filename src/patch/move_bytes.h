// The writing of a block copy's bytes once its units have been read and
// recited: the run moved in blocks, from the end backwards where it would
// otherwise overwrite its own source, so that the bytes land as they stood
// before the command.
#pragma once

#include <cstdint>

#include "core/result_code.h"
#include "patch/field_run.h"

namespace welpor {

// Writes the `count` bytes at `from` in the target to `to` in the output.
// `width` is the unit width, for the failure messages. Returns 0, or the
// code of the failure it reported (3, 4, 23, 25).
ResultCode moveBytes(FieldRun& run, std::int64_t from, std::int64_t to, std::int64_t count,
                     int width);

}  // namespace welpor
