#include "patch/number.h"

namespace welpor {

NumberReading readNumber(const char* text) { return {0, text, false}; }

}  // namespace welpor
