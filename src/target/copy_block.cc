/*
 * The loop moves the bytes through one stack buffer and counts down what remains, so only the last
 * block can be short.
 */
#include "target/copy_block.h"

#include <algorithm>

#include "driver/report.h"
#include "platform/system_error.h"

namespace welpor {

bool copyBlock(Handle source, Handle destination, std::int64_t count) {
  static constexpr std::int64_t kBlockSize = 8192;
  char buffer[kBlockSize];
  FileSystem& files = fileSystem();
  while (count > 0) {
    std::size_t n = static_cast<std::size_t>(std::min(count, kBlockSize));
    // A read that merely meets the end of the file sets no error, so an earlier one would
    // otherwise be reported.
    clearSystemError();
    if (files.read(source, buffer, n) != static_cast<long>(n)) {
      reportSystemError("read(2)");
      return false;
    }
    clearSystemError();
    if (files.write(destination, buffer, n) != static_cast<long>(n)) {
      reportSystemError("write(2)");
      return false;
    }
    count -= static_cast<std::int64_t>(n);
  }
  return true;
}

}  // namespace welpor
