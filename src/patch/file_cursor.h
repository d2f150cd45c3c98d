// A file handle together with the position it is known to stand at, so that
// a command positions a handle only where it does not stand already: units
// that follow one another cost a read or a write, not a seek besides.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file_system.h"

namespace welpor {

class FileCursor {
 public:
  explicit FileCursor(Handle handle) : handle_(handle) {}
  FileCursor(const FileCursor&) = delete;
  FileCursor& operator=(const FileCursor&) = delete;

  Handle handle() const { return handle_; }
  // True once this cursor has read, written or positioned the handle.
  bool used() const { return used_; }
  bool standsAt(std::int64_t position) const { return known_ && at_ == position; }

  // Positions the handle at `position` (from the start) unless it is known
  // to stand there. `value` tells whether it got there.
  SysResult<bool> moveTo(std::int64_t position);
  SysResult<long> read(void* buffer, std::size_t count);
  SysResult<long> write(const void* buffer, std::size_t count);
  // Where the handle stands (-1 when that cannot be told).
  SysResult<std::int64_t> current();
  // The size of the file (-1 on failure); the handle is left at its end.
  SysResult<std::int64_t> end();
  // Another operation moved the handle `count` bytes on from where it stood.
  void advance(std::int64_t count);
  // Another operation left the handle at a place not known.
  void forget() { known_ = false; }

 private:
  void moved(const SysResult<long>& result);

  Handle handle_;
  std::int64_t at_ = 0;
  bool known_ = false;
  bool used_ = false;
};

}  // namespace welpor
