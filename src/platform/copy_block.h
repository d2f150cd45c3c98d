// Copies a run of bytes from one handle's current position to another's,
// in blocks of 8192 bytes: one read and one write per block.
#pragma once

#include <cstdint>

#include "platform/file_system.h"

namespace welpor {

// Where a block copy stopped short, and the host error of the call that did
// (0 when a read met the end of its file early).
struct CopyFailure {
  enum class Side { kNone, kRead, kWrite };
  Side side = Side::kNone;
  ErrorNumber error = 0;

  bool failed() const { return side != Side::kNone; }
};

// Copies `count` bytes (a count of 0 or less copies nothing). On a short read
// or write it stops and says which; bytes copied so far stay written.
CopyFailure copyBlock(Handle source, Handle destination, std::int64_t count);

}  // namespace welpor
