// The bytes of a file mapped read-only into memory from a handle that
// fileSystem() opened; the mapping outlives the handle.
#pragma once

#include <cstddef>

#include "platform/file_system.h"

namespace welpor {

// Maps the first `size` bytes (more than 0) of the open file of `handle`,
// for reading front to back. nullptr on failure.
SysResult<const unsigned char*> mapForReading(Handle handle, std::size_t size);
// Undoes a mapping of mapForReading().
void unmap(const unsigned char* bytes, std::size_t size);

}  // namespace welpor
