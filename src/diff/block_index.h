// An index of the fixed-size blocks of a byte string by a rolling hash of
// their contents, for finding where a window of another string occurs.
// Memory: 20 bytes per indexed block (a table of twice as many 8-byte slots
// as blocks, and a 4-byte chain link per block), never more than the
// ceiling: past it only every k-th block is indexed (see index_ceiling.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "diff/byte_view.h"
#include "diff/index_ceiling.h"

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
  // by `end`: all of them while their index fits in `ceiling` bytes, else
  // those at begin, begin + step() * kBlockSize, ...
  BlockIndex(ByteView bytes, std::size_t begin, std::size_t end,
             std::size_t ceiling = kIndexCeiling);

  // Blocks from one indexed block to the next: 1 when every block is.
  std::size_t step() const { return step_; }
  // What the index takes, its table and its chains.
  std::size_t memoryBytes() const {
    return slots_.size() * sizeof(Slot) + next_.size() * sizeof(std::uint32_t);
  }
  // The most blocks an index of `ceiling` bytes holds.
  static std::size_t capacityUnder(std::size_t ceiling);

  // The lowest start of an indexed block at or after `minimum` that holds
  // the kBlockSize bytes at `window`, whose hash is `hash`; or npos.
  // `minimum` must never decrease from one call to the next: blocks below it
  // are dropped for good, which keeps every lookup cheap.
  std::size_t find(std::uint64_t hash, const unsigned char* window, std::size_t minimum);

  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

 private:
  struct Slot {
    std::uint32_t check = 0;  // 0: never used
    std::uint32_t head = 0;   // entry number + 1; 0 when empty
  };

  Slot* slotFor(std::uint64_t hash);
  std::size_t firstSlot(std::uint64_t mixed) const;
  // Entry e is the block step_ * e; 64-bit arithmetic past 4 GiB.
  std::size_t entryStart(std::size_t entry) const {
    return begin_ + entry * step_ * kBlockSize;
  }

  ByteView bytes_;
  std::size_t begin_;
  std::size_t step_;
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> next_;  // per entry: next entry + 1 with the same hash, or 0
};

}  // namespace welpor::diff
