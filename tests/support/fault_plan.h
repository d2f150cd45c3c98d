// Which faults welpor-faulted injects, read from the text of WELPOR_FAULTS:
// a comma-separated list of `close=ERRNAME`, `sync=ERRNAME`,
// `sync-folder=ERRNAME`, `rename=ERRNAME`, `lock=ERRNAME`,
// `make-folder=ERRNAME`, `stop-after=N` and `pause-at=N`.
#pragma once

#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace welpor {

struct FaultPlan {
  ErrorNumber close = 0;       // of every handle opened for writing, after really closing it
  ErrorNumber sync = 0;        // of every written file
  ErrorNumber syncFolder = 0;  // of every folder whose names are made durable
  ErrorNumber rename = 0;
  ErrorNumber lock = 0;
  ErrorNumber makeFolder = 0;  // of every folder a run makes for its files
  long stopAfter = 0;  // SIGKILL just before this file-system call, counted from 1; 0: never
  // SIGSTOP on itself just before this call, counted as stopAfter is; 0: never.
  // Whoever waits for the stop can act on the files, then let it go on.
  long pauseAt = 0;
};

struct FaultPlanReading {
  FaultPlan plan;
  std::string error;  // empty when the text was understood
};

// An empty text asks for no fault.
FaultPlanReading readFaultPlan(std::string_view text);

// The error number of a name such as "EIO", or 0 for a name not in the table.
ErrorNumber errorNumberNamed(std::string_view name);

}  // namespace welpor
