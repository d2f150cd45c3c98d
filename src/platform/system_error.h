// The translation of host error numbers into the numbering and texts the
// tool prints.
#pragma once

#include <string>

namespace welpor {

struct TranslatedError {
  int number;        // the number printed in messages
  std::string text;  // the text printed after it
};

// Translates a host error number. Numbers with a counterpart in the tool's
// table get that number and text; others get a number the table does not
// list (100 + the host number) and the host's own text. Precondition: > 0.
TranslatedError translateSystemError(int hostError);

}  // namespace welpor
