#include "diff/block_index.h"

#include <algorithm>
#include <cstring>

namespace welpor::diff {

namespace {

// The table's slots beyond twice the entries, so that a tiny index still
// has free slots to end its probes.
constexpr std::size_t kSpareSlots = 16;

constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;

std::uint64_t multiplierPower() {
  std::uint64_t power = 1;
  for (std::size_t i = 1; i < RollingHash::kBlockSize; ++i) power *= kMultiplier;
  return power;
}

const std::uint64_t kLeavingWeight = multiplierPower();

// The low bits of a polynomial hash mix poorly; the slot and the check are
// taken from a scrambled copy.
std::uint64_t scramble(std::uint64_t hash) {
  hash ^= hash >> 31;
  hash *= 0xD6E8FEB86659FD93ull;
  hash ^= hash >> 32;
  return hash;
}

// Never 0: a check of 0 marks a slot never used.
std::uint32_t checkOf(std::uint64_t mixed) { return static_cast<std::uint32_t>(mixed) | 1u; }

}  // namespace

void RollingHash::reset(const unsigned char* window) { value_ = of(window); }

void RollingHash::roll(unsigned char leaving, unsigned char entering) {
  value_ = (value_ - leaving * kLeavingWeight) * kMultiplier + entering;
}

std::uint64_t RollingHash::of(const unsigned char* window) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < kBlockSize; ++i) value = value * kMultiplier + window[i];
  return value;
}

std::size_t BlockIndex::capacityUnder(std::size_t ceiling) {
  constexpr std::size_t kFixed = kSpareSlots * sizeof(Slot);
  constexpr std::size_t kPerEntry = 2 * sizeof(Slot) + sizeof(std::uint32_t);
  std::size_t capacity = ceiling > kFixed ? (ceiling - kFixed) / kPerEntry : 1;
  return std::clamp<std::size_t>(capacity, 1, kMostIndexEntries);
}

BlockIndex::BlockIndex(ByteView bytes, std::size_t begin, std::size_t end, std::size_t ceiling)
    : bytes_(bytes), begin_(begin) {
  std::size_t blocks = end > begin ? (end - begin) / kBlockSize : 0;
  step_ = samplingStep(blocks, capacityUnder(ceiling));
  std::size_t entries = sampledCount(blocks, step_);
  // Half the slots stay free, so that probes stay short.
  slots_.resize(2 * entries + kSpareSlots);
  next_.assign(entries, 0);
  // Entered from the last block to the first, so that every chain runs in
  // increasing order of offsets. The table is far larger than the caches:
  // the slot of a block some way ahead is fetched while this one is entered.
  constexpr std::size_t kAhead = 16;
  std::uint64_t ahead[kAhead];
  auto fetch = [&](std::size_t entry) {
    ahead[entry % kAhead] = RollingHash::of(bytes.data() + entryStart(entry));
    __builtin_prefetch(&slots_[firstSlot(scramble(ahead[entry % kAhead]))]);
  };
  for (std::size_t i = 0; i < kAhead && i < entries; ++i) fetch(entries - 1 - i);
  for (std::size_t entry = entries; entry-- > 0;) {
    std::uint64_t hash = ahead[entry % kAhead];
    if (entry >= kAhead) fetch(entry - kAhead);
    Slot* slot = slotFor(hash);
    next_[entry] = slot->head;
    slot->check = checkOf(scramble(hash));
    slot->head = static_cast<std::uint32_t>(entry + 1);
  }
}

std::size_t BlockIndex::firstSlot(std::uint64_t mixed) const {
  // The high 32 bits scaled to the table: no division, any table size.
  return static_cast<std::size_t>(((mixed >> 32) * slots_.size()) >> 32);
}

BlockIndex::Slot* BlockIndex::slotFor(std::uint64_t hash) {
  std::uint64_t mixed = scramble(hash);
  std::uint32_t check = checkOf(mixed);
  std::size_t at = firstSlot(mixed);
  // A slot whose chain has run out stays in use, so that probes pass it.
  while (slots_[at].check != 0 && slots_[at].check != check)
    if (++at == slots_.size()) at = 0;
  return &slots_[at];
}

std::size_t BlockIndex::find(std::uint64_t hash, const unsigned char* window, std::size_t minimum) {
  if (next_.empty()) return npos;
  Slot* slot = slotFor(hash);
  while (slot->head != 0 && entryStart(slot->head - 1) < minimum)
    slot->head = next_[slot->head - 1];
  // A slot chains the blocks of one 32-bit check; rarely, blocks of other
  // contents share it, so a few of them are compared.
  std::uint32_t entry = slot->head;
  for (int tries = 0; entry != 0 && tries < 8; ++tries, entry = next_[entry - 1]) {
    std::size_t start = entryStart(entry - 1);
    if (std::memcmp(bytes_.data() + start, window, kBlockSize) == 0) return start;
  }
  return npos;
}

}  // namespace welpor::diff
