#include "patch/execute_command.h"

namespace welpor {

ResultCode executeCommand(PatchJob&, Handle, const char*, bool) { return 0; }

}  // namespace welpor
