// The manifest a successful trial ends with: every file the run would read,
// patch in place, create or replace, once each, in the order the run met them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/patch_job.h"
#include "rehearsal/pass_record.h"

namespace welpor {

// The run meets the file of `keys` (as fileKeys gives them) under `name`, for
// `use`, at `order`. A file met before, under any of its keys, stays one
// entry: it takes the stronger use, and the name and order of its earliest
// meeting.
void meetFile(FilesMet& met, const std::string& name, const std::vector<std::string>& keys,
              FileUse use, bool existed, std::uint64_t order);

// One line of the manifest: what the run does to the file, and its name.
struct ManifestLine {
  std::string_view role;  // "read", "patch in place", "create" or "replace"
  std::string name;
};

// The files met, in the order met, each with its role: a file patched in
// place that is missing now is created in place, and a copy is created where
// no file has its name now, else it replaces that file.
std::vector<ManifestLine> manifestLines(const FilesMet& met);

// Prints the manifest of the run the first pass recorded; a patch script
// read from standard input, which the record does not keep, comes first as
// '-'.
void printTrialManifest(const RunState& run);

}  // namespace welpor
