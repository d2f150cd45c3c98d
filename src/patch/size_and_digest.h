// The tests of a target's size and of the SHA-256 of its bytes, whole or in
// a range: "?size N", "?sha256 DIGEST" and "?sha256 OFFSET LENGTH DIGEST".
// Each sees the target as every read of the section does (the run's earlier
// writes laid over it), fails as a test does (its else line follows), and
// is never inverted by -a: a size or a digest that differs is no test of
// "any other value".
#pragma once

#include "core/patch_job.h"
#include "patch/command_outcome.h"

namespace welpor {

// True when the command character '?' at `afterCharacter[-1]` is followed by
// a word, as these tests are and no test of bytes is.
bool startsSizeOrDigestTest(const char* afterCharacter);

// Reads and carries out the test written from `afterCharacter` on in `line`.
CommandOutcome executeSizeOrDigestTest(PatchJob& job, const char* line, const char* afterCharacter);

}  // namespace welpor
