// The command line of welpor-diff, read into a record; a mistake is a usage
// problem naming the argument.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "diff/problem.h"

namespace welpor::diff {

// Equal bytes tested on each side of a change. Eight bytes make a chance
// match of a shifted or other version's bytes about one in 2^64 for varied
// data, at a cost of about forty characters per change.
constexpr std::size_t kDefaultContext = 8;
// Changes this many equal bytes apart or closer become one: up to here the
// equal bytes cost less, written once more in the command, than the test
// line, else line and command of a change of their own.
constexpr std::size_t kDefaultMergeGap = 16;

struct Options {
  bool help = false;
  bool version = false;
  bool folders = false;  // -r
  bool reverse = false;
  // Every byte in the script's lines, with a test beside each change, as
  // scripts were before the bundle: readable on their own.
  bool inlineData = false;
  std::string output;  // empty: standard output
  std::string undo;    // empty: no undo script
  std::size_t context = kDefaultContext;
  std::size_t mergeGap = kDefaultMergeGap;
  std::string original;
  std::string changed;
  // The arguments as given, for the script's header.
  std::vector<std::string> arguments;
};

Outcome<Options> parseOptions(const std::vector<std::string>& arguments);

std::string usageText();

}  // namespace welpor::diff
