// Binding of arguments as macros: the script arguments of the command line
// ("cli", cli<n>, mac<n>) and the words of a '%' or '^' line (mac<n>).
#pragma once

#include <string>
#include <vector>

#include "macro/macro_table.h"

namespace welpor {

// Makes "cli" (every argument as a body line), then cli<n> and mac<n> for
// each argument n. Precondition: the table is empty.
void bindScriptArguments(MacroTable& table, const std::vector<std::string>& arguments);

// Terminates `line` right after its first word and binds each further word
// (runs of non-white-space) as mac<n>, replacing what mac<n> finds.
void bindDirectiveArguments(MacroTable& table, char* line);

}  // namespace welpor
