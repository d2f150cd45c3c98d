// The script for two folders: run inside the original folder with "-" as the
// file to patch and an output folder as its argument, it writes every
// changed and every new file of the changed folder under the output folder.
// Changed files get a "|name|%mac1/name" section, new files a "!" section
// that builds them from empty. Files of the original folder alone are named
// in a comment and reported: welpor never deletes a file.
#pragma once

#include <string>
#include <vector>

#include "diff/file_script.h"
#include "diff/line_sink.h"
#include "diff/problem.h"

namespace welpor::diff {

struct FolderScriptResult {
  // Files of the original folder that the changed one lacks.
  std::vector<std::string> onlyInOriginal;
};

// Writes the script turning folder `original` into folder `changed`. A
// problem (an unreadable entry, a name no section line can hold) comes back
// before any line is written.
Outcome<FolderScriptResult> writeFolderScript(LineSink& sink, const std::string& original,
                                              const std::string& changed,
                                              const std::string& scriptName,
                                              const std::string& commandLine, const Tuning& tuning);

}  // namespace welpor::diff
