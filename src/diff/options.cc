/*
 * Reads the arguments in one pass from left to right, setting fields of Options and gathering
 * whatever is not an option as a name. The first mistake ends the pass with a usage problem. What
 * depends on the whole line, such as the number of names, is checked after the pass, so options
 * may stand before, between or after the names.
 */
#include "diff/options.h"

#include <charconv>

namespace welpor::diff {

namespace {

Outcome<Options> usageProblem(const std::string& detail) {
  return {std::nullopt, {ProblemKind::kUsage, detail, ""}};
}

// Reads a count that bounds work done per change.
bool parseCount(const std::string& text, std::size_t& count) {
  // The messages for -C and -g spell this limit out as 1048576, so they must change with it.
  constexpr std::size_t kLargestCount = 1 << 20;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, count);
  // The whole text must be digits: from_chars takes no sign or leading space for an unsigned type,
  // and for "12x" it stops before the end. A number too large for size_t comes back as an error.
  return !text.empty() && error == std::errc() && stop == end && count <= kLargestCount;
}

}  // namespace

Outcome<Options> parseOptions(const std::vector<std::string>& arguments) {
  Options options;
  options.arguments = arguments;
  std::vector<std::string> names;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string argument = arguments[i];
    // A lone "-" and an empty argument count as names, as does everything after "--".
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      names.push_back(argument);
      continue;
    }
    std::string value;
    bool hasInlineValue = false;
    // Only long options are split at the first '=': "--context=4" becomes "--context" and "4",
    // while "-C=4" stays whole and is refused as unknown.
    if (std::size_t equals = argument.find('=');
        argument.starts_with("--") && equals != std::string::npos) {
      value = argument.substr(equals + 1);
      argument = argument.substr(0, equals);
      hasInlineValue = true;
    }
    // Without an inline value this takes the next argument and moves i past it, so the loop does
    // not read it again. That argument is taken even when it starts with '-': in "-o --undo" the
    // output is named "--undo".
    auto takeValue = [&](std::string& into) {
      if (hasInlineValue) {
        into = value;
        return true;
      }
      if (i + 1 >= arguments.size()) return false;
      into = arguments[++i];
      return true;
    };
    auto takeCount = [&](std::size_t& into) {
      std::string text;
      return takeValue(text) && parseCount(text, into);
    };
    if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "-h" || argument == "--help") {
      options.help = true;
    } else if (argument == "--version") {
      options.version = true;
    } else if (argument == "-r" || argument == "--recursive") {
      options.folders = true;
    } else if (argument == "-R" || argument == "--reverse") {
      options.reverse = true;
    } else if (argument == "--inline") {
      options.inlineData = true;
    } else if (argument == "-o" || argument == "--output") {
      // An empty name is refused because an empty output field stands for standard output.
      if (!takeValue(options.output) || options.output.empty())
        return usageProblem(argument + " needs the name of the script to write");
    } else if (argument == "--undo") {
      if (!takeValue(options.undo) || options.undo.empty())
        return usageProblem("--undo needs the name of the undo script to write");
    } else if (argument == "-C" || argument == "--context") {
      if (!takeCount(options.context))
        return usageProblem(argument + " needs a count of bytes from 0 to 1048576");
    } else if (argument == "-g" || argument == "--merge-gap") {
      if (!takeCount(options.mergeGap))
        return usageProblem(argument + " needs a count of bytes from 0 to 1048576");
    } else {
      return usageProblem("unknown option '" + argument + "'");
    }
  }
  // Decided before the names are counted, so --help and --version work without any. A mistake
  // elsewhere on the line has already returned by now.
  if (options.help || options.version) return {options, {}};
  if (names.size() != 2)
    return usageProblem(options.folders ? "-r needs two folders, DIR1 and DIR2"
                                        : "give two files, ORIGINAL and CHANGED");
  options.original = names[0];
  options.changed = names[1];
  // Both are empty when neither option is given, which is no clash.
  if (!options.output.empty() && options.output == options.undo)
    return usageProblem("the script and the undo script need different names");
  return {options, {}};
}

// The defaults 8 and 16 and the exit statuses are written out here, so they must be kept in step
// with kDefaultContext, kDefaultMergeGap and ExitStatus.
std::string usageText() {
  return "Usage: welpor-diff [options] ORIGINAL CHANGED\n"
         "       welpor-diff [options] -r DIR1 DIR2\n"
         "Writes a welpor script that turns ORIGINAL into CHANGED (or every changed\n"
         "and new file of DIR1 into that of DIR2), testing the original bytes first.\n"
         "\n"
         "  -o, --output SCRIPT   write the script to SCRIPT (whole or not at all), and\n"
         "                        the new bytes too many for its lines to SCRIPT.data\n"
         "      --inline          every byte in the script, a test beside each change\n"
         "  -R, --reverse         write the script that turns CHANGED into ORIGINAL\n"
         "      --undo FILE       also write the reverse script to FILE\n"
         "  -C, --context N       test N equal bytes on each side of a change (default 8)\n"
         "  -g, --merge-gap N     join changes at most N equal bytes apart (default 16)\n"
         "  -r, --recursive       compare two folders\n"
         "  -h, --help            show this text\n"
         "      --version         show the version\n"
         "\n"
         "Exit status: 0 written; 1 wrong command line, or a script over an input or\n"
         "inside a compared folder; 2 an input is missing, unreadable or of the\n"
         "wrong kind; 3 a script cannot be written; 4 a name cannot stand in a\n"
         "script; 5 written, but files of DIR1 are missing in DIR2.\n";
}

}  // namespace welpor::diff
