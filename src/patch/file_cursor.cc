/*
 * Keeps at_ and known_ in step with the handle, so that moveTo and current can answer without a
 * seek. Each seek made here sets both from its result, reads and writes go through moved, and a
 * failed seek clears known_, which makes the next moveTo seek again.
 */
#include "patch/file_cursor.h"

namespace welpor {

SysResult<bool> FileCursor::moveTo(std::int64_t position) {
  used_ = true;
  if (standsAt(position)) return {true, 0};
  SysResult<std::int64_t> reached = fileSystem().seek(handle_, position, Whence::kStart);
  known_ = !reached.failed();
  at_ = reached.value;
  return {reached.value == position, reached.error};
}

SysResult<long> FileCursor::read(void* buffer, std::size_t count) {
  used_ = true;
  SysResult<long> n = fileSystem().read(handle_, buffer, count);
  moved(n);
  return n;
}

SysResult<long> FileCursor::write(const void* buffer, std::size_t count) {
  used_ = true;
  SysResult<long> n = fileSystem().write(handle_, buffer, count);
  moved(n);
  return n;
}

SysResult<std::int64_t> FileCursor::current() {
  // A known position implies an earlier call through this cursor, so used_ is already set here.
  if (known_) return {at_, 0};
  used_ = true;
  SysResult<std::int64_t> reached = fileSystem().seek(handle_, 0, Whence::kCurrent);
  known_ = !reached.failed();
  at_ = reached.value;
  return reached;
}

SysResult<std::int64_t> FileCursor::end() {
  used_ = true;
  SysResult<std::int64_t> reached = fileSystem().seek(handle_, 0, Whence::kEnd);
  known_ = !reached.failed();
  at_ = reached.value;
  return reached;
}

void FileCursor::advance(std::int64_t count) {
  used_ = true;
  // Leaves known_ alone: if the position was unknown, at_ means nothing until a seek succeeds and
  // replaces it.
  at_ += count;
}

// A call that failed before it moved a byte leaves the handle where nobody
// can tell; one that moved some bytes moved it by that many.
void FileCursor::moved(const SysResult<long>& result) {
  if (result.failed() && result.value == 0) {
    known_ = false;
    return;
  }
  at_ += result.value;
}

}  // namespace welpor
