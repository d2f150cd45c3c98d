// The scratch folder every fuzz run works in: emptied and laid out afresh
// before each run, and photographed (every entry's kind and bytes) before
// and after it so that the invariants can compare the two.
#pragma once

#include <map>
#include <string>

#include "fuzz_input.h"
#include "support/temp_dir.h"

namespace welpor::fuzz {

struct Entry {
  char kind;  // 'f' regular file, 'd' folder, 'o' anything else
  std::string bytes;
};
using Snapshot = std::map<std::string, Entry>;  // by name relative to the folder

class ScratchFolder {
 public:
  // Makes a fresh folder under $TMPDIR (or /tmp), removed again on destruction.
  ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return folder_.path(); }
  // Empties the folder and lays out the run's folders and files.
  void layOut(const FuzzRun& run) const;
  Snapshot snapshot() const;

 private:
  TempDir folder_;
};

// A line or two naming the first entry that differs, for failure reports.
std::string describeDifference(const Snapshot& before, const Snapshot& after);

}  // namespace welpor::fuzz
