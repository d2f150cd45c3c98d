// The slice forms of a data item, the data of a write, an insert or a test:
// "slice OFFSET LENGTH NAME", LENGTH bytes of the file NAME from OFFSET on;
// and "delta FROM OFFSET LENGTH NAME", the LENGTH bytes of the target at FROM
// (as the section reads it before the command), each plus the byte of the
// slice at its place, modulo 256: the original's bytes with small changes,
// as code whose addresses shifted has them. NAME is the rest of the line;
// "beside NAME" names a file in the patch script's own folder. Slices move
// in large blocks, never unit by unit.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/patch_job.h"
#include "core/result_code.h"
#include "patch/patch_command.h"

namespace welpor {

struct Slice {
  // A delta's offset in the target, whose bytes the slice's are added to.
  std::optional<std::int64_t> addedTo;
  const char* addedToAt = nullptr;  // its caret
  std::int64_t from = 0;
  std::int64_t length = 0;
  std::string_view name;  // as written, without "beside "
  bool beside = false;    // in the patch script's folder
  const char* wordAt = nullptr;    // the caret of reports about its units
  const char* lengthAt = nullptr;  // the caret of a slice past the file's end
  const char* nameAt = nullptr;    // the caret of a name the run refuses
};

// True when a slice or a delta begins at `at` (blanks may come first).
bool startsSlice(const char* at);

// Reads the slice that begins at `at` in `line`. Returns 0, or the code of
// the failure it reported.
ResultCode readSlice(const char* line, const char* at, Slice& slice);

// Opens the slice's file as included bytes (see included_bytes.h), its
// `start` and `size` the slice's; reports a slice that reaches past the
// file's end.
ResultCode openSlice(PatchJob& job, const char* line, const Slice& slice, IncludedBytes& included);

}  // namespace welpor
