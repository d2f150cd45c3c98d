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
  std::string diffBinary;  // for cases with `program welpor-diff`
  std::chrono::milliseconds timeout{60000};
};

// Every problem found; none when the case passes.
std::vector<CaseError> runCase(const Case& c, const RunSettings& settings);

}  // namespace welpor::e2e
