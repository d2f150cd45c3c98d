/*
 * Wraps mmap and munmap; the caller keeps the size, which unmapping needs again.
 */
#include "platform/mapped_file.h"

#include <sys/mman.h>

#include <cerrno>

namespace welpor {

SysResult<const unsigned char*> mapForReading(Handle handle, std::size_t size) {
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, handle, 0);
  // mmap reports failure as MAP_FAILED, which is not null, so it becomes nullptr here.
  if (mapped == MAP_FAILED) return {nullptr, errno};
  ::madvise(mapped, size, MADV_SEQUENTIAL);
  return {static_cast<const unsigned char*>(mapped), 0};
}

void unmap(const unsigned char* bytes, std::size_t size) {
  ::munmap(const_cast<unsigned char*>(bytes), size);
}

}  // namespace welpor
