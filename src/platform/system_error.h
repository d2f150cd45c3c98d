// The system error number: the host's error number of the most recent failed
// operating-system call made through this layer, and its translation into the
// numbering and texts the tool prints. 0 means no error.
#pragma once

#include <string>

namespace welpor {

// The host error number (errno value) last recorded by this layer.
int systemError();
void setSystemError(int hostError);
inline void clearSystemError() { setSystemError(0); }

struct TranslatedError {
  int number;        // the number printed in messages
  std::string text;  // the text printed after it
};

// Translates a host error number. Numbers with a counterpart in the tool's
// table get that number and text; others get a number the table does not
// list (100 + the host number) and the host's own text. Precondition: > 0.
TranslatedError translateSystemError(int hostError);

}  // namespace welpor
