// One pass over the patch script: reads lines from the source stack,
// recites and expands them, and dispatches them by their first character.
#pragma once

#include "core/patch_job.h"
#include "core/result_code.h"
#include "macro/macro_table.h"
#include "script/script_texts.h"

namespace welpor {

// Runs the pass the job's pass state names, with the run's macro table, on
// the patch script's stream. Included scripts come from `texts`, which keeps
// each one the first pass reads for the writing pass. Returns the first
// failure's code (already reported), or success; a test still pending at
// the end of the script is settled here.
ResultCode runScript(PatchJob& job, MacroTable& macros, ScriptTexts& texts);

}  // namespace welpor
