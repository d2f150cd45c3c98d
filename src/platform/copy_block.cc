#include "platform/copy_block.h"

#include <algorithm>

namespace welpor {

CopyFailure copyBlock(Handle source, Handle destination, std::int64_t count) {
  static constexpr std::int64_t kBlockSize = 8192;
  char buffer[kBlockSize];
  FileSystem& files = fileSystem();
  while (count > 0) {
    std::size_t n = static_cast<std::size_t>(std::min(count, kBlockSize));
    SysResult<long> read = files.read(source, buffer, n);
    if (read.value != static_cast<long>(n)) return {CopyFailure::Side::kRead, read.error};
    SysResult<long> written = files.write(destination, buffer, n);
    if (written.value != static_cast<long>(n)) return {CopyFailure::Side::kWrite, written.error};
    count -= static_cast<std::int64_t>(n);
  }
  return {};
}

}  // namespace welpor
