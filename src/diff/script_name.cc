#include "diff/script_name.h"

#include <cctype>

namespace welpor::diff {

namespace {

// The longest name a section line takes.
constexpr std::size_t kMaxSectionName = 255;

// The byte is unsigned, so values from 0x80 up, as in UTF-8 names, do not count as control
// characters.
bool isControl(unsigned char byte) { return byte < 0x20 || byte == 0x7f; }

}  // namespace

std::string commentSafeName(std::string_view name, std::size_t limit) {
  std::string safe;
  for (unsigned char byte : name) {
    // The dots come on top of the limit; a name of exactly `limit` bytes ends the loop first and
    // gets none.
    if (safe.size() >= limit) {
      safe += "...";
      break;
    }
    safe += (isControl(byte) || byte == '$' || byte == '%') ? '?' : static_cast<char>(byte);
  }
  return safe;
}

std::optional<std::string> sectionNameProblem(std::string_view name, bool created) {
  if (name.empty()) return "is empty";
  if (name.size() > kMaxSectionName) return "is longer than 255 characters";
  for (unsigned char byte : name) {
    if (isControl(byte)) return "holds a line break or another control character";
    if (byte == '$' || byte == '%') return "holds '$' or '%', which the script would expand";
    if (byte == '\\') return "holds a backslash, which the tool reads as '/'";
  }
  bool bar = name.find('|') != std::string_view::npos;
  bool bang = name.find('!') != std::string_view::npos;
  if (bar && bang) return "holds both '|' and '!', so no section line can hold it";
  if (created && bang) return "holds '!', but a new file needs a '!' section line";
  return std::nullopt;
}

std::optional<std::string> sliceNameProblem(std::string_view name) {
  if (name.size() > kMaxSectionName) return "is longer than 255 characters";
  for (unsigned char byte : name) {
    if (isControl(byte)) return "holds a line break or another control character";
    if (byte == '$' || byte == '%') return "holds '$' or '%', which the script would expand";
  }
  return std::nullopt;
}

char sectionSeparator(std::string_view name, bool created) {
  return created || name.find('|') != std::string_view::npos ? '!' : '|';
}

std::string shellQuoted(std::string_view text) {
  // Empty text is not plain: it becomes '' and so stays an argument.
  bool plain = !text.empty();
  for (unsigned char byte : text)
    if (!(std::isalnum(byte) || byte == '/' || byte == '.' || byte == '-' || byte == '_'))
      plain = false;
  if (plain) return std::string(text);
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds \' and opens
  // it again.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace welpor::diff
