#include "core/output_buffer.h"

#include <algorithm>

namespace welpor {

bool OutputBuffer::continuesLastRun(std::int64_t command, std::int64_t offset, int width,
                                    std::int64_t offsetStep) const {
  if (runs_.empty()) return false;
  const HeldRun& last = runs_.back();
  if (last.catchUp) return false;
  std::int64_t units = static_cast<std::int64_t>(bytes_.size() - last.bufferStart) / last.width;
  return last.command == command && last.width == width && last.offsetStep == offsetStep &&
         offset == last.offset + units * last.offsetStep;
}

void OutputBuffer::hold(std::int64_t at, const std::uint8_t* bytes, std::size_t count, HeldRun run) {
  if (bytes_.empty()) start_ = at;
  if (!run.line.empty() || runs_.empty()) {
    run.bufferStart = bytes_.size();
    runs_.push_back(std::move(run));
  }
  bytes_.insert(bytes_.end(), bytes, bytes + count);
}

bool OutputBuffer::flush(ErrorNumber& error) {
  error = 0;
  if (bytes_.empty()) return true;
  FileSystem& files = fileSystem();
  SysResult<std::int64_t> moved = files.seek(handle_, start_, Whence::kStart);
  bool failed = moved.failed() || moved.value != start_;
  error = moved.error;
  std::size_t written = 0;
  while (!failed && written < bytes_.size()) {
    SysResult<long> n = files.write(handle_, bytes_.data() + written, bytes_.size() - written);
    failed = n.failed() || n.value <= 0;
    error = n.error;
    if (n.value > 0) written += static_cast<std::size_t>(n.value);
  }
  if (failed) {
    auto run = std::upper_bound(runs_.begin(), runs_.end(), written,
                                [](std::size_t at, const HeldRun& held) { return at < held.bufferStart; });
    const HeldRun& hit = *std::prev(run);
    failedInCatchUp_ = hit.catchUp;
    if (hit.catchUp) {
      failed_ = {hit.line, hit.location, hit.offset, hit.firstByte};
    } else {
      std::size_t unit = (written - hit.bufferStart) / static_cast<std::size_t>(hit.width);
      failed_ = {hit.line, hit.location, hit.offset + static_cast<std::int64_t>(unit) * hit.offsetStep,
                 bytes_[hit.bufferStart + unit * static_cast<std::size_t>(hit.width)]};
    }
  }
  bytes_.clear();
  runs_.clear();
  return !failed;
}

}  // namespace welpor
