// `welpor --recover FILE`: finishes a run that was killed or could not undo
// itself, found by the journal it left for FILE. Before the run's commit
// mark, every file of the run is put back as it was; after it, the run's
// copies are put in place. Either way the journals and the mark are then
// removed. A journal is trusted only when it is a regular file (not a link)
// owned by the user or by the file's owner, no running run holds its lock,
// its checksum holds, and it names the file that is there now.
#pragma once

#include <string>

#include "core/result_code.h"

namespace welpor {

ResultCode recoverRun(const std::string& name);

}  // namespace welpor
