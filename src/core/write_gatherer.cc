#include "core/write_gatherer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace welpor {

// A block that holds a hole is written through unit by unit, so that no
// block of the hole is filled in: asked first, it needs no read at all.
ErrorNumber WriteGatherer::openBlock(std::int64_t start) {
  FileSystem& files = fileSystem();
  blockStart_ = start;
  dirtyStart_ = dirtyEnd_ = 0;
  first_ = {};
  bytes_.clear();
  // A block at or past the file's end has nothing to hold.
  direct_ = start >= size_;
  if (direct_) return 0;
  std::int64_t end = std::min(start + kBlockSize, size_);
  direct_ = start < holeEnd_ && end > holeStart_;
  if (direct_) return 0;
  SysResult<std::int64_t> hole = files.nextHole(handle_, start);
  if (hole.failed()) {
    blockStart_ = -1;
    return hole.error;
  }
  direct_ = hole.value < end;
  if (direct_) {
    learnHole(hole.value);
    return 0;
  }
  bytes_.resize(static_cast<std::size_t>(kBlockSize));
  SysResult<long> read = files.readAt(handle_, bytes_.data(), bytes_.size(), start);
  if (read.failed()) {
    blockStart_ = -1;
    return read.error;
  }
  bytes_.resize(static_cast<std::size_t>(read.value));
  direct_ = bytes_.empty();
  return 0;
}

// Where the hole that starts at `start` ends, so that the blocks after this
// one that lie in it need no call (writes scattered over a sparse image meet
// one hole after another). Not known where the call fails: each block asks.
void WriteGatherer::learnHole(std::int64_t start) {
  if (start >= size_) return;
  SysResult<std::int64_t> data = fileSystem().nextData(handle_, start);
  if (data.failed() && data.error != ENXIO) return;
  holeStart_ = start;
  holeEnd_ = data.failed() ? size_ : data.value;
}

WriteGatherer::Taken WriteGatherer::take(std::int64_t at, const std::uint8_t* bytes,
                                         std::size_t count, ErrorNumber& error) {
  error = 0;
  std::int64_t start = at - at % kBlockSize;
  if (blockStart_ != start) {
    if ((error = flush()) != 0) return Taken::kDirect;
    if ((error = openBlock(start)) != 0) return Taken::kUnreadable;
  }
  std::int64_t from = at - start;
  std::int64_t to = from + static_cast<std::int64_t>(count);
  if (direct_ || to > static_cast<std::int64_t>(bytes_.size())) {
    size_ = std::max(size_, at + static_cast<std::int64_t>(count));
    return Taken::kDirect;
  }
  std::memcpy(bytes_.data() + from, bytes, count);
  if (dirtyEnd_ == dirtyStart_) {
    dirtyStart_ = from;
    dirtyEnd_ = to;
    return Taken::kHeldFirst;
  }
  dirtyStart_ = std::min(dirtyStart_, from);
  dirtyEnd_ = std::max(dirtyEnd_, to);
  return Taken::kHeld;
}

void WriteGatherer::layOver(std::int64_t offset, std::uint8_t* buffer, std::size_t count) const {
  if (blockStart_ < 0 || dirtyEnd_ <= dirtyStart_) return;
  std::int64_t from = std::max(offset, blockStart_ + dirtyStart_);
  std::int64_t to = std::min(offset + static_cast<std::int64_t>(count), blockStart_ + dirtyEnd_);
  if (from >= to) return;
  std::memcpy(buffer + (from - offset), bytes_.data() + (from - blockStart_),
              static_cast<std::size_t>(to - from));
}

ErrorNumber WriteGatherer::flush() {
  std::int64_t start = blockStart_;
  // Let go before the write, so that even after a failure the next take() reads the block afresh.
  blockStart_ = -1;
  if (start < 0 || dirtyEnd_ <= dirtyStart_) return 0;
  FileSystem& files = fileSystem();
  std::size_t count = static_cast<std::size_t>(dirtyEnd_ - dirtyStart_);
  SysResult<std::int64_t> moved = files.seek(handle_, start + dirtyStart_, Whence::kStart);
  SysResult<long> written{};
  if (!moved.failed()) written = files.write(handle_, bytes_.data() + dirtyStart_, count);
  dirtyStart_ = dirtyEnd_ = 0;
  ErrorNumber error = moved.failed() ? moved.error : written.error;
  // A write that stops short without an error of its own counts as a failure too.
  if (error == 0 && written.value != static_cast<long>(count)) error = EIO;
  if (error != 0) failed_ = first_;
  return error;
}

}  // namespace welpor
