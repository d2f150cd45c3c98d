// What a patch command does, as its command character says; the interpreter
// remembers the kind of the last command carried out.
#pragma once

namespace welpor {

enum class CommandKind {
  kPlain,         // "offset data": writes
  kTest,          // '?': compares
  kInsert,        // '>'
  kDelete,        // '<'
  kBlockCopy,     // '@'
  kTablePatch,    // "=+": adds the table base to entries
  kTableSetting,  // '=': sets the table base and entry width
  kBase,          // '.': sets the base of relative offsets
};

constexpr bool insertsOrDeletes(CommandKind kind) {
  return kind == CommandKind::kInsert || kind == CommandKind::kDelete;
}

}  // namespace welpor
