// Address space of any size for tests of offsets past 4 GiB: anonymous,
// reserved without backing, reading as zeros; only the pages a test writes
// or reads take memory.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <span>

namespace welpor {

class ReservedBytes {
 public:
  explicit ReservedBytes(std::size_t size)
      : size_(size),
        data_(::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0)) {}
  ~ReservedBytes() {
    if (ok()) ::munmap(data_, size_);
  }
  ReservedBytes(const ReservedBytes&) = delete;
  ReservedBytes& operator=(const ReservedBytes&) = delete;

  bool ok() const { return data_ != MAP_FAILED; }
  unsigned char* data() const { return static_cast<unsigned char*>(data_); }
  std::span<const unsigned char> view() const { return {data(), size_}; }

 private:
  std::size_t size_;
  void* data_;
};

}  // namespace welpor
