#include "patch/included_bytes.h"

#include <algorithm>
#include <string>

#include "patch/command_report.h"
#include "platform/file_system.h"

namespace welpor {

namespace {

// A file whose bytes cannot be read (a folder, say) has no bytes to give,
// even to the commands that use only its size.
ErrorNumber readProbe(Handle handle) {
  std::uint8_t probe = 0;
  return fileSystem().read(handle, &probe, 1).error;
}

// The size, by a seek to the end; the file is left at its start.
SysResult<std::int64_t> measure(Handle handle) {
  FileSystem& files = fileSystem();
  SysResult<std::int64_t> size = files.seek(handle, 0, Whence::kEnd);
  if (size.failed()) return size;
  SysResult<std::int64_t> start = files.seek(handle, 0, Whence::kStart);
  if (start.value != 0) return {-1, start.error};
  return size;
}

}  // namespace

ResultCode openIncludedBytes(std::string_view name, IncludedBytes& included) {
  SysResult<Handle> opened = fileSystem().open(std::string(name), OpenMode::kReadOnly, 0);
  if (opened.failed()) return reportUnableToInclude(name, opened.error);
  SysResult<std::int64_t> size{-1, readProbe(opened.value)};
  if (!size.failed()) size = measure(opened.value);
  if (size.value < 0) {
    fileSystem().close(opened.value);
    return reportUnableToInclude(name, size.error);
  }
  included = IncludedBytes{opened.value, name, size.value};
  return kSuccess;
}

IncludedBytesGuard::~IncludedBytesGuard() {
  if (bytes.handle >= 0) fileSystem().close(bytes.handle);
}

bool IncludedByteStream::byteAt(std::int64_t index, std::uint8_t& byte) {
  if (index >= blockStart_ + blockLength_) {
    std::int64_t wanted = std::min<std::int64_t>(kBlockSize, included_.size - index);
    SysResult<long> n = fileSystem().read(included_.handle, block_, static_cast<std::size_t>(wanted));
    if (wanted <= 0 || n.value != wanted) {
      failure_ = reportUnableToInclude(included_.name, n.error);
      return false;
    }
    blockStart_ = index;
    blockLength_ = n.value;
  }
  byte = block_[index - blockStart_];
  return true;
}

}  // namespace welpor
