#include "macro/bind_arguments.h"

#include <cstddef>
#include <string_view>

#include "core/character_class.h"

namespace welpor {
namespace {

std::string numbered(std::string_view stem, std::size_t n) {
  return std::string(stem) + std::to_string(n);
}

void appendSingleLineMacro(MacroTable& table, const std::string& name, std::string_view line) {
  std::unique_ptr<Macro> macro = newMacro(name);
  appendLine(*macro, line);
  appendMacro(table, std::move(macro));
}

// A directive's word n replaces the macro that a lookup of mac<n> finds,
// which by prefix matching may be mac10 or a user macro named MAC1x.
void bindWord(MacroTable& table, std::size_t n, std::string_view word) {
  std::string name = numbered("mac", n);
  std::unique_ptr<Macro> macro = newMacro(name);
  if (findMacro(name, table)) removeLastFound(table);
  appendLine(*macro, word);
  appendMacro(table, std::move(macro));
}

char* skipWhiteSpace(char* at) {
  while (*at != '\0' && isWhiteSpace(*at)) ++at;
  return at;
}

char* wordEnd(char* at) {
  while (*at != '\0' && !isWhiteSpace(*at)) ++at;
  return at;
}

}  // namespace

void bindScriptArguments(MacroTable& table, const std::vector<std::string>& arguments) {
  Macro* cli = appendMacro(table, newMacro("cli"));
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    appendSingleLineMacro(table, numbered("cli", i + 1), arguments[i]);
    appendLine(*cli, arguments[i]);
    appendSingleLineMacro(table, numbered("mac", i + 1), arguments[i]);
  }
}

void bindDirectiveArguments(MacroTable& table, char* line) {
  if (line == nullptr) return;
  char* at = wordEnd(line);
  if (*at == '\0') return;
  *at++ = '\0';  // the line now reads as its kind character and the bare name
  std::size_t n = 0;
  for (at = skipWhiteSpace(at); *at != '\0'; at = skipWhiteSpace(at)) {
    char* end = wordEnd(at);
    bindWord(table, ++n, std::string_view(at, static_cast<std::size_t>(end - at)));
    at = end;
  }
}

}  // namespace welpor
