// The promises every run must keep, checked after each fuzz run:
// 1. when the second pass did not start, every file is byte-identical and
//    none was created, emptied or removed;
// 2. a section rebuilt through a copy never changes its target (watched
//    call by call by the RecordingFileSystem);
// 3. a trial run leaves every file byte-identical and creates none;
// 4. the run ends with a code of the documented table, says why on its own
//    output, writes nothing to standard output or standard error directly,
//    and leaves no descriptor open; and a run in which a call failed (an
//    injected fault) does not report success (unless the fault only kept a
//    journal from being written, which the run then says), and a
//    successful run with "-o" leaves its copy behind;
// 5. a run whose first pass passed fails in its writing pass only where a
//    call failed: the first pass rehearsed everything else;
// 6. a run leaves no temporary file or journal behind, unless it ends with
//    28, keeping an unfinished run for a recovery.
// A broken promise aborts with a report (see fuzz_report.h).
#pragma once

#include "captured_run.h"
#include "fuzz_input.h"
#include "scratch_folder.h"

namespace welpor::fuzz {

void checkInvariants(const FuzzRun& run, const Snapshot& before, const Snapshot& after,
                     const RunOutcome& outcome);

// A repeated run must come out exactly as the first: nothing of one run
// may leak into the next.
void checkSameOutcome(const RunOutcome& first, const Snapshot& firstAfter, const RunOutcome& second,
                      const Snapshot& secondAfter);

}  // namespace welpor::fuzz
