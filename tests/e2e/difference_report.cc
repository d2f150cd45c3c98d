/*
 * Turns two byte strings into an account a person can read. For texts, both sides are cut into
 * lines, the common head and tail are set aside, the middle is aligned by longest common
 * subsequence, and the resulting edits are replayed over both line lists to print the changes with
 * a little context. For bytes, the first differing offset is found and the 16-byte rows around it
 * are dumped from each side. The lines are views into the caller's strings, which must stay alive
 * during the call; the returned text is a copy.
 */
#include "difference_report.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace welpor::e2e {
namespace {

constexpr std::size_t kContextLines = 3;
// Above this many pairs of lines the middle is shown as removed and added.
constexpr std::size_t kMaxDiffCells = 4'000'000;

struct Line {
  std::string_view text;
  // Takes part in the comparison, so a last line "a" without its newline differs from "a" with one
  // and shows up as removed and added.
  bool ended = true;  // followed by '\n'

  bool operator==(const Line&) const = default;
};

// "a\nb" gives an ended "a" and an unended "b"; "a\n" gives one line, with no empty line after it;
// an empty text gives no lines.
std::vector<Line> splitLines(std::string_view text) {
  std::vector<Line> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      lines.push_back(Line{text, false});
      break;
    }
    lines.push_back(Line{text.substr(0, end), true});
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string hexByte(unsigned char byte) {
  // Two digits and the closing zero.
  char digits[3];
  std::snprintf(digits, sizeof digits, "%02x", byte);
  return digits;
}

std::string visibleByte(char c) {
  auto byte = static_cast<unsigned char>(c);
  if (byte == '\t') return "\\t";
  if (byte == '\r') return "\\r";
  if (byte < 0x20 || byte > 0x7e) return "\\x" + hexByte(byte);
  return std::string(1, c);
}

std::string visible(const Line& line) {
  std::string shown;
  for (char c : line.text) shown += visibleByte(c);
  if (!line.text.empty() && line.text.back() == ' ') shown += "    <- ends with a blank";
  if (!line.ended) shown += "    <- no end of line";
  return shown;
}

enum class Edit { keep, remove, add };

// The edits of the `rows` x `cols` lines after a common `prefix`, by longest
// common subsequence.
void appendMiddleEdits(const std::vector<Line>& expected, const std::vector<Line>& actual,
                       std::size_t prefix, std::size_t rows, std::size_t cols,
                       std::vector<Edit>& edits) {
  // Cell (i, j) holds how many lines the tails starting at i and j have in common. The extra row
  // and column stand for an empty tail and stay zero.
  std::vector<std::uint32_t> common((rows + 1) * (cols + 1), 0);
  auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& {
    return common[i * (cols + 1) + j];
  };
  auto same = [&](std::size_t i, std::size_t j) {
    return expected[prefix + i] == actual[prefix + j];
  };
  // Filled from the last cell backwards, because each cell reads its neighbours below and to the
  // right.
  for (std::size_t i = rows; i-- > 0;) {
    for (std::size_t j = cols; j-- > 0;) {
      at(i, j) = same(i, j) ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    }
  }
  std::size_t i = 0, j = 0;
  while (i < rows || j < cols) {
    if (i < rows && j < cols && same(i, j)) {
      edits.push_back(Edit::keep);
      ++i;
      ++j;
    } else if (i < rows && (j == cols || at(i + 1, j) >= at(i, j + 1))) {
      edits.push_back(Edit::remove);
      ++i;
    } else {
      edits.push_back(Edit::add);
      ++j;
    }
  }
}

// The edits that turn `expected` into `actual`.
std::vector<Edit> diffLines(const std::vector<Line>& expected, const std::vector<Line>& actual) {
  std::size_t n = expected.size(), m = actual.size();
  std::size_t prefix = 0;
  while (prefix < n && prefix < m && expected[prefix] == actual[prefix]) ++prefix;
  std::size_t suffix = 0;
  // The bounds leave out the prefix so that no line is counted twice. For "a a" against "a" the
  // prefix is 1 and the suffix must stay 0; otherwise `cols` would wrap below zero.
  while (suffix < n - prefix && suffix < m - prefix &&
         expected[n - 1 - suffix] == actual[m - 1 - suffix]) {
    ++suffix;
  }
  std::size_t rows = n - prefix - suffix, cols = m - prefix - suffix;
  std::vector<Edit> edits(prefix, Edit::keep);
  // Keeps the table small: 2000 by 2000 lines is still aligned, with about 16 MB of 32-bit cells.
  if (rows * cols > kMaxDiffCells) {
    edits.insert(edits.end(), rows, Edit::remove);
    edits.insert(edits.end(), cols, Edit::add);
  } else {
    appendMiddleEdits(expected, actual, prefix, rows, cols, edits);
  }
  edits.insert(edits.end(), suffix, Edit::keep);
  return edits;
}

// Whether edit `index` lies within the context of a change.
bool nearChange(const std::vector<Edit>& edits, std::size_t index) {
  // The test avoids unsigned wrap-around near the start. Index 5 looks at edits 2 to 8, index 1 at
  // 0 to 4, as far as they exist.
  std::size_t from = index >= kContextLines ? index - kContextLines : 0;
  std::size_t to = std::min(edits.size(), index + kContextLines + 1);
  return std::any_of(edits.begin() + static_cast<std::ptrdiff_t>(from),
                     edits.begin() + static_cast<std::ptrdiff_t>(to),
                     [](Edit edit) { return edit != Edit::keep; });
}

std::string hexOffset(std::size_t offset) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%08zx", offset);
  return digits;
}

std::string hexRow(std::string_view bytes, std::size_t start) {
  std::string row = hexOffset(start) + ":";
  for (std::size_t i = start; i < start + 16 && i < bytes.size(); ++i) {
    // Two appends, not `" " + hexByte(...)`: GCC 12 at -O3 misreads a literal
    // put before a temporary string as an overlapping copy.
    row += ' ';
    row += hexByte(static_cast<unsigned char>(bytes[i]));
  }
  return row;
}

std::string hexWindow(std::string_view bytes, std::size_t offset) {
  // Rounds down to a row start, then shows one row before and one after. Offset 37 lies in row 32,
  // so rows 16, 32 and 48 are printed.
  std::size_t row = offset & ~std::size_t{15};
  std::size_t start = row >= 16 ? row - 16 : 0;
  std::string text;
  for (std::size_t at = start; at < row + 32 && at < bytes.size(); at += 16) {
    text += "      " + hexRow(bytes, at) + "\n";
  }
  // The offset passed in is at most the string's length, so nothing is printed only when the
  // string itself is empty.
  return text.empty() ? "      (no bytes there)\n" : text;
}

}  // namespace

std::string describeTextDifference(std::string_view expected, std::string_view actual) {
  std::vector<Line> expectedLines = splitLines(expected), actualLines = splitLines(actual);
  std::vector<Edit> edits = diffLines(expectedLines, actualLines);
  std::string text = "(- expected, + actual)\n";
  std::size_t e = 0, a = 0;  // the next expected and actual line
  bool skipped = false;
  // Hidden lines still move `e` and `a` forward; both must stay in step with the edits, or later
  // lines would be taken from the wrong place.
  for (std::size_t index = 0; index < edits.size(); ++index) {
    Edit edit = edits[index];
    bool shown = nearChange(edits, index);
    // One "..." stands for a whole run of hidden lines, printed when the next shown line arrives,
    // or after the loop for a run at the end.
    if (shown && skipped) text += "  ...\n";
    skipped = !shown;
    // An addition is itself a change, so it counts as near one and needs no test of `shown`.
    if (edit == Edit::add) {
      text += "+ " + visible(actualLines[a++]) + "\n";
      continue;
    }
    if (shown) text += (edit == Edit::keep ? "  " : "- ") + visible(expectedLines[e]) + "\n";
    ++e;
    if (edit == Edit::keep) ++a;
  }
  if (skipped) text += "  ...\n";
  return text;
}

std::string describeByteDifference(std::string_view expected, std::string_view actual) {
  std::size_t offset = 0;
  // If one string begins with the other, this stops at the shorter length: "abc" against "abcd"
  // gives offset 3.
  while (offset < expected.size() && offset < actual.size() && expected[offset] == actual[offset]) {
    ++offset;
  }
  std::string text = "expected " + countOfBytes(expected.size()) + ", found " +
                     countOfBytes(actual.size()) + "; first difference at offset " +
                     std::to_string(offset) + " (0x" + hexOffset(offset) + ")\n";
  text += "    expected:\n" + hexWindow(expected, offset);
  text += "    found:\n" + hexWindow(actual, offset);
  return text;
}

std::string countOfBytes(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

std::string showText(std::string_view text) {
  std::string shown;
  for (const Line& line : splitLines(text)) shown += "    " + visible(line) + "\n";
  return shown.empty() ? "    (nothing)\n" : shown;
}

}  // namespace welpor::e2e
