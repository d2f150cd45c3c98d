// The run's result codes, which are the tool's exit status: one enum in the
// order of the manual's table, the table of what each code means, and the
// value type that carries a code from where a failure is found to the exit.
#pragma once

#include <string_view>

namespace welpor {

enum class ExitCode : int {
  kSuccess = 0,
  kCommandLineOrOffset = 1,   // also added when the rest of a section cannot be copied
  kDataValue = 2,
  kOpenOrRead = 3,
  kOriginalValue = 4,
  kCatchUpCopy = 5,
  kNumberBeforeQuote = 6,
  kUnclosedString = 7,
  kNoDataValue = 8,
  kVerifyFailed = 9,
  kFileTooSmall = 10,
  kReplaceAfterInsertDelete = 12,
  kOffsetWentBack = 13,
  kMacroOrInclude = 14,
  kIterationActive = 15,
  kIterationArguments = 16,
  kIncrementOrNameLength = 17,
  kNesting = 18,
  kSectionSeparator = 19,
  kLineTooLong = 20,
  kOutputPosition = 23,
  kIncludedBytes = 24,
  kWrite = 25,
  kPassesDiffer = 26,
  kInUse = 27,
  kUnfinishedRun = 28,
  kNameOutside = 29,
  kWorkBound = 30,
  kNulInLine = 31,
  kOutOfMemory = 32,
};

struct ExitCodeMeaning {
  ExitCode code;
  std::string_view meaning;
};

// Every code the tool can end with, in the manual's order.
inline constexpr ExitCodeMeaning kExitCodes[] = {
    {ExitCode::kSuccess, "Success."},
    {ExitCode::kCommandLineOrOffset,
     "A file to patch, copy name or script is missing on the command line; an offset cannot be "
     "converted; or copying the rest of a file into its copy failed."},
    {ExitCode::kDataValue, "A data value or picture index cannot be converted."},
    {ExitCode::kOpenOrRead,
     "The script, a file to patch or a copy cannot be opened or read; a copy would be the file "
     "itself; an offset cannot be reached."},
    {ExitCode::kOriginalValue, "An original value cannot be read."},
    {ExitCode::kCatchUpCopy, "A copy cannot be brought up to an offset."},
    {ExitCode::kNumberBeforeQuote, "A number is followed by a quote mark."},
    {ExitCode::kUnclosedString, "A quoted string does not end with its quote mark."},
    {ExitCode::kNoDataValue, "No data value where one is due."},
    {ExitCode::kVerifyFailed, "A test failed."},
    {ExitCode::kFileTooSmall, "The file is smaller than the requested offset."},
    {ExitCode::kReplaceAfterInsertDelete, "A replacement follows an insert or delete in its section."},
    {ExitCode::kOffsetWentBack, "An offset goes back where the output is built front to back."},
    {ExitCode::kMacroOrInclude, "A macro cannot be found, or a script file cannot be included or read."},
    {ExitCode::kIterationActive, "An iteration is already active."},
    {ExitCode::kIterationArguments,
     "%iterate lacks its count or %from an offset, or the count is above 32767."},
    {ExitCode::kIncrementOrNameLength,
     "%from before a table setting, or a file name longer than 255 characters."},
    {ExitCode::kNesting, "Macros and included files nest deeper than 64 sources."},
    {ExitCode::kSectionSeparator, "A section line lacks its second separator."},
    {ExitCode::kLineTooLong,
     "A script line is longer than 1023 characters, or would be after expansion, or a reference "
     "name is longer than 511 characters."},
    {ExitCode::kOutputPosition, "An output position cannot be reached."},
    {ExitCode::kIncludedBytes, "A file of bytes to include cannot be opened."},
    {ExitCode::kWrite, "A patch value cannot be written."},
    {ExitCode::kPassesDiffer,
     "The writing pass differs from the first pass: a file changed between the passes, or a write "
     "was not the one the first pass rehearsed."},
    {ExitCode::kInUse, "A file is in use by another run of the tool."},
    {ExitCode::kUnfinishedRun,
     "An earlier run on a file did not finish (welpor --recover finishes it), or a recovery "
     "cannot be trusted or completed."},
    {ExitCode::kNameOutside,
     "A name in a script leads outside the current folder (--any-path allows it), or a file to "
     "patch or a copy has the form of a name welpor keeps for its own files."},
    {ExitCode::kWorkBound, "A pass carried out more script lines than the bound (--max-lines)."},
    {ExitCode::kNulInLine, "A script line holds a NUL byte."},
    {ExitCode::kOutOfMemory,
     "The run ran out of memory; a writing pass puts back what it wrote."},
};

// Success, or the code of a failure that has been reported. Tests as true
// when it is a failure, so that `if (ResultCode code = step()) return code;`
// hands the first failure on.
class ResultCode {
 public:
  constexpr ResultCode() = default;
  constexpr ResultCode(ExitCode code) : status_(static_cast<int>(code)) {}  // NOLINT: a code is a result

  constexpr explicit operator bool() const { return status_ != 0; }
  constexpr int exitStatus() const { return status_; }
  constexpr bool operator==(const ResultCode&) const = default;

  // The usage text is due after the failure's report: the run was asked for
  // something it cannot be given (the driver, which owns the text, prints it).
  constexpr ResultCode withUsage() const {
    ResultCode due = *this;
    due.usageDue_ = true;
    return due;
  }
  constexpr bool usageDue() const { return usageDue_; }

  // The run could not start on what it was given, though the command line
  // itself was right: the driver follows the report with one line that
  // tells where the usage is, not the usage itself.
  constexpr ResultCode withHelpHint() const {
    ResultCode due = *this;
    due.helpHintDue_ = true;
    return due;
  }
  constexpr bool helpHintDue() const { return helpHintDue_; }

  // The report said already where the failing line was written (a write
  // held back and made later reports the line it came from).
  constexpr ResultCode withLocationGiven() const {
    ResultCode given = *this;
    given.locationGiven_ = true;
    return given;
  }
  constexpr bool locationGiven() const { return locationGiven_; }

  // The same result with the rest-of-section copy's failure added: its code
  // is combined bit by bit into the result, so a success becomes 1.
  constexpr ResultCode withFailedRestCopy() const {
    ResultCode combined = *this;
    combined.status_ = status_ | static_cast<int>(ExitCode::kCommandLineOrOffset);
    return combined;
  }

 private:
  int status_ = 0;
  bool usageDue_ = false;
  bool helpHintDue_ = false;
  bool locationGiven_ = false;
};

inline constexpr ResultCode kSuccess{};

}  // namespace welpor
