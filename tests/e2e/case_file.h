// One case file (*.cases) read into its cases. Every mistake in the file is
// kept as an error with its line number, on the case it belongs to or on the
// file, so that a faulty case fails loudly instead of being skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "byte_expression.h"

namespace welpor::e2e {

// A problem with a case, at a line of its case file: a mistake in the file,
// or a check of its run that failed.
struct CaseError {
  int line = 0;
  std::string message;
};

enum class EntryKind { directory, fifo, file, symlink, hardlink };

// A `dir`, `fifo`, `file`, `symlink` or `hardlink` line: laid out before the
// run, in line order.
struct LayoutLine {
  int line = 0;
  EntryKind kind = EntryKind::file;
  std::string name;
  ByteExpression contents;  // files only
  std::string target;       // a symbolic link's text, as written; a hard link's existing entry
};

// A `mode` line: the permission bits of an entry laid out by an earlier line,
// set once the whole layout is in place.
struct ModeLine {
  int line = 0;
  std::string name;
  unsigned mode = 0;
};

// An `after` line: the bytes of the regular file NAME after the run, the
// text of the symbolic link NAME, or that NAME is gone.
struct AfterLine {
  int line = 0;
  std::string name;
  bool absent = false;
  bool link = false;
  bool folder = false;      // a folder, whatever it holds
  ByteExpression expected;  // a file's bytes
  std::string linkTarget;   // a link's text
};

// A `hold-lock` line: a whole-file lock the runner holds on NAME while the
// child runs, as another run of the tool would.
struct LockLine {
  int line = 0;
  std::string name;
  bool exclusive = false;
};

struct Case {
  std::string path;      // of the case file, for messages
  std::string stem;      // the case file's name without ".cases"
  std::string name;      // as written after "==="
  std::string testName;  // unique, of [A-Za-z0-9_]; set when the folder is loaded
  int line = 0;          // of the "===" line

  // Which binary runs: "welpor", or the one a `program` line names
  // ("welpor-diff" or "welpor-faulted").
  std::string program = "welpor";
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> environment;
  std::optional<std::uint64_t> fileSizeLimit;
  std::optional<std::uint64_t> addressSpaceLimit;  // RLIMIT_AS, in bytes
  // The bytes the case's folder may have allocated on disk, during the run
  // (which is killed past them) and after it: a file size limit bounds no
  // allocation, and a sparse image of terabytes written out would fill a disk.
  std::optional<std::uint64_t> diskLimit;
  std::string input;  // a laid-out file as the child's standard input; none: /dev/null
  std::string workingFolder;  // a laid-out folder the child runs in; none: the case's folder
  bool stdoutClosed = false;
  std::vector<LayoutLine> layout;
  std::vector<ModeLine> modes;
  std::vector<LockLine> locks;
  std::string runAs;  // a user name; empty: the runner's own user
  int exitStatus = 0;
  int exitLine = 0;  // 0: no exit line
  std::string expectedStdout;
  int stdoutLine = 0;  // 0: no stdout block
  std::string expectedStderr;  // standard error must be empty unless a block says otherwise
  int stderrLine = 0;          // 0: no stderr block
  std::vector<AfterLine> after;

  std::vector<CaseError> errors;
};

struct CaseFile {
  std::vector<Case> cases;
  std::vector<CaseError> errors;  // those outside any case
};

CaseFile parseCaseFile(const std::string& path, std::string_view text);

}  // namespace welpor::e2e
