// Result codes: 0 for success, 1 to 25 for failures (the exit status), and
// the two values a test command hands to the interpreter and no further.
#pragma once

namespace welpor {

using ResultCode = int;

constexpr ResultCode kSuccess = 0;
constexpr ResultCode kTestPassed = -1;  // only from executeCommand to runScript
constexpr ResultCode kTestFailed = -2;  // only from executeCommand to runScript

}  // namespace welpor
