#include "section/image_copy.h"

#include <algorithm>

namespace welpor {

CopyFailure copyImageToFile(const ByteImage& image, std::int64_t from, std::int64_t count,
                            Handle destination) {
  static constexpr std::int64_t kBlockSize = 8192;
  std::uint8_t buffer[kBlockSize];
  while (count > 0) {
    std::size_t n = static_cast<std::size_t>(std::min(count, kBlockSize));
    SysResult<long> read = image.read(from, buffer, n);
    if (read.value != static_cast<long>(n)) return {CopyFailure::Side::kRead, read.error};
    SysResult<long> written = fileSystem().write(destination, buffer, n);
    if (written.value != static_cast<long>(n)) return {CopyFailure::Side::kWrite, written.error};
    from += static_cast<std::int64_t>(n);
    count -= static_cast<std::int64_t>(n);
  }
  return {};
}

}  // namespace welpor
