// A byte-level alignment of two byte strings of any sizes, as the list of
// edits that turn the original into the changed one, in increasing order of
// offsets in both. Equal blocks are found by hashing the original's blocks;
// the stretches between them are aligned byte by byte where they are short.
// Memory beyond the inputs: under 0.7 bytes per original byte up to the
// index's ceiling, the ceiling beyond it (block_index.h), and the edits.
#pragma once

#include <cstddef>

#include "diff/byte_view.h"
#include "diff/edit.h"
#include "diff/index_ceiling.h"

namespace welpor::diff {

// Edits at most `mergeGap` equal bytes apart are joined; `indexCeiling`
// bounds the index of the original's blocks.
EditList alignBytes(ByteView original, ByteView changed, std::size_t mergeGap,
                    std::size_t indexCeiling = kIndexCeiling);

}  // namespace welpor::diff
