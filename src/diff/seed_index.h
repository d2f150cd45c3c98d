// The offsets of an original by the 12 bytes that start there (its seeds),
// the first offset of each distinct seed, for finding where a stretch of
// other bytes may come from. Memory: 4 bytes per slot, at least twice as many
// slots as seeds (a power of two), never more than the ceiling: past it the
// seeds are taken a longer stride apart (see index_ceiling.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "diff/byte_view.h"
#include "diff/index_ceiling.h"

namespace welpor::diff {

class SeedIndex {
 public:
  static constexpr std::size_t kSeed = 12;  // bytes of a seed
  // The stride of seeds under the ceiling: every fourth offset.
  static constexpr std::size_t kStride = 4;

  explicit SeedIndex(ByteView original, std::size_t ceiling = kIndexCeiling);

  // An indexed offset of the original whose seed is the kSeed bytes at
  // `window`.
  std::optional<std::size_t> find(const unsigned char* window) const;

  // Bytes from one indexed offset to the next: kStride while the seeds fit.
  std::size_t stride() const { return stride_; }
  std::size_t memoryBytes() const { return slots_.size() * sizeof(std::uint32_t); }
  // The most seeds an index of `ceiling` bytes holds.
  static std::size_t capacityUnder(std::size_t ceiling);

 private:
  static constexpr std::uint32_t kEmpty = 0xffffffffu;
  bool sameSeed(std::uint32_t seed, const unsigned char* window) const;
  std::size_t offsetOf(std::uint32_t seed) const { return std::size_t{seed} * stride_; }

  ByteView original_;
  std::size_t stride_ = kStride;
  std::size_t mask_ = 0;
  std::vector<std::uint32_t> slots_;  // seed numbers: the seed at offset number * stride_
};

}  // namespace welpor::diff
