// How long a run waits for another run to let go of a file, or of a journal
// that run holds, before it says the file is in use.
#pragma once

namespace welpor {

constexpr int kLockWaitMilliseconds = 2000;

}  // namespace welpor
