// The record that carries all state of one run, passed by reference to every
// stage. A default-constructed PatchJob is the template every run starts from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "driver/result_code.h"
#include "macro/macro_table.h"
#include "platform/file_system.h"
#include "platform/text_stream.h"

namespace welpor {

// A name that may be absent ("none").
using Name = std::optional<std::string>;

struct PatchJob {
  Handle readHandle = kNoHandle;
  Handle writeHandle = kNoHandle;
  TextStream* scriptStream = nullptr;
  Name copyName;
  std::int32_t originalSize = 0;
  Name targetName;
  std::string scriptName;
  bool verbose = false;
  int insertDeleteMode = 0;  // 0, or 4 (insert) / 8 (delete) / nonzero
  std::int32_t position = 0;
  std::int32_t outputBias = 0;
  int lastModes = 0;
  std::int32_t baseOffset = 0;
  std::int32_t tableBase = 0;
  int unitWidth = 1;
  int iterationCount = 0;
  MacroTable macroTable;
  int passNumber = 0;
  ResultCode result = kSuccess;
  bool sectionOpen = false;
  bool createIfMissing = false;
  Handle savedReadHandle = 0;
  Name savedTargetName;
  bool invertVerify = false;

  // Set by openTarget: the current section's copy name was requested (by
  // "-o" or a section line) rather than derived with '@'.
  bool copyRequested = false;
  // The run is a trial: its second pass writes no file at all.
  bool trial = false;
  // An item of the current section was written below `position` (possible
  // only while the section is patched in place). Reset by openTarget.
  bool editWentBack = false;
  // The included scripts open at the moment, innermost last; the patch
  // script itself is `scriptName`. A copy must not empty any of them.
  std::vector<std::string> openScriptNames;
  // Set by openTarget in the first pass: the section's copy names one of
  // those scripts, so the writing pass must not open it.
  bool copyIsOpenScript = false;

  // Job-wide tables.
  std::int64_t sectionNumber = 0;
  std::vector<bool> insertDeleteSections;  // grows as sections are recorded
};

// True when section `section` inserted or deleted bytes in the first pass.
inline bool sectionInsertsOrDeletes(const PatchJob& job, std::int64_t section) {
  return section >= 0 && static_cast<std::uint64_t>(section) < job.insertDeleteSections.size() &&
         job.insertDeleteSections[static_cast<std::size_t>(section)];
}

inline void recordInsertDeleteSection(PatchJob& job, std::int64_t section) {
  if (section < 0) return;
  std::size_t index = static_cast<std::size_t>(section);
  if (index >= job.insertDeleteSections.size()) job.insertDeleteSections.resize(index + 1);
  job.insertDeleteSections[index] = true;
}

}  // namespace welpor
