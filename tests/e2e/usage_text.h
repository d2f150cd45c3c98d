// The banner and usage text that a `{{usage}}` line of an expected output
// stands for, exactly as the tool must print it.
#pragma once

#include <string_view>

namespace welpor::e2e {

// Holds the tool's expected help output as one compile-time constant. The adjacent literals join
// into a single string, so each line carries its own \n, and a literal without one would run into
// the next. The last literal ends in \n too, so the text includes the final newline. Spaces inside
// the quotes count as well: option descriptions start after 22 characters, such as two spaces, the
// 13 of "-v, --verbose" and seven more. The view points at static storage, so copies of it stay
// valid for the whole program.
inline constexpr std::string_view kUsageText =
    "welpor: Patch File Tool, version 1.1\n"
    "        Free software; it comes with no warranty.\n"
    "\n"
    "Usage:  welpor  [options]  fileToPatch  patchScript  [script args]\n"
    "\n"
    "fileToPatch names the file to patch; '-' names none, and the script\n"
    "then names its files in section lines.  Give a name that begins\n"
    "with '-' as ./-name.\n"
    "\n"
    "patchScript names the file of patch commands; it is required.\n"
    "'-' as patchScript reads the script from standard input; it is\n"
    "tried out whole before anything is written.\n"
    "\n"
    "Options, in any order before fileToPatch:\n"
    "  -v, --verbose       recite every line and every changed unit in both passes\n"
    "  -t, --trial         recite like -v, but write, create and empty no file\n"
    "  -a, --invert        invert every test: it passes where the bytes differ\n"
    "  -va, -ta            -v or -t together with -a\n"
    "  -q, --quiet         print nothing on success; on failure only its report\n"
    "  --summary           a trial that prints only its manifest and a summary\n"
    "  -o, --output copy   write the result to copy; fileToPatch stays unchanged\n"
    "  --any-path          let the script name files outside the current folder\n"
    "  --make-folders      make the missing folders of the files a run creates\n"
    "  --no-sync           do not wait for written files to reach the disk\n"
    "  --max-lines N       carry out at most N script lines in a pass\n"
    "                      (10000000)\n"
    "  --recover FILE      finish a run on FILE that was killed, and exit\n"
    "  --                  end the options\n"
    "  --help              print this text\n"
    "  --version           print the name and version\n"
    "\n"
    "Patching proceeds in two passes: in the first, the entire patch\n"
    "script is tried out to confirm no errors can be detected before\n"
    "starting to update fileToPatch during the second pass through\n"
    "the script.\n";

}  // namespace welpor::e2e
