// The changed bytes as a list of pieces, in order, as a delta tool finds
// them: each piece is a stretch of the original (at any offset) that the
// changed bytes follow with small differences, such as compiled code that
// moved with the addresses in it, or bytes that are new. Exact seeds of 12
// bytes are looked up in an index of the original at every fourth offset,
// and grown both ways while most bytes agree; the offset of the previous
// piece is tried first, so that a stretch that moved stays one piece.
// Memory beyond the inputs: 4 bytes per original byte (the index).
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "diff/byte_view.h"

namespace welpor::diff {

struct Piece {
  std::size_t changedStart = 0;
  std::size_t length = 0;
  // Where in the original the piece's bytes are taken from, with their
  // differences; none for new bytes.
  std::optional<std::size_t> originalStart;
  friend bool operator==(const Piece&, const Piece&) = default;
};

// Pieces that cover `changed` from its start to its end, none empty.
std::vector<Piece> findPieces(ByteView original, ByteView changed);

}  // namespace welpor::diff
