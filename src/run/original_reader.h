// Reads the original bytes of the spans a run writes in place into their
// journal's ranges, in offset order, with few calls: spans near each other
// are read as one stretch, and spans in a hole of a sparse file are zeros
// that need no read. The ranges hold exactly the bytes a read of each span
// would have given.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/original_ranges.h"

namespace welpor {

class OriginalReader {
 public:
  OriginalReader(Handle file, OriginalRanges& ranges) : file_(file), ranges_(ranges) {}

  // The span [at, at + length); each at or after the end of the last.
  void take(std::int64_t at, std::int64_t length);
  // Reads what is gathered still; the first failure, or 0.
  ErrorNumber finish();

 private:
  static constexpr std::int64_t kWindow = 1 << 20;
  static constexpr std::size_t kMostPending = 4096;
  // Spans further apart are read on their own: the bytes between them would
  // cost more to read than a call does.
  static constexpr std::int64_t kGap = 4096;
  static constexpr std::int64_t kNoEnd = std::numeric_limits<std::int64_t>::max();

  bool liesInAHole(std::int64_t at, std::int64_t length);
  void learnAround(std::int64_t at);
  void readPending();
  std::int64_t pendingEnd() const { return pending_.back().first + pending_.back().second; }

  Handle file_;
  OriginalRanges& ranges_;
  // What the file was found to hold up to `knownEnd_`: the hole
  // [holeStart_, holeEnd_) or, where that is empty, data.
  std::int64_t knownEnd_ = 0;
  std::int64_t holeStart_ = 0;
  std::int64_t holeEnd_ = 0;
  std::vector<std::pair<std::int64_t, std::int64_t>> pending_;  // offset, length
  std::string window_;
  ErrorNumber error_ = 0;
};

}  // namespace welpor
