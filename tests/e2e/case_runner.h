// Runs one case: lays out its files in a fresh folder, runs its binary there,
// and checks the exit status, both outputs and every entry of the folder.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "case_file.h"

namespace welpor::e2e {

struct RunSettings {
  std::string binary;
  std::string diffBinary;     // for cases with `program welpor-diff`
  std::string faultedBinary;  // for cases with `program welpor-faulted`
  std::chrono::milliseconds timeout{60000};
  // The binaries run under the sanitizers, which reserve far more address
  // space than a case's `limit-address-space` allows: such cases are skipped.
  bool sanitized = false;
};

struct CaseResult {
  std::vector<CaseError> problems;  // none when the case passes
  std::string skipped;              // why the case could not run as it asks, if it could not
};

CaseResult runCase(const Case& c, const RunSettings& settings);

}  // namespace welpor::e2e
