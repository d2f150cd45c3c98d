// Writes a range of an image into a real file: the copy of the target's bytes
// into a separate output, from the bytes the run sees; the pieces of real
// files are copied from those files, inside the kernel where the host can.
#pragma once

#include <cstdint>

#include "core/byte_image.h"
#include "platform/copy_block.h"

namespace welpor {

// Writes `image`'s [from, from + count) at `destination`'s position, piece by
// piece. On a short read or write it stops and says which; bytes written so
// far stay written (within a piece, as copyBlock leaves them). A count of 0
// or less writes nothing.
CopyFailure copyImageToFile(const ByteImage& image, std::int64_t from, std::int64_t count,
                            Handle destination);
// The same, keeping what the copies ask of their handles in `ends`.
CopyFailure copyImageToFile(const ByteImage& image, std::int64_t from, std::int64_t count,
                            Handle destination, CopyEnds& ends);

}  // namespace welpor
