// The differences of two byte strings of the same size, found by comparing
// them byte for byte: every maximal run of differing bytes is one edit, and
// runs at most `mergeGap` equal bytes apart are joined.
#pragma once

#include <cstddef>

#include "diff/byte_view.h"
#include "diff/edit.h"

namespace welpor::diff {

// `original` and `changed` must have the same size.
EditList compareEqualSize(ByteView original, ByteView changed, std::size_t mergeGap);

}  // namespace welpor::diff
