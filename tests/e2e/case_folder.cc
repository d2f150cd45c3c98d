/*
 * Parses the *.cases files of a folder into one list of cases and names them. Paths are sorted
 * first, each file then appends its cases, and naming comes last because a name must be unique
 * across all files. Failures on the way are appended as cases too, so they appear as failing tests
 * instead of being lost.
 */
#include "case_folder.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "folder_snapshot.h"

namespace welpor::e2e {
namespace {

namespace fs = std::filesystem;

// ASCII ranges are spelled out so that the locale has no say; bytes of multi-byte characters count
// as separators.
bool isAlphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A case that only carries errors found outside the cases proper.
Case errorCase(const std::string& path, const std::string& stem, std::vector<CaseError> errors) {
  Case c;
  c.path = path;
  c.stem = stem;
  c.name = "case file";
  // Read before the errors are moved away on the next statement.
  c.line = errors.empty() ? 0 : errors.front().line;
  c.errors = std::move(errors);
  return c;
}

std::vector<std::string> caseFilesIn(const std::string& folder, std::string& error) {
  std::vector<std::string> paths;
  std::error_code status;
  // The error_code forms do not throw. A failed step sets `status` and ends the loop, which is how
  // it differs from a normal end below.
  for (fs::directory_iterator item(folder, status), end; !status && item != end;
       item.increment(status)) {
    if (item->path().extension() == ".cases") paths.push_back(item->path().string());
  }
  if (status) error = "cannot list the case folder " + folder + ": " + status.message();
  // Directory order is unspecified; sorting keeps the order of tests and their clash suffixes the
  // same between runs.
  std::sort(paths.begin(), paths.end());
  return paths;
}

void loadCaseFile(const std::string& path, std::vector<Case>& cases) {
  std::string stem = fs::path(path).stem().string();
  auto text = readWholeFile(path);
  if (!text.ok()) {
    cases.push_back(errorCase(path, stem, {CaseError{0, text.error}}));
    return;
  }
  CaseFile file = parseCaseFile(path, text.value);
  for (Case& c : file.cases) {
    c.stem = stem;
    cases.push_back(std::move(c));
  }
  if (!file.errors.empty()) cases.push_back(errorCase(path, stem, std::move(file.errors)));
}

}  // namespace

std::string sanitiseName(std::string_view name) {
  std::string sane;
  for (char c : name) {
    if (isAlphanumeric(c)) {
      sane += c;
    } else if (!sane.empty() && sane.back() != '_') {
      // A separator is added only after a letter or digit, so leading runs vanish and inner runs
      // collapse; at most one underscore is left to trim at the end.
      sane += '_';
    }
  }
  if (!sane.empty() && sane.back() == '_') sane.pop_back();
  return sane;
}

void assignTestNames(std::vector<Case>& cases) {
  // Holds pointers into `cases`, so the vector must not grow or be reordered during the loop.
  std::map<std::string, const Case*> taken;
  for (Case& c : cases) {
    std::string stem = sanitiseName(c.stem), name = sanitiseName(c.name);
    std::string base = (stem.empty() ? "file" : stem) + "__" + (name.empty() ? "case" : name);
    c.testName = base;
    for (int suffix = 2; taken.count(c.testName) != 0; ++suffix) {
      c.testName = base + "_" + std::to_string(suffix);
    }
    if (c.testName != base) {
      // The name differs from `base` only when `base` was taken, so the lookup finds an entry.
      const Case& first = *taken[base];
      c.errors.push_back({c.line, "the test name " + base + " is taken by the case '" + first.name +
                                      "' (" + first.path + ":" + std::to_string(first.line) +
                                      "); rename one of them"});
    }
    taken[c.testName] = &c;
  }
}

std::vector<Case> loadCaseFolder(const std::string& folder) {
  std::vector<Case> cases;
  std::string error;
  std::vector<std::string> paths = caseFilesIn(folder, error);
  // An empty folder must fail: without this case there would be no test to show it.
  if (error.empty() && paths.empty()) error = "no *.cases file in the case folder " + folder;
  if (!error.empty()) cases.push_back(errorCase(folder, "cases", {CaseError{0, error}}));
  for (const std::string& path : paths) loadCaseFile(path, cases);
  assignTestNames(cases);
  return cases;
}

}  // namespace welpor::e2e
