#include "patch/included_bytes.h"

#include <algorithm>
#include <string>

#include "patch/command_report.h"
#include "platform/file_system.h"
#include "platform/system_error.h"

namespace welpor {

namespace {

// A file whose bytes cannot be read (a folder, say) has no bytes to give,
// even to the commands that use only its size.
bool readable(Handle handle) {
  std::uint8_t probe = 0;
  return fileSystem().read(handle, &probe, 1) >= 0 && systemError() == 0;
}

// The size, by a seek to the end; the file is left at its start.
std::int64_t measure(Handle handle) {
  FileSystem& files = fileSystem();
  std::int64_t size = files.seek(handle, 0, Whence::kEnd);
  if (size < 0 || files.seek(handle, 0, Whence::kStart) != 0) return -1;
  return size;
}

}  // namespace

ResultCode openIncludedBytes(std::string_view name, IncludedBytes& included) {
  clearSystemError();
  Handle handle = fileSystem().open(std::string(name), OpenMode::kReadOnly, 0);
  if (handle < 0) return reportUnableToInclude(name);
  std::int64_t size = readable(handle) ? measure(handle) : -1;
  if (size < 0) {
    reportUnableToInclude(name);
    fileSystem().close(handle);
    return 24;
  }
  included = IncludedBytes{handle, name, size};
  return kSuccess;
}

IncludedBytesGuard::~IncludedBytesGuard() {
  if (bytes.handle >= 0) fileSystem().close(bytes.handle);
}

bool IncludedByteStream::byteAt(std::int64_t index, std::uint8_t& byte) {
  if (index >= blockStart_ + blockLength_) {
    std::int64_t wanted = std::min<std::int64_t>(kBlockSize, included_.size - index);
    clearSystemError();
    long n = fileSystem().read(included_.handle, block_, static_cast<std::size_t>(wanted));
    if (wanted <= 0 || n != wanted) {
      reportUnableToInclude(included_.name);
      return false;
    }
    blockStart_ = index;
    blockLength_ = n;
  }
  byte = block_[index - blockStart_];
  return true;
}

}  // namespace welpor
