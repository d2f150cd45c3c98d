// The signals that stop a run and that a stopped run must clean up after,
// as a parameter for the tests of the real binaries, with readable names.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

namespace welpor {

inline const auto kStoppingSignals = testing::Values(SIGINT, SIGTERM, SIGHUP);

inline std::string stoppingSignalName(const testing::TestParamInfo<int>& param) {
  return param.param == SIGINT ? "SIGINT" : param.param == SIGTERM ? "SIGTERM" : "SIGHUP";
}

}  // namespace welpor
