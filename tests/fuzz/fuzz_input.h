// Turns one fuzz input into one run of the tool: its command line, the files
// and folders of the scratch folder, and the fault to inject. Every input
// decodes to some run; the layout is described in tests/fuzz/README.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace welpor::fuzz {

struct FuzzFile {
  std::string name;  // relative to the scratch folder; its folders exist
  std::string bytes;
  // A sparse file: its bytes stand again at this offset, with a hole before
  // them, and the file ends after them; 0 for a plain file.
  std::uint64_t againAt = 0;

  std::uint64_t size() const { return againAt == 0 ? bytes.size() : againAt + bytes.size(); }
};

// Where a sparse file's bytes stand again: past 4 GiB, and off every block
// boundary, where no 32-bit offset reaches.
constexpr std::uint64_t kSparseAgainAt = (std::uint64_t{1} << 32) + 0x801;

enum class FaultKind {
  kNone,
  kWriteBudget,      // writes fail (ENOSPC) once `faultBudget` bytes are written
  kOperationBudget,  // every call fails (EIO) after `faultBudget` calls
  kOneCall,          // only call number `faultBudget` + 1 fails (EIO)
  // t.bin may only be read: an open of it for writing fails (EACCES), as one
  // of a file of mode 0444 does for a user other than root. This is no fault
  // of the run but the files it is given, which the first pass must foresee.
  kReadOnlyTarget,
  // The folder d may only be read: a name in it cannot be made, removed or
  // renamed (EACCES), as in a folder of mode 0555; its files may still be
  // written. Like kReadOnlyTarget, a condition the first pass must foresee.
  kReadOnlyFolder,
};

struct FuzzRun {
  std::vector<std::string> arguments;  // without the program name
  std::vector<std::string> folders;    // made first, in order
  std::vector<FuzzFile> files;         // laid out after them, in order
  bool trial = false;                  // "-t" or "-ta"
  bool copyRequested = false;          // "-o" given
  std::string copyName;                // the "-o" name
  bool commandLineTarget = true;       // "t.bin" rather than "-"
  FaultKind fault = FaultKind::kNone;
  std::int64_t faultBudget = 0;
  bool repeat = false;  // run twice, expect the same outcome
};

constexpr const char kScriptName[] = "s.pat";
constexpr const char kTargetName[] = "t.bin";
// Separates the parts of an input: script, script arguments, named files.
constexpr const char kPartSeparator[] = "\n~~\n";

FuzzRun decodeFuzzInput(const std::uint8_t* data, std::size_t size);

// The run in the words of an end-to-end case (args, env-free layout, faults).
std::string describeRun(const FuzzRun& run);

}  // namespace welpor::fuzz
