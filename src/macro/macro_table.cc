#include "macro/macro_table.h"

namespace welpor {

TextNode::~TextNode() {}
Macro::~Macro() {}

std::shared_ptr<TextNode> findMacro(std::string_view, MacroTable&) { return nullptr; }
std::unique_ptr<Macro> newMacro(std::string_view) { return nullptr; }
void appendLine(Macro&, std::string_view) {}
Macro* appendMacro(MacroTable&, std::unique_ptr<Macro>) { return nullptr; }
void removeLastFound(MacroTable&) {}

}  // namespace welpor
