// Runs every case of the case folder as a test of its own against the real
// binary. Options of its own, besides those of gtest:
//   --welpor=PATH    the binary to run (default: the one this build made)
//   --welpor-diff=PATH  the binary of `program welpor-diff` cases (the same)
//   --welpor-faulted=PATH  the binary of `program welpor-faulted` cases (the same)
//   --cases=FOLDER   the folder of *.cases files (default: tests/e2e/cases)
//   --timeout=SECS   how long a run may take before it is killed (default 60)
//   --list-cases     print the full test name of every case, one a line
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "case_folder.h"
#include "case_runner.h"

namespace welpor::e2e {

// Keeps gtest from printing a whole case as bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.path << ":" << c.line; }

}  // namespace welpor::e2e

namespace {

struct RunnerOptions {
  welpor::e2e::RunSettings run{WELPOR_BINARY, WELPOR_DIFF_BINARY, WELPOR_FAULTED_BINARY,
                               std::chrono::seconds(60), WELPOR_E2E_SANITIZED != 0};
  std::string casesFolder = WELPOR_E2E_CASES_DIR;
  bool listCases = false;
};

RunnerOptions& options() {
  static RunnerOptions instance;
  return instance;
}

bool takeOption(std::string_view argument, std::string_view name, std::string& value) {
  if (argument.substr(0, name.size()) != name) return false;
  value = std::string(argument.substr(name.size()));
  return true;
}

// Takes this runner's own options out of the command line; false on a bad one.
bool readOwnOptions(int& argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    std::string value;
    std::string_view argument = argv[i];
    if (takeOption(argument, "--welpor-diff=", value)) {
      options().run.diffBinary = value;
    } else if (takeOption(argument, "--welpor-faulted=", value)) {
      options().run.faultedBinary = value;
    } else if (takeOption(argument, "--welpor=", value)) {
      options().run.binary = value;
    } else if (takeOption(argument, "--cases=", value)) {
      options().casesFolder = value;
    } else if (takeOption(argument, "--timeout=", value)) {
      int seconds = std::atoi(value.c_str());
      if (seconds <= 0) return false;
      options().run.timeout = std::chrono::seconds(seconds);
    } else if (argument == "--list-cases") {
      options().listCases = true;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  argv[argc] = nullptr;
  return true;
}

class Case : public testing::TestWithParam<welpor::e2e::Case> {};

TEST_P(Case, Run) {
  const welpor::e2e::Case& c = GetParam();
  for (const welpor::e2e::CaseError& error : c.errors) {
    ADD_FAILURE_AT(c.path.c_str(), error.line) << "case file: " << error.message;
  }
  if (!c.errors.empty()) return;
  welpor::e2e::CaseResult result = welpor::e2e::runCase(c, options().run);
  for (const welpor::e2e::CaseError& problem : result.problems) {
    ADD_FAILURE_AT(c.path.c_str(), problem.line) << "case '" << c.name << "': " << problem.message;
  }
  if (!result.skipped.empty()) GTEST_SKIP() << c.path << ":" << c.line << ": " << result.skipped;
}

std::string testNameOf(const testing::TestParamInfo<welpor::e2e::Case>& test) {
  return test.param.testName;
}

INSTANTIATE_TEST_SUITE_P(E2e, Case,
                         testing::ValuesIn(welpor::e2e::loadCaseFolder(options().casesFolder)),
                         testNameOf);

void listCases() {
  const testing::UnitTest& tests = *testing::UnitTest::GetInstance();
  for (int i = 0; i < tests.total_test_suite_count(); ++i) {
    const testing::TestSuite& suite = *tests.GetTestSuite(i);
    for (int j = 0; j < suite.total_test_count(); ++j) {
      std::cout << suite.name() << "." << suite.GetTestInfo(j)->name() << "\n";
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!readOwnOptions(argc, argv)) {
    std::cerr << "--timeout= needs a positive number of seconds\n";
    return 2;
  }
  testing::InitGoogleTest(&argc, argv);
  if (options().listCases) {
    listCases();
    return 0;
  }
  int status = RUN_ALL_TESTS();
  // A filter left behind by a renamed case must not pass as a success.
  if (status == 0 && !GTEST_FLAG_GET(list_tests) &&
      testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
    std::cerr << "No case matches the filter.\n";
    return 1;
  }
  return status;
}
