/*
 * Passes calls to the host until a budget of bytes is spent, then answers with the error chosen
 * for that direction. The read budget is shared by read(), readAt() and copyRange(), the write
 * budget by write() and copyRange(), so the order of calls decides which one meets the fault.
 */
#include "support/faulty_file_system.h"

#include <algorithm>

namespace welpor {

SysResult<long> FaultyFileSystem::read(Handle handle, void* buffer, std::size_t count) {
  std::int64_t allowed = std::min<std::int64_t>(static_cast<std::int64_t>(count), readBudget_);
  // A request for 0 bytes still goes to the host, even when the budget is spent.
  if (allowed <= 0 && count > 0) return {0, readError_};
  SysResult<long> n = host().read(handle, buffer, static_cast<std::size_t>(allowed));
  // The unlimited value is left as it is, since taking bytes off it would turn it into an ordinary
  // budget.
  if (n.value > 0 && readBudget_ != kUnlimited) readBudget_ -= n.value;
  // With 5 bytes left, a read of 8 returns 5 together with the error. If the host gives only 3, as
  // near the end of a file, no error is added.
  if (!n.failed() && n.value == allowed && static_cast<std::size_t>(allowed) < count) {
    n.error = readError_;
  }
  return n;
}

SysResult<long> FaultyFileSystem::readAt(Handle handle, void* buffer, std::size_t count,
                                         std::int64_t offset) {
  std::int64_t allowed = std::min<std::int64_t>(static_cast<std::int64_t>(count), readBudget_);
  if (allowed <= 0 && count > 0) return {0, readError_};
  SysResult<long> n = host().readAt(handle, buffer, static_cast<std::size_t>(allowed), offset);
  if (n.value > 0 && readBudget_ != kUnlimited) readBudget_ -= n.value;
  if (!n.failed() && n.value == allowed && static_cast<std::size_t>(allowed) < count) {
    n.error = readError_;
  }
  return n;
}

// The source is read before the destination is written, so a spent read
// budget says its error first.
SysResult<long> FaultyFileSystem::copyRange(Handle source, Handle destination, std::size_t count) {
  ++copyRangeCalls_;
  if (copyRangeError_ != 0) return {0, copyRangeError_};
  // The smallest of the three rules: for 10 bytes with 8 left to read and 4 to write, 4 are moved,
  // the write budget reaches 0 and the write error is reported.
  std::int64_t allowed = std::min({static_cast<std::int64_t>(count), readBudget_, writeBudget_});
  if (allowed <= 0 && count > 0) return {0, readBudget_ <= 0 ? readError_ : writeError_};
  SysResult<long> n = host().copyRange(source, destination, static_cast<std::size_t>(allowed));
  if (n.value > 0 && readBudget_ != kUnlimited) readBudget_ -= n.value;
  if (n.value > 0 && writeBudget_ != kUnlimited) writeBudget_ -= n.value;
  if (!n.failed() && n.value == allowed && static_cast<std::size_t>(allowed) < count) {
    n.error = readBudget_ <= 0 ? readError_ : writeError_;
  }
  return n;
}

// With 3 bytes left, a write of 5 puts down 3 and returns that count along with the error, and the
// next write gets the error alone.
SysResult<long> FaultyFileSystem::write(Handle handle, const void* buffer, std::size_t count) {
  std::int64_t allowed = std::min<std::int64_t>(static_cast<std::int64_t>(count), writeBudget_);
  if (allowed <= 0 && count > 0) return {0, writeError_};
  SysResult<long> n = host().write(handle, buffer, static_cast<std::size_t>(allowed));
  if (n.value > 0 && writeBudget_ != kUnlimited) writeBudget_ -= n.value;
  if (!n.failed() && static_cast<std::size_t>(n.value) < count) n.error = writeError_;
  return n;
}

ErrorNumber FaultyFileSystem::close(Handle handle) {
  // The host closes first, so a planned error does not leave the handle open.
  ErrorNumber error = host().close(handle);
  return closeError_ != 0 ? closeError_ : error;
}

}  // namespace welpor
