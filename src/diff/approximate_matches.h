// The changed bytes as a list of pieces, in order, as a delta tool finds
// them: each piece is a stretch of the original (at any offset) that the
// changed bytes follow with small differences, such as compiled code that
// moved with the addresses in it, or bytes that are new. Exact seeds of 12
// bytes are looked up in an index of the original at every fourth offset,
// and grown both ways while most bytes agree; the offset of the previous
// piece is tried first, so that a stretch that moved stays one piece.
// Memory beyond the inputs: the index, 2 to 4 bytes per original byte up to
// its ceiling, and the pieces found. Past the ceiling the seeds are further
// apart and stretches shorter than their stride may pass unseen.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "diff/byte_view.h"
#include "diff/index_ceiling.h"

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
// `indexCeiling` bounds the seed index of the original (seed_index.h).
std::vector<Piece> findPieces(ByteView original, ByteView changed,
                              std::size_t indexCeiling = kIndexCeiling);

}  // namespace welpor::diff
