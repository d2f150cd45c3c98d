#include "macro/bind_arguments.h"

namespace welpor {

void bindScriptArguments(MacroTable&, const std::vector<std::string>&) {}
void bindDirectiveArguments(MacroTable&, char*) {}

}  // namespace welpor
