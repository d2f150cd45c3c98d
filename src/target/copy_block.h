// Copies a run of bytes from one handle's current position to another's,
// in blocks of 8192 bytes: one read and one write per block.
#pragma once

#include <cstdint>

#include "platform/file_system.h"

namespace welpor {

// True when all `count` bytes were copied (a count of 0 or less copies
// nothing). On a short read or write, reports it ("read(2)" or "write(2)")
// and returns false; bytes copied so far stay written.
bool copyBlock(Handle source, Handle destination, std::int64_t count);

}  // namespace welpor
