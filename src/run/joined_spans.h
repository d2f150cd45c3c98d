// The spans of a file that the first pass's writes to it cover, in offset order, overlapping and
// touching ones joined, cut to the file's size: what its journal keeps the original bytes of.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "rehearsal/pass_record.h"

namespace welpor {

class JoinedSpans {
 public:
  using Span = std::pair<std::int64_t, std::int64_t>;  // offset and length

  // The writes of `sections`, which must outlive this, in the order made.
  // Scripts mostly write front to back: such writes are joined as they
  // come, with no copy; others are sorted in a copy, made once.
  explicit JoinedSpans(std::vector<const PassRecord::Section*> sections)
      : sections_(std::move(sections)), inOrder_(writesInOffsetOrder()) {
    if (!inOrder_) sorted_ = sortedWrites();
  }

  // Calls `take(at, length)` for each joined span, cut to `size` (bytes
  // past the end are undone by cutting the file), in offset order.
  template <class Take>
  void forEach(std::int64_t size, Take&& take) const {
    Joiner<Take> joiner(size, take);
    if (inOrder_) {
      forEachWrite([&](std::int64_t at, std::int64_t length) { joiner.add(at, length); });
    } else {
      for (auto [at, length] : sorted_) joiner.add(at, length);
    }
    joiner.finish();
  }

 private:
  // Joins spans that come in offset order, handing each on once it is whole.
  template <class Take>
  class Joiner {
   public:
    Joiner(std::int64_t size, Take& take) : size_(size), take_(take) {}

    void add(std::int64_t at, std::int64_t length) {
      std::int64_t end = std::min(at + length, size_);
      if (end <= at) return;
      if (open_ && at <= end_) {
        end_ = std::max(end_, end);
        return;
      }
      finish();
      start_ = at;
      end_ = end;
      open_ = true;
    }
    void finish() {
      if (open_) take_(start_, end_ - start_);
      open_ = false;
    }

   private:
    std::int64_t size_;
    Take& take_;
    bool open_ = false;
    std::int64_t start_ = 0;
    std::int64_t end_ = 0;
  };

  template <class Visit>
  void forEachWrite(Visit&& visit) const {
    for (const PassRecord::Section* section : sections_) {
      for (const WriteRecord& write : section->writes) visit(write.at, write.length);
    }
  }

  bool writesInOffsetOrder() const {
    bool ordered = true;
    std::int64_t last = std::numeric_limits<std::int64_t>::min();
    forEachWrite([&](std::int64_t at, std::int64_t) {
      ordered = ordered && at >= last;
      last = at;
    });
    return ordered;
  }

  // Counted first, so that the copy holds no spare room.
  std::vector<Span> sortedWrites() const {
    std::size_t count = 0;
    forEachWrite([&](std::int64_t, std::int64_t) { ++count; });
    std::vector<Span> spans;
    spans.reserve(count);
    forEachWrite([&](std::int64_t at, std::int64_t length) { spans.emplace_back(at, length); });
    std::sort(spans.begin(), spans.end());
    return spans;
  }

  std::vector<const PassRecord::Section*> sections_;
  bool inOrder_;
  std::vector<Span> sorted_;  // only for writes out of offset order
};

}  // namespace welpor
