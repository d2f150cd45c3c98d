#include "script/run_script.h"

namespace welpor {

ResultCode runScript(PatchJob&, Handle, bool) { return 0; }

}  // namespace welpor
