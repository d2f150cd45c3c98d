// The macro table: every named macro of a run, in the order appended, each a
// chain of texts whose first node is the macro's name. Lookup is by
// case-insensitive name prefix, first match wins. A macro's chain is shared,
// so a source replaying a macro keeps its lines alive when the macro is
// replaced or removed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace welpor {

// Where a line of text was written: a line of a script file. A macro made
// from the command line's arguments has no such place (no file).
struct TextOrigin {
  std::shared_ptr<const std::string> file;
  std::int64_t line = 0;
};

struct TextNode {
  explicit TextNode(std::string_view t, TextOrigin o = {}) : text(t), origin(std::move(o)) {}
  ~TextNode();  // releases the rest of the chain without recursion
  TextNode(const TextNode&) = delete;
  TextNode& operator=(const TextNode&) = delete;

  std::shared_ptr<TextNode> next;
  std::string text;
  TextOrigin origin;
};

struct Macro {
  Macro() = default;
  ~Macro();  // releases the following macros without recursion
  Macro(const Macro&) = delete;
  Macro& operator=(const Macro&) = delete;

  std::unique_ptr<Macro> next;
  std::shared_ptr<TextNode> lines;  // the name node, then the body lines
  TextNode* lastLine = nullptr;     // the chain's last node, for appending
};

struct MacroTable {
  std::unique_ptr<Macro> first;
  Macro* last = nullptr;
  // Lookup state: set by findMacro, cleared by removeLastFound.
  Macro* lastFoundMacro = nullptr;
  bool fromKeywordFlag = false;
  bool iterateKeywordFlag = false;
};

// The `lines` of the first macro whose name begins with `name` (letters
// compared regardless of case), or null. Sets both keyword flags on every
// call; a match sets lastFoundMacro.
std::shared_ptr<TextNode> findMacro(std::string_view name, MacroTable& table);

// A macro in no table yet, holding only its name node.
std::unique_ptr<Macro> newMacro(std::string_view name);

// Adds a copy of `text` behind the macro's last line.
void appendLine(Macro& macro, std::string_view text, TextOrigin origin = {});

// Links `macro` behind the table's last entry; returns it.
Macro* appendMacro(MacroTable& table, std::unique_ptr<Macro> macro);

// Removes and destroys lastFoundMacro, wherever it stands; then clears it.
// Does nothing when lastFoundMacro is null.
void removeLastFound(MacroTable& table);

}  // namespace welpor
