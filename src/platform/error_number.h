// The host's error numbers as the platform layer hands them on: every call
// that can fail gives one back, 0 when it did not fail.
#pragma once

namespace welpor {

// A host error number (an errno value); 0 means none.
using ErrorNumber = int;

}  // namespace welpor
