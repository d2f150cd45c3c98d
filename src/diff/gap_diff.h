// The shortest byte-level edit script between two short stretches that the
// block aligner could not anchor, by the O(ND) greedy method, with the
// number of edited bytes bounded so that time and memory stay small.
#pragma once

#include <cstddef>
#include <optional>

#include "diff/byte_view.h"
#include "diff/edit.h"

namespace welpor::diff {

struct GapDiffBound {
  // The most inserted plus deleted bytes looked for; memory is about
  // 8 * (maxDistance + 1)^2 bytes.
  int maxDistance = 128;
};

// The edits that turn original[originalStart, originalEnd) into
// changed[changedStart, changedEnd), with offsets in the whole strings; or
// nothing when more than `bound.maxDistance` bytes would have to be inserted
// and deleted.
std::optional<EditList> diffGap(ByteView original, std::size_t originalStart,
                                std::size_t originalEnd, ByteView changed, std::size_t changedStart,
                                std::size_t changedEnd, GapDiffBound bound = {});

}  // namespace welpor::diff
