// The messages that end a run, each bound to the result code it ends the run
// with, so that no report can print one text and return another's code. A
// "{}" in a text stands for a name or a number the report fills in.
#pragma once

#include <string_view>

#include "core/result_code.h"

namespace welpor {

// Pairs each text that can end a run with its exit code, as compile-time constants. A caller hands
// one to report or reportScriptLine with its fill-ins; report walks the holes from left to right,
// takes the next fill-in for each, adds the final newline and returns the code as a ResultCode for
// the caller to pass on. The number and order of holes in a text are therefore a contract with its
// callers, which the compiler does not check. Several constants share a code and some share a
// text, so neither alone always identifies the failure.
struct Message {
  ExitCode code;
  std::string_view text;
};

// A line printed after a message where it helps to mend the script line;
// it changes no code.
struct Hint {
  std::string_view text;
};

// The command line and the script file.
inline constexpr Message kNoFileToPatch{ExitCode::kCommandLineOrOffset,
                                        "No file name to patch was given."};
inline constexpr Message kNoOutputName{ExitCode::kCommandLineOrOffset,
                                       "No output file name was given."};
// The bound ends up in Options::maxLines, which counts the lines of one pass; 0 is refused rather
// than read as "no limit".
inline constexpr Message kBadLineBound{ExitCode::kCommandLineOrOffset,
                                       "--max-lines needs a count of lines, 1 or more."};
inline constexpr Message kNoScript{ExitCode::kCommandLineOrOffset,
                                   "No patch command file was given."};
inline constexpr Message kUnknownOption{ExitCode::kCommandLineOrOffset, "Unknown option '{}'."};
inline constexpr Message kCopyWithoutFile{
    ExitCode::kCommandLineOrOffset,
    "-o names the copy of a file to patch, and '-' names none."};
inline constexpr Message kUnableToOpenScript{ExitCode::kOpenOrRead,
                                             "Unable to open patch command file '{}'."};
// The limit is 64 * 1024 * 1024 bytes, spelled out in the text, so a change of the limit has to
// change this text too.
inline constexpr Message kScriptInputTooLong{
    ExitCode::kOpenOrRead, "The script on standard input is longer than 67108864 bytes."};
inline constexpr Message kUnableToReadScript{ExitCode::kOpenOrRead,
                                             "Unable to read patch command file '{}'."};

// An allocation failed, anywhere in the run. The text has nothing to fill
// in, so that reporting it needs no memory.
inline constexpr Message kOutOfMemory{ExitCode::kOutOfMemory,
                                      "The run ran out of memory."};

// Targets and copies.
inline constexpr Message kUnableToOpenTarget{ExitCode::kOpenOrRead,
                                             "Unable to open '{}' for patching."};
inline constexpr Message kUnableToOpenScratchCopy{
    ExitCode::kOpenOrRead, "Unable to open scratch file '{}' for insert/delete editing."};
inline constexpr Message kUnableToOpenCopy{ExitCode::kOpenOrRead,
                                           "Unable to open copy file '{}' for the patched result."};
inline constexpr Message kCopyIsTarget{
    ExitCode::kOpenOrRead,
    "Copy file '{}' is the file being patched.\nCannot create copy destination file."};
// Goes with SectionState::copyIsOpenScript, and covers included scripts still open as well as the
// patch script.
inline constexpr Message kCopyIsScript{
    ExitCode::kOpenOrRead,
    "Copy file '{}' is a script being read.\nCannot create copy destination file."};
// The name stands alone on the first line. The code is also that of a zero table increment, so
// exit status 17 does not by itself mean a long name.
inline constexpr Message kTargetNameTooLong{
    ExitCode::kIncrementOrNameLength,
    "{}\nFile name longer than 255 characters.\nCannot create copy destination file."};

// Copies made whole: written to the disk, then put in place.
inline constexpr Message kUnableToFinishCopy{ExitCode::kWrite,
                                             "Unable to write the copy '{}' to the disk."};
inline constexpr Message kUnableToFinishTarget{ExitCode::kWrite,
                                               "Unable to write '{}' to the disk."};
// The run ends with a failure code although the copy already has its own name: what failed is
// making that name last on the disk.
inline constexpr Message kCopyFolderNotSynced{
    ExitCode::kWrite, "The copy '{}' is in place, but its folder could not be written to the disk."};
inline constexpr Message kUnableToPlaceCopy{ExitCode::kWrite,
                                            "Unable to put the copy '{}' in place."};

// Patch commands.
inline constexpr Hint kHintCommandStart{
    "A patch command begins with a number, a sign and a number, or a command character."};
inline constexpr Message kUnableToConvertOffset{ExitCode::kCommandLineOrOffset,
                                                "Unable to convert offset."};
inline constexpr Message kNumberAfterAtPosition{
    ExitCode::kCommandLineOrOffset,
    "A '+' after the command character stands for the position and takes no number.\n"
    "For an offset from the base offset, write +0 before the command character: +0>4."};
inline constexpr Message kUnableToConvertDataValue{ExitCode::kDataValue,
                                                   "Unable to convert data value."};
inline constexpr Message kUnableToConvertPictureIndex{ExitCode::kDataValue,
                                                      "Unable to convert picture index."};
inline constexpr Message kValueDoesNotFit{ExitCode::kDataValue,
                                          "Data value does not fit its {}-byte unit."};
inline constexpr Message kCountOutOfRange{ExitCode::kDataValue, "Count must be 0 to 65535."};
inline constexpr Message kPictureIndexOutOfRange{ExitCode::kDataValue,
                                                 "Picture index must be 0 to 127."};
inline constexpr Message kUnableToScrollTarget{ExitCode::kOpenOrRead,
                                               "Unable to scroll {} to 0x{} for patching."};
inline constexpr Message kUnableToScrollOutput{ExitCode::kOutputPosition,
                                               "Unable to scroll {} to 0x{} for patching."};
inline constexpr Message kUnableToReadOriginal{ExitCode::kOriginalValue,
                                               "Unable to read original value at offset 0x{}\nin '{}'."};
inline constexpr Message kUnableToCatchUp{
    ExitCode::kCatchUpCopy, "Unable to write patch value (0x{}) at offset 0x{}\nin '{}'."};
inline constexpr Message kUnableToWriteUnit{
    ExitCode::kWrite, "Unable to write patch value (0x{}) at offset 0x{}\nin '{}'."};
inline constexpr Message kNumberFollowedByQuote{ExitCode::kNumberBeforeQuote,
                                                "Didn't understand number followed by quote mark."};
inline constexpr Message kStringNotClosed{ExitCode::kUnclosedString,
                                          "Quoted string does not end with quote mark."};
inline constexpr Message kNoDataValue{ExitCode::kNoDataValue, "Didn't find a data value to convert."};
inline constexpr Message kUnknownWholeFileTest{
    ExitCode::kCommandLineOrOffset,
    "Unknown test: a test of the whole file is ?size N, ?sha256 DIGEST, ?sha256 OFFSET LENGTH "
    "DIGEST or ?result N [DIGEST]."};
inline constexpr Message kUnableToReadResult{ExitCode::kOpenOrRead,
                                             "Unable to read the section's result in '{}' to test it."};
inline constexpr Message kSecondResultTest{ExitCode::kCommandLineOrOffset,
                                           "A section has one result test."};
inline constexpr Message kNotADigest{ExitCode::kDataValue, "A digest is 64 hexadecimal digits."};
inline constexpr Message kVerifyFailed{ExitCode::kVerifyFailed, "Verify failed:\n  {}"};
inline constexpr Message kFileTooSmall{ExitCode::kFileTooSmall,
                                       "File is smaller than requested offset."};
inline constexpr Message kFileSmallerThanOffset{
    ExitCode::kFileTooSmall, "File is smaller than requested offset 0x{}: '{}' has 0x{} bytes."};
inline constexpr Message kOffsetBeforeStart{
    ExitCode::kOpenOrRead, "Offset -0x{} lies before the start of '{}' (the base offset is {})."};
inline constexpr Message kReplaceAfterInsertDelete{
    ExitCode::kReplaceAfterInsertDelete,
    "Replace following insert/delete is error-prone.\nPlease reorder the patch commands."};
inline constexpr Message kOffsetWentBack{
    ExitCode::kOffsetWentBack,
    "Offset smaller than previous offset.\nPlease order edit in increasing order of offsets."};
inline constexpr Message kOffsetBelowPrevious{
    ExitCode::kOffsetWentBack,
    "Offset {} smaller than previous offset 0x{}.\nPlease order edit in increasing order of "
    "offsets."};
inline constexpr Hint kHintInPlaceOrder{
    "Patched in place, this order would pass, if the section inserts and deletes nothing: a copy "
    "is written from start to end."};
inline constexpr Message kUnableToIncludeBytes{ExitCode::kIncludedBytes,
                                               "Unable to include bytes from '{}'."};
inline constexpr Message kSlicePastEnd{
    ExitCode::kIncludedBytes,
    "Unable to include bytes from '{}': a slice of 0x{} bytes at 0x{} reaches past its end\n"
    "(it has 0x{} bytes)."};
inline constexpr Message kSliceNotData{
    ExitCode::kNoDataValue,
    "A slice is the data of a write, an insert or a test: slice OFFSET LENGTH NAME, or\n"
    "delta FROM OFFSET LENGTH NAME."};
inline constexpr Message kSliceWithoutName{ExitCode::kNoDataValue,
                                           "A slice names its file after its offset and length."};
inline constexpr Message kIncludedBytesNotRegular{
    ExitCode::kIncludedBytes,
    "Unable to include bytes from '{}': it is not a regular file (a FIFO, a device or a "
    "socket), and bytes are included only from one."};

// What helps to mend a number.
inline constexpr Hint kHintHexDigit{"A hexadecimal number needs a digit 0-9 or a-f after its 0x."};
inline constexpr Hint kHintOctalDigits{
    "A number that begins with 0 is octal: its digits are 0 to 7."};
// After a failure to start on the files given (not a mistake of the
// command line, which the usage text follows).
inline constexpr Hint kHelpHint{"Try 'welpor --help' for how to run it."};
inline constexpr Hint kHintNumberEnd{
    "A number ends at a blank, a punctuation mark or the end of the line; "
    "the width letters are q, l, m and s, and Q, L, M and S for the high byte first."};

// The journals that make a run all or nothing, and their recovery.
inline constexpr Message kUnfinishedRun{
    ExitCode::kUnfinishedRun, "An earlier run on '{}' did not finish: run welpor --recover '{}'."};
inline constexpr Message kUnableToRestore{
    ExitCode::kUnfinishedRun, "Unable to put '{}' back as it was: run welpor --recover '{}'."};
inline constexpr Message kUnableToRestoreWithoutJournal{
    ExitCode::kWrite, "Unable to put '{}' back as it was, and it has no journal."};
inline constexpr Message kCopyLeftPending{
    ExitCode::kUnfinishedRun, "The run has committed, but '{}' is not in place: run welpor --recover '{}'."};
inline constexpr Message kUnableToWriteJournal{ExitCode::kWrite,
                                               "Unable to write the journal '{}' to the disk."};
inline constexpr Message kUnableToMakeFolder{ExitCode::kWrite,
                                             "Unable to make the folder '{}' for the run's files."};
inline constexpr Message kUnableToCommit{ExitCode::kWrite, "Unable to write the commit mark '{}'."};
inline constexpr Message kCannotRecover{ExitCode::kUnfinishedRun, "Cannot recover from '{}': {}."};
inline constexpr Message kCannotRecoverUntrusted{
    ExitCode::kUnfinishedRun,
    "Cannot recover from '{}': {}.\n{}, and welpor leaves it alone: remove it with rm -- {}."};
inline constexpr Message kUntrustedJournal{
    ExitCode::kUnfinishedRun,
    "'{}' is at the name of a journal of '{}', but welpor cannot trust it: {}.\n"
    "{}, and welpor leaves it alone: remove it with rm -- {}."};
inline constexpr Message kNoRecoverName{ExitCode::kCommandLineOrOffset,
                                        "--recover needs the name of a file of the run."};

// The writing pass held to the first pass.
inline constexpr Message kFileChangedBetweenPasses{
    ExitCode::kPassesDiffer,
    "'{}' changed between the passes.\nThe writing pass differs from the first pass."};
inline constexpr Message kFileReplacedDuringRun{
    ExitCode::kPassesDiffer,
    "'{}' was replaced by another file during the run: the run is undone in the file it "
    "patched, and the file now named '{}' is left as it is."};
inline constexpr Message kFolderMovedBetweenPasses{
    ExitCode::kPassesDiffer,
    "'{}' leads to another folder than in the first pass.\n"
    "The writing pass differs from the first pass."};
inline constexpr Message kWriteNotRehearsed{ExitCode::kPassesDiffer,
                                            "The writing pass differs from the first pass."};
inline constexpr Message kWritesScript{
    ExitCode::kOpenOrRead,
    "'{}' is a script of this run: no section may change it."};
inline constexpr Message kFileInUse{ExitCode::kInUse, "'{}' is in use by another run."};
inline constexpr Message kUnableToLock{ExitCode::kOpenOrRead, "Unable to lock '{}'."};
inline constexpr Message kNameOutside{
    ExitCode::kNameOutside,
    "'{}' leads outside the current folder: a script names only files beneath it, unless\n"
    "the command line gives --any-path."};
inline constexpr Message kBesideNameOutside{
    ExitCode::kNameOutside,
    "'{}' leads outside the folder of the patch script: a name beside the script stays\n"
    "beneath its folder."};
inline constexpr Message kNameNotTold{
    ExitCode::kNameOutside,
    "Unable to tell where '{}' leads: a script names only files beneath the current folder."};
inline constexpr Message kOwnFileName{
    ExitCode::kNameOutside,
    "'{}' has the form of a name welpor keeps for its own files (a temporary file, a\n"
    "journal or a commit mark): a run makes and patches no file of that name."};
// Files are told apart by identity, not by spelling; without it the pass cannot know whether this
// is a file it has already changed.
inline constexpr Message kUnknownFile{ExitCode::kOpenOrRead,
                                      "Unable to tell which file '{}' is."};
inline constexpr Message kCopyOfTwoSections{
    ExitCode::kOpenOrRead,
    "Copy file '{}' is already the copy of an earlier section.\nCannot create copy destination file."};

// Script lines: macros, includes, iterations, sections, expansion.
inline constexpr Message kWorkBoundReached{
    ExitCode::kWorkBound,
    "The script carried out more than {} lines in one pass: a macro or an iteration may run\n"
    "away. --max-lines N allows more."};
// Takes the line number first, then the script's name, as kScriptLineTooLong does.
inline constexpr Message kNulInLine{
    ExitCode::kNulInLine, "Line {} of '{}' holds a NUL byte, where the line would seem to end."};
inline constexpr Message kMacroNotFound{ExitCode::kMacroOrInclude, "Macro name could not be found."};
inline constexpr Message kCannotInclude{ExitCode::kMacroOrInclude, "Cannot include file '{}'."};
inline constexpr Message kCannotIncludeInput{
    ExitCode::kMacroOrInclude, "Standard input is read once, as the patch script: it cannot be included."};
inline constexpr Message kCannotReadIncluded{ExitCode::kMacroOrInclude,
                                             "Cannot read included file '{}'."};
inline constexpr Message kIterationActive{ExitCode::kIterationActive,
                                          "Iteration macro already active."};
inline constexpr Message kIterateNeedsCount{ExitCode::kIterationArguments,
                                            "%iterate must specify a count."};
// The bound itself is allowed: 32767 passes and 32768 is refused.
inline constexpr Message kIterationCountTooLarge{ExitCode::kIterationArguments,
                                                 "Iteration count {} is above 32767."};
inline constexpr Message kFromNeedsOffsets{ExitCode::kIterationArguments,
                                           "%from must specify both -startAt- and -endAt- offsets."};
inline constexpr Message kTableIncrement{ExitCode::kIncrementOrNameLength,
                                         "Table increment must be > 0."};
inline constexpr Message kSectionNameTooLong{ExitCode::kIncrementOrNameLength,
                                      "File name longer than 255 characters."};
// Macros and included files count together towards the 64, so 40 nested macros leave room for 24
// more sources of either kind.
inline constexpr Message kNestingTooDeep{ExitCode::kNesting,
                                         "Macros and included files nest deeper than 64 sources."};
// The hole takes the separator character that was expected.
inline constexpr Message kSecondBarMissing{ExitCode::kSectionSeparator, "Second bar ({}) is missing."};
// A line within the limit as written can still fail here: 1000 characters that grow by 30 in
// expansion make 1030. kScriptLineTooLong covers the line as it stands in the file, under the same
// code.
inline constexpr Message kLineTooLong{ExitCode::kLineTooLong,
                                      "Line would be longer than 1023 characters after expansion."};
inline constexpr Message kScriptLineTooLong{ExitCode::kLineTooLong,
                                            "Line {} of '{}' is longer than 1023 characters."};
inline constexpr Message kReferenceNameTooLong{ExitCode::kLineTooLong,
                                               "Reference name longer than 511 characters."};

}  // namespace welpor
