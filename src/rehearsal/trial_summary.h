// The summary a trial with --summary ends with, after its manifest: how many
// bytes the run's units test, write, insert, delete and copy, and how many
// it takes from each file, as the first pass counted them.
#pragma once

#include <cstdint>
#include <string>

#include "core/command_kind.h"
#include "core/patch_job.h"

namespace welpor {

// In the first pass: `bytes` of units of `kind` were carried out.
void tallyUnits(PatchJob& job, CommandKind kind, std::int64_t bytes);

// In the first pass: a command took `bytes` bytes of the file `name` as data.
void tallyBytesFrom(PatchJob& job, const std::string& name, std::int64_t bytes);

// Prints the summary of the run the first pass counted.
void printTrialSummary(const RunState& run);

}  // namespace welpor
