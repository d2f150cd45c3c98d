#include "macro/macro_table.h"

#include <utility>

namespace welpor {

// A chain may be 100,000 nodes long: releasing it node by node through the
// destructors would recurse that deep. Instead each node we own alone is
// unlinked before it dies; a node someone else still holds (a replaying
// source) keeps the rest of the chain alive and ends the loop.
TextNode::~TextNode() {
  std::shared_ptr<TextNode> rest = std::move(next);
  while (rest && rest.use_count() == 1) {
    std::shared_ptr<TextNode> following = std::move(rest->next);
    rest = std::move(following);
  }
}

// Same reasoning for the table: each following macro is unlinked first, so
// its own destructor finds no successor.
Macro::~Macro() {
  std::unique_ptr<Macro> rest = std::move(next);
  while (rest) rest = std::move(rest->next);
}

namespace {

char foldLetter(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only the ASCII letters compare regardless of case; every other byte,
// those from 128 on included, must be identical.
bool beginsWith(const std::string& name, std::string_view prefix) {
  if (name.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (foldLetter(name[i]) != foldLetter(prefix[i])) return false;
  }
  return true;
}

}  // namespace

std::shared_ptr<TextNode> findMacro(std::string_view name, MacroTable& table) {
  table.fromKeywordFlag = (name == "from");
  table.iterateKeywordFlag = (name == "iterate");
  for (Macro* macro = table.first.get(); macro != nullptr; macro = macro->next.get()) {
    if (macro->lines && beginsWith(macro->lines->text, name)) {
      table.lastFoundMacro = macro;
      return macro->lines;
    }
  }
  return nullptr;
}

std::unique_ptr<Macro> newMacro(std::string_view name) {
  auto macro = std::make_unique<Macro>();
  macro->lines = std::make_shared<TextNode>(name);
  macro->lastLine = macro->lines.get();
  return macro;
}

namespace {

// lastLine is kept by newMacro and appendLine; a macro assembled by hand
// may lack it, so find the end once rather than lose lines.
TextNode* chainEnd(Macro& macro) {
  if (macro.lastLine != nullptr) return macro.lastLine;
  TextNode* node = macro.lines.get();
  while (node != nullptr && node->next) node = node->next.get();
  return node;
}

Macro* tableEnd(MacroTable& table) {
  if (table.last != nullptr || !table.first) return table.last;
  Macro* macro = table.first.get();
  while (macro->next) macro = macro->next.get();
  return macro;
}

}  // namespace

void appendLine(Macro& macro, std::string_view text, TextOrigin origin) {
  auto node = std::make_shared<TextNode>(text, std::move(origin));
  TextNode* end = chainEnd(macro);
  macro.lastLine = node.get();
  if (end == nullptr) {
    macro.lines = std::move(node);
  } else {
    end->next = std::move(node);
  }
}

Macro* appendMacro(MacroTable& table, std::unique_ptr<Macro> macro) {
  if (!macro) return nullptr;
  Macro* added = macro.get();
  Macro* end = tableEnd(table);
  if (end == nullptr) {
    table.first = std::move(macro);
  } else {
    end->next = std::move(macro);
  }
  table.last = added;
  return added;
}

namespace {

// The link that owns `target` (table.first or some entry's next), and the
// entry in front of it (null for the first entry). Link null: not in table.
struct Owner {
  std::unique_ptr<Macro>* link = nullptr;
  Macro* previous = nullptr;
};

Owner findOwner(MacroTable& table, const Macro* target) {
  Owner owner{&table.first, nullptr};
  while (*owner.link && owner.link->get() != target) {
    owner.previous = owner.link->get();
    owner.link = &owner.previous->next;
  }
  if (!*owner.link) owner.link = nullptr;
  return owner;
}

}  // namespace

void removeLastFound(MacroTable& table) {
  Macro* target = table.lastFoundMacro;
  table.lastFoundMacro = nullptr;
  if (target == nullptr) return;
  Owner owner = findOwner(table, target);
  if (owner.link == nullptr) return;
  std::unique_ptr<Macro> removed = std::move(*owner.link);
  *owner.link = std::move(removed->next);
  if (table.last == target) table.last = owner.previous;
}

}  // namespace welpor
