// How the fuzz target reports a finding: a message on the standard error the
// process started with (standard error itself is redirected while the tool
// runs), then abort(), so that libFuzzer saves the input as a crash.
#pragma once

#include <string>

namespace welpor::fuzz {

// Remembers the standard error of the process start; call once, early.
void keepReportStream();
// The descriptor keepReportStream saved (2 until it has run).
int reportStream();

// Reports a broken promise, named by a short key, with what the run said,
// and aborts. Only when the key is listed in the environment variable
// WELPOR_FUZZ_KNOWN (keys separated by commas) does it return instead, so
// that a long exploration can go past findings already reported.
void invariantFailed(const std::string& promise, const std::string& what,
                     const std::string& detail = {});
// The harness itself could not do its work (a folder it cannot make, ...).
[[noreturn]] void harnessFailed(const std::string& what);

}  // namespace welpor::fuzz
