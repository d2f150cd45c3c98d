// What a patch command does, as its command character says, and a table of
// what each kind does, which the interpreter asks instead of naming kinds;
// the interpreter remembers the kind of the last command carried out.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <functional>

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

// What "^name" after the command character stands for.
enum class IncludedFile {
  kRefused,  // nothing: the command has no use for bytes
  kData,     // the file's bytes are the data, placed from the base offset
  kSize,     // the file's size, added to the base offset, is the number
};

// What the first number of a data item stands for.
enum class ItemNumber {
  kNone,          // the command has no data field
  kValue,         // a unit's value, its width given by its letter
  kCount,         // how many units of the target the command takes
  kEntryOffset,   // where a table entry stands, its width the table's
  kSourceOffset,  // where a block copy copies from; a count follows
};

// What a kind does; a row names only what differs from nothing at all.
struct KindTraits {
  CommandKind kind = CommandKind::kPlain;
  // The offset is the number after the command character; a plain
  // command's leading number is its offset, and no character is read.
  bool offsetAfterCharacter = true;
  // The offset counts from the base offset even without a sign.
  bool alwaysRelative = false;
  // The command's offset is taken as written, sign or not: its items carry
  // the offsets that count from the base.
  bool offsetIgnoresBase = false;
  // A '+' right after the command character puts it at the position.
  bool takesPositionMark = false;
  IncludedFile includedFile = IncludedFile::kRefused;
  // Bytes are replaced where the command stands, which a section rebuilt in
  // a copy cannot take after an insert or delete.
  bool replacesInPlace = false;
  // May stand past the end of the target: it only reads, and meets the end
  // when it does.
  bool mayStandPastEnd = false;
  // Compares, and ends with a verdict.
  bool compares = false;
  // Reads the target and changes nothing: the output is not caught up to
  // it, and the position stays where it was.
  bool onlyReads = false;
  // The reading carries the command out itself: there is no data field,
  // and no edit that an order could hold to.
  bool noDataField = false;
  ItemNumber itemNumber = ItemNumber::kNone;
  // Uses the original unit's bytes only to recite them, so that they are
  // not read when nothing is recited.
  bool originalOnlyRecited = false;
  // How many bytes the output bias moves by per byte of a unit: an insert
  // puts bytes in, a delete takes them out, and what follows moves along.
  int biasStep = 0;
  // The units go in front of the target's bytes at the offset, which stays:
  // none of the target's bytes is replaced.
  bool goesInFront = false;
  // The bias the units are placed with is the command's own; the section's
  // stays as it was.
  bool ownBias = false;
};

// One row a kind, in the order of the kinds.
inline constexpr std::array kKindTraits{
    KindTraits{.kind = CommandKind::kPlain,
               .offsetAfterCharacter = false,
               .replacesInPlace = true,
               .itemNumber = ItemNumber::kValue,
               .originalOnlyRecited = true},
    KindTraits{.kind = CommandKind::kTest,
               .alwaysRelative = true,
               .includedFile = IncludedFile::kData,
               .mayStandPastEnd = true,
               .compares = true,
               .onlyReads = true,
               .itemNumber = ItemNumber::kValue},
    KindTraits{.kind = CommandKind::kInsert,
               .takesPositionMark = true,
               .includedFile = IncludedFile::kData,
               .itemNumber = ItemNumber::kValue,
               .biasStep = 1,
               .goesInFront = true},
    KindTraits{.kind = CommandKind::kDelete,
               .takesPositionMark = true,
               .itemNumber = ItemNumber::kCount,
               .biasStep = -1},
    KindTraits{.kind = CommandKind::kBlockCopy,
               .takesPositionMark = true,
               .includedFile = IncludedFile::kData,
               .replacesInPlace = true,
               .itemNumber = ItemNumber::kSourceOffset,
               .ownBias = true},
    KindTraits{.kind = CommandKind::kTablePatch,
               .offsetIgnoresBase = true,
               .itemNumber = ItemNumber::kEntryOffset},
    KindTraits{.kind = CommandKind::kTableSetting,
               .includedFile = IncludedFile::kSize,
               .noDataField = true},
    KindTraits{.kind = CommandKind::kBase,
               .takesPositionMark = true,
               .includedFile = IncludedFile::kSize,
               .noDataField = true},
};

constexpr bool everyKindHasItsRow() {
  for (std::size_t i = 0; i < kKindTraits.size(); ++i) {
    if (static_cast<std::size_t>(kKindTraits[i].kind) != i) return false;
  }
  return static_cast<std::size_t>(CommandKind::kBase) + 1 == kKindTraits.size();
}
static_assert(everyKindHasItsRow(), "a row a kind, in the order of the kinds");

// The interpreter relies on these: a kind without a data field has no items,
// a test changes nothing, and units go in front only where bytes are put in.
constexpr bool rowsHoldTogether() {
  for (const KindTraits& row : kKindTraits) {
    if (row.noDataField != (row.itemNumber == ItemNumber::kNone)) return false;
    if (row.compares && !row.onlyReads) return false;
    if (row.goesInFront && row.biasStep <= 0) return false;
  }
  return true;
}
static_assert(rowsHoldTogether(), "a row asks for what the interpreter cannot do");

constexpr const KindTraits& traitsOf(CommandKind kind) {
  return kKindTraits[static_cast<std::size_t>(kind)];
}

// The kinds whose row answers `question` (a trait, or a test of a row) with
// yes, a bit a kind.
template <auto question>
inline constexpr unsigned kKindsWhere = [] {
  unsigned kinds = 0;
  for (const KindTraits& row : kKindTraits) {
    if (std::invoke(question, row)) kinds |= 1u << static_cast<unsigned>(row.kind);
  }
  return kinds;
}();

// The answer for one kind, asked on every line: a comparison when one kind
// answers yes, or all but one, and a bit test otherwise, which cost what the
// comparisons of kinds they stand for would, where a load from the row would
// cost more.
template <auto question>
constexpr bool traitOf(CommandKind kind) {
  constexpr unsigned kYes = kKindsWhere<question>;
  constexpr unsigned kNo = ((1u << kKindTraits.size()) - 1) & ~kYes;
  auto bit = static_cast<unsigned>(kind);
  if constexpr (std::has_single_bit(kYes)) {
    return bit == static_cast<unsigned>(std::countr_zero(kYes));
  } else if constexpr (std::has_single_bit(kNo)) {
    return bit != static_cast<unsigned>(std::countr_zero(kNo));
  } else {
    return ((kYes >> bit) & 1u) != 0;
  }
}

// Whether the first number of the kind's items stands for `number`.
template <ItemNumber number>
constexpr bool itemsAre(CommandKind kind) {
  return traitOf<[](const KindTraits& row) { return row.itemNumber == number; }>(kind);
}

// Its units take bytes out of the output, which must be there to take.
constexpr bool removesBytes(CommandKind kind) {
  return traitOf<[](const KindTraits& row) { return row.biasStep < 0; }>(kind);
}

// The section is rebuilt in a copy once such a command is read.
constexpr bool insertsOrDeletes(CommandKind kind) {
  return traitOf<[](const KindTraits& row) { return row.biasStep != 0; }>(kind);
}

}  // namespace welpor
