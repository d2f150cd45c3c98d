// An index of the fixed-size blocks of a byte string by a rolling hash of
// their contents, for finding where a window of another string occurs.
// Memory: 20 bytes per block (a table of twice as many 8-byte slots as
// blocks, and a 4-byte chain link per block).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "diff/byte_view.h"

namespace welpor::diff {

// A polynomial hash over a window of kBlockSize bytes that moves one byte at
// a time.
class RollingHash {
 public:
  static constexpr std::size_t kBlockSize = 32;

  // Starts with the window at `window` (kBlockSize bytes).
  void reset(const unsigned char* window);
  // Moves the window one byte on: `leaving` drops out, `entering` comes in.
  void roll(unsigned char leaving, unsigned char entering);
  std::uint64_t value() const { return value_; }

  static std::uint64_t of(const unsigned char* window);

 private:
  std::uint64_t value_ = 0;
};

class BlockIndex {
 public:
  static constexpr std::size_t kBlockSize = RollingHash::kBlockSize;

  // Indexes the blocks that start at begin, begin + kBlockSize, ... and end
  // by `end`.
  BlockIndex(ByteView bytes, std::size_t begin, std::size_t end);

  // The lowest start of an indexed block at or after `minimum` that holds
  // the kBlockSize bytes at `window`, whose hash is `hash`; or npos.
  // `minimum` must never decrease from one call to the next: blocks below it
  // are dropped for good, which keeps every lookup cheap.
  std::size_t find(std::uint64_t hash, const unsigned char* window, std::size_t minimum);

  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

 private:
  struct Slot {
    std::uint32_t check = 0;  // 0: never used
    std::uint32_t head = 0;   // block number + 1; 0 when empty
  };

  Slot* slotFor(std::uint64_t hash);
  std::size_t firstSlot(std::uint64_t mixed) const;
  std::size_t blockStart(std::uint32_t block) const { return begin_ + block * kBlockSize; }

  ByteView bytes_;
  std::size_t begin_;
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> next_;  // per block: next block + 1 with the same hash, or 0
};

}  // namespace welpor::diff
