// The original bytes of the ranges a run changes in a file: one buffer of bytes and
// 16 bytes a range (its offset, its end there). Reading it allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace welpor {

class OriginalRanges {
 public:
  OriginalRanges() = default;
  // Ranges given as (offset, bytes), in the order they are to be kept.
  OriginalRanges(std::initializer_list<std::pair<std::int64_t, std::string_view>> ranges) {
    for (const auto& [offset, bytes] : ranges) append(offset, bytes);
  }

  std::size_t count() const { return ranges_.size(); }
  bool empty() const { return ranges_.empty(); }
  std::int64_t offset(std::size_t i) const { return ranges_[i].offset; }
  // Made without substr(), which may throw: a signal handler reads it.
  std::string_view bytes(std::size_t i) const {
    std::size_t start = i == 0 ? 0 : ranges_[i - 1].end;
    return std::string_view(bytes_.data() + start, ranges_[i].end - start);
  }

  // Room for exactly `ranges` ranges holding `bytes` bytes in all: a record
  // whose size is known up front holds no spare room.
  void reserve(std::size_t ranges, std::size_t bytes) {
    ranges_.reserve(ranges);
    bytes_.reserve(bytes);
  }
  // Adds the range after those there. The writer keeps them in increasing
  // offset order and apart; a record read back is kept as it was written.
  void append(std::int64_t offset, std::string_view bytes) {
    bytes_.append(bytes);
    ranges_.push_back({offset, bytes_.size()});
  }
  void clear() {
    ranges_.clear();
    bytes_.clear();
  }

  bool operator==(const OriginalRanges&) const = default;

 private:
  struct Range {
    std::int64_t offset = 0;
    std::size_t end = 0;  // in bytes_: one past the range's last byte

    bool operator==(const Range&) const = default;
  };
  static_assert(sizeof(Range) == 16, "a range costs its offset and its end");

  std::vector<Range> ranges_;
  std::string bytes_;
};

}  // namespace welpor
