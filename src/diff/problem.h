// What can stop welpor-diff, each kind with its exit status and the exact
// text of its message. Problems are returned as values, never thrown.
#pragma once

#include <optional>
#include <string>

namespace welpor::diff {

enum class ExitStatus : int {
  kSuccess = 0,
  kUsage = 1,             // the command line is wrong
  kUnreadableInput = 2,   // an input is missing, unreadable or of the wrong kind
  kUnwritableOutput = 3,  // a script cannot be written
  kUnfitName = 4,         // a folder holds a name that no section line can hold
  kOnlyInOriginal = 5,    // the script is written, but files of DIR1 are missing in DIR2
};

enum class ProblemKind {
  kUsage,
  kCannotOpen,
  kCannotRead,
  kFolderGiven,      // a folder where a file is expected
  kNotAFolder,       // a file where a folder is expected (-r)
  kNotARegularFile,  // a device, a FIFO, a link in a folder
  kCannotWrite,
  kUnfitName,
  kKindsDiffer,  // a file in one folder, a folder in the other
  kOnlyInOriginal,
};

struct Problem {
  ProblemKind kind = ProblemKind::kUsage;
  std::string subject;  // the file the problem is about, or the usage detail
  std::string reason;   // a system error text or a further detail; may be empty
};

ExitStatus exitStatusOf(ProblemKind kind);
// The message printed on standard error, without its line feed.
std::string messageOf(const Problem& problem);

// A problem from the current errno about `subject`.
Problem systemProblem(ProblemKind kind, const std::string& subject);

template <typename T>
struct Outcome {
  std::optional<T> value;
  Problem problem;
  bool ok() const { return value.has_value(); }
};

}  // namespace welpor::diff
