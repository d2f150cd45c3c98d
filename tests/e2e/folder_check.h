// Checks a case's folder after the run against its `after` lines and, for
// every entry no `after` line names, against the folder before the run.
#pragma once

#include <vector>

#include "case_file.h"
#include "folder_snapshot.h"

namespace welpor::e2e {

std::vector<CaseError> checkFolder(const Case& c, const FolderSnapshot& before,
                                   const FolderSnapshot& after);

}  // namespace welpor::e2e
