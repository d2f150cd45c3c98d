#include "work_bound.h"

#include <string_view>

namespace welpor::fuzz {
namespace {

constexpr double kMaxLines = 4e6;
constexpr double kMaxRepetitions = 32767;  // an iteration's count has 16 bits
constexpr std::size_t kLinePiece = 1023;   // longer lines arrive in pieces

// An iteration directive, or a directive whose name comes from a reference
// and so might turn into one.
bool mayIterate(std::string_view text) {
  return text.find("%iterate") != std::string_view::npos ||
         text.find("%from") != std::string_view::npos ||
         text.find("%%") != std::string_view::npos || text.find("%$") != std::string_view::npos;
}

struct TextCount {
  double lines = 0;
  double calls = 0;  // lines (and line pieces) that run a macro or include a file
  bool iterates = false;
};

void count(std::string_view text, TextCount& total) {
  total.iterates = total.iterates || mayIterate(text);
  std::size_t column = 0;
  for (char c : text) {
    if (column % kLinePiece == 0 && (c == '%' || c == '^')) total.calls += 1;
    if (column % kLinePiece == 0) total.lines += 1;
    column = c == '\n' ? 0 : column + 1;
  }
  total.lines += 1;
}

}  // namespace

// A sparse file's bytes taken as data (the include-bytes form, a slice) are
// gigabytes of units: a file inserted into itself goes unit by unit.
bool takesSparseBytes(const FuzzRun& run) {
  bool sparse = false;
  for (const FuzzFile& file : run.files) sparse = sparse || file.againAt != 0;
  if (!sparse) return false;
  auto takesBytes = [](std::string_view text) {
    return text.find('^') != std::string_view::npos || text.find("slice") != std::string_view::npos ||
           text.find("delta") != std::string_view::npos || text.find('%') != std::string_view::npos;
  };
  for (const FuzzFile& file : run.files) {
    if (takesBytes(file.bytes)) return true;
  }
  for (const std::string& argument : run.arguments) {
    if (takesBytes(argument)) return true;
  }
  return false;
}

bool withinWorkBound(const FuzzRun& run) {
  if (takesSparseBytes(run)) return false;
  TextCount total;
  for (const FuzzFile& file : run.files) count(file.bytes, total);
  for (const std::string& argument : run.arguments) count(argument, total);
  // Sources that run others multiply their lines at most threefold per
  // third of the calls; an iteration multiplies them by its count.
  double lines = total.lines;
  for (double calls = total.calls; calls > 0; calls -= 3) {
    lines *= 3;
    if (lines > kMaxLines) return false;
  }
  if (total.iterates) lines *= kMaxRepetitions;
  return lines <= kMaxLines;
}

}  // namespace welpor::fuzz
