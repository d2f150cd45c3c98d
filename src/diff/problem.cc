/*
 * Gives a Problem its two outward forms, the exit status and the message line, each through a
 * switch over its kind. A new kind needs a case in both. Several kinds share one status, so the
 * message tells more than the status does.
 */
#include "diff/problem.h"

#include <cerrno>
#include <cstring>

namespace welpor::diff {

ExitStatus exitStatusOf(ProblemKind kind) {
  switch (kind) {
    case ProblemKind::kUsage:
      return ExitStatus::kUsage;
    case ProblemKind::kCannotOpen:
    case ProblemKind::kCannotRead:
    case ProblemKind::kFolderGiven:
    case ProblemKind::kNotAFolder:
    case ProblemKind::kNotARegularFile:
    case ProblemKind::kKindsDiffer:
      return ExitStatus::kUnreadableInput;
    case ProblemKind::kCannotWrite:
      return ExitStatus::kUnwritableOutput;
    case ProblemKind::kUnfitName:
      return ExitStatus::kUnfitName;
    case ProblemKind::kOnlyInOriginal:
      return ExitStatus::kOnlyInOriginal;
  }
  // Reached only by a value that is none of the enumerators; with no default case, a compiler can
  // warn of a kind left out above.
  return ExitStatus::kUsage;
}

std::string messageOf(const Problem& problem) {
  const std::string& name = problem.subject;
  // With a reason, a message ends like "cannot open 'a.bin': No such file or directory"; without
  // one, it ends after the name.
  std::string because = problem.reason.empty() ? "" : ": " + problem.reason;
  switch (problem.kind) {
    case ProblemKind::kUsage:
      return "welpor-diff: " + name + " (try welpor-diff --help)";
    case ProblemKind::kCannotOpen:
      return "welpor-diff: cannot open '" + name + "'" + because;
    case ProblemKind::kCannotRead:
      return "welpor-diff: cannot read '" + name + "'" + because;
    case ProblemKind::kFolderGiven:
      return "welpor-diff: '" + name + "' is a folder; give a file, or -r for two folders";
    case ProblemKind::kNotAFolder:
      return "welpor-diff: '" + name + "' is not a folder, and -r compares two folders";
    case ProblemKind::kNotARegularFile:
      return "welpor-diff: '" + name + "' is not a regular file";
    case ProblemKind::kCannotWrite:
      return "welpor-diff: cannot write '" + name + "'" + because;
    case ProblemKind::kUnfitName:
      // The reason continues the sentence after "it", so it must start with a verb and not be
      // empty.
      return "welpor-diff: the name '" + name + "' cannot stand in a script: it " + problem.reason;
    case ProblemKind::kKindsDiffer:
      return "welpor-diff: '" + name + "' is a folder on one side and a file on the other";
    case ProblemKind::kOnlyInOriginal:
      return "welpor-diff: '" + name +
             "' is only in the original folder; welpor never deletes a file, delete it yourself";
  }
  return "welpor-diff: " + name;
}

// Call this right after the failed call, before another one can change errno.
Problem systemProblem(ProblemKind kind, const std::string& subject) {
  return {kind, subject, std::strerror(errno)};
}

}  // namespace welpor::diff
