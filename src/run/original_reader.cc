#include "run/original_reader.h"

#include <cerrno>
#include <string_view>

namespace welpor {

// Spans are gathered while each lies near the last and all fit in one
// window, then the stretch from the first to the last is read once; spans
// far apart (writes scattered over an image) cost a read of their own bytes
// each, never of the bytes between them.
void OriginalReader::take(std::int64_t at, std::int64_t length) {
  if (error_ != 0) return;
  if (liesInAHole(at, length)) {
    if (!pending_.empty()) readPending();
    ranges_.append(at, std::string(static_cast<std::size_t>(length), '\0'));
    return;
  }
  bool fits = !pending_.empty() && at - pendingEnd() <= kGap &&
              at + length - pending_.front().first <= kWindow && pending_.size() < kMostPending;
  if (!pending_.empty() && !fits) readPending();
  pending_.emplace_back(at, length);
}

ErrorNumber OriginalReader::finish() {
  if (error_ == 0 && !pending_.empty()) readPending();
  return error_;
}

// Asked of the file once for each hole and each stretch of data the spans
// meet, in offset order.
bool OriginalReader::liesInAHole(std::int64_t at, std::int64_t length) {
  if (at >= knownEnd_) learnAround(at);
  return at >= holeStart_ && at + length <= holeEnd_;
}

void OriginalReader::learnAround(std::int64_t at) {
  FileSystem& files = fileSystem();
  SysResult<std::int64_t> data = files.nextData(file_, at);
  if (data.failed()) {
    // ENXIO: a hole to the end. Another failure: nothing known, all read.
    if (data.error == ENXIO) {
      holeStart_ = at;
      holeEnd_ = kNoEnd;
    }
    knownEnd_ = kNoEnd;
    return;
  }
  if (data.value > at) {
    holeStart_ = at;
    holeEnd_ = knownEnd_ = data.value;
    return;
  }
  SysResult<std::int64_t> hole = files.nextHole(file_, at);
  knownEnd_ = hole.failed() ? kNoEnd : hole.value;
}

void OriginalReader::readPending() {
  std::int64_t start = pending_.front().first;
  window_.resize(static_cast<std::size_t>(pendingEnd() - start));
  SysResult<long> read = fileSystem().readAt(file_, window_.data(), window_.size(), start);
  if (read.value != static_cast<long>(window_.size())) {
    error_ = read.error != 0 ? read.error : EIO;
    return;
  }
  for (auto [at, length] : pending_) {
    ranges_.append(at, std::string_view(window_).substr(static_cast<std::size_t>(at - start),
                                                        static_cast<std::size_t>(length)));
  }
  pending_.clear();
}

}  // namespace welpor
