#include "support/faulty_file_system.h"

#include <algorithm>

#include "platform/system_error.h"

namespace welpor {

Handle FaultyFileSystem::open(const std::string& name, OpenMode mode, unsigned permissions) {
  return host().open(name, mode, permissions);
}

long FaultyFileSystem::read(Handle handle, void* buffer, std::size_t count) {
  std::int64_t allowed = std::min<std::int64_t>(static_cast<std::int64_t>(count), readBudget_);
  if (allowed <= 0 && count > 0) {
    if (readError_ == 0) return 0;
    setSystemError(readError_);
    return -1;
  }
  long n = host().read(handle, buffer, static_cast<std::size_t>(allowed));
  if (n > 0 && readBudget_ != kUnlimited) readBudget_ -= n;
  return n;
}

long FaultyFileSystem::write(Handle handle, const void* buffer, std::size_t count) {
  std::int64_t allowed = std::min<std::int64_t>(static_cast<std::int64_t>(count), writeBudget_);
  if (allowed <= 0 && count > 0) {
    setSystemError(writeError_);
    return -1;
  }
  long n = host().write(handle, buffer, static_cast<std::size_t>(allowed));
  if (n > 0 && writeBudget_ != kUnlimited) writeBudget_ -= n;
  if (n >= 0 && static_cast<std::size_t>(n) < count) setSystemError(writeError_);
  return n;
}

int FaultyFileSystem::close(Handle handle) {
  int status = host().close(handle);
  if (closeError_ == 0) return status;
  setSystemError(closeError_);
  return -1;
}

}  // namespace welpor
