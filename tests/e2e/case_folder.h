// Every case of every *.cases file in a folder, in the order of the file names
// and of the cases within each file, each with a unique test name made of the
// file's stem and the case's name. A file that cannot be read, or mistakes
// outside any case, become a case of their own that fails with the errors.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "case_file.h"

namespace welpor::e2e {

std::vector<Case> loadCaseFolder(const std::string& folder);
// Runs of characters other than letters and digits become one '_'; none
// stands at either end.
std::string sanitiseName(std::string_view name);
// Gives each case its test name; a clash becomes an error on the later case.
void assignTestNames(std::vector<Case>& cases);

}  // namespace welpor::e2e
