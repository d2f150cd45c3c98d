// The tests of a target's size and of the SHA-256 of its bytes, whole or in
// a range: "?size N", "?sha256 DIGEST" and "?sha256 OFFSET LENGTH DIGEST";
// and the test of a section's result, "?result N [DIGEST]".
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
// "?result N [DIGEST]" only notes the section's result test, which passes
// for now (its else line is taken), and is checked at the section's end.
CommandOutcome executeSizeOrDigestTest(PatchJob& job, const char* line, const char* afterCharacter);

// At the section's end, once its output is whole: reports (9) an output
// whose size or digest is not the result test's, with the test's else
// line and where it was written. The first pass and a trial read the
// image of the output; the writing pass reads the file written, before the
// run commits.
ResultCode checkResultTest(PatchJob& job);

// A test of the section failed and the target, as the section reads it,
// already has the result test's size and digest: it is patched already.
bool patchedAlready(const PatchJob& job);

}  // namespace welpor
