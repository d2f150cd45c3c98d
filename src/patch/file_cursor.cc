#include "patch/file_cursor.h"

namespace welpor {

bool FileCursor::moveTo(std::int64_t position) {
  used_ = true;
  if (standsAt(position)) return true;
  std::int64_t reached = fileSystem().seek(handle_, position, Whence::kStart);
  known_ = reached >= 0;
  at_ = reached;
  return reached == position;
}

long FileCursor::read(void* buffer, std::size_t count) {
  used_ = true;
  long n = fileSystem().read(handle_, buffer, count);
  moved(n);
  return n;
}

long FileCursor::write(const void* buffer, std::size_t count) {
  used_ = true;
  long n = fileSystem().write(handle_, buffer, count);
  moved(n);
  return n;
}

std::int64_t FileCursor::current() {
  if (known_) return at_;
  used_ = true;
  std::int64_t reached = fileSystem().seek(handle_, 0, Whence::kCurrent);
  known_ = reached >= 0;
  at_ = reached;
  return reached;
}

std::int64_t FileCursor::end() {
  used_ = true;
  std::int64_t reached = fileSystem().seek(handle_, 0, Whence::kEnd);
  known_ = reached >= 0;
  at_ = reached;
  return reached;
}

void FileCursor::advance(std::int64_t count) {
  used_ = true;
  at_ += count;
}

void FileCursor::moved(long count) {
  if (count < 0) {
    known_ = false;
    return;
  }
  at_ += count;
}

}  // namespace welpor
