// The slice form of a data item, "slice OFFSET LENGTH NAME": LENGTH bytes of
// the file NAME from OFFSET on, as the data of a write, an insert or a test.
// NAME is the rest of the line; "beside NAME" names a file in the patch
// script's own folder. A slice is moved in large blocks, never unit by unit.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/patch_job.h"
#include "core/result_code.h"
#include "patch/patch_command.h"

namespace welpor {

struct Slice {
  std::int64_t from = 0;
  std::int64_t length = 0;
  std::string_view name;  // as written, without "beside "
  bool beside = false;    // in the patch script's folder
  const char* wordAt = nullptr;    // the caret of reports about its units
  const char* lengthAt = nullptr;  // the caret of a slice past the file's end
  const char* nameAt = nullptr;    // the caret of a name the run refuses
};

// True when a slice begins at `at` (blanks may come first).
bool startsSlice(const char* at);

// Reads the slice that begins at `at` in `line`. Returns 0, or the code of
// the failure it reported.
ResultCode readSlice(const char* line, const char* at, Slice& slice);

// Opens the slice's file as included bytes (see included_bytes.h), its
// `start` and `size` the slice's; reports a slice that reaches past the
// file's end.
ResultCode openSlice(PatchJob& job, const char* line, const Slice& slice, IncludedBytes& included);

}  // namespace welpor
