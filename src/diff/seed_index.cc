#include "diff/seed_index.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace welpor::diff {

namespace {

// The smallest table: a tiny index still has free slots to end its probes.
constexpr std::size_t kFewestSlots = 16;

std::uint64_t seedHash(const unsigned char* at) {
  std::uint64_t a = 0;
  std::uint32_t b = 0;
  std::memcpy(&a, at, 8);
  std::memcpy(&b, at + 8, 4);
  std::uint64_t h = (a ^ (std::uint64_t{b} << 17)) * 0x9e3779b97f4a7c15ull;
  return h ^ (h >> 31) ^ (std::uint64_t{b} * 0xc2b2ae3d27d4eb4full);
}

}  // namespace

std::size_t SeedIndex::capacityUnder(std::size_t ceiling) {
  // A power of two of slots, at least twice the seeds.
  std::size_t slots = std::bit_floor(std::max(ceiling / sizeof(std::uint32_t), kFewestSlots));
  return std::min(slots / 2, kMostIndexEntries);
}

SeedIndex::SeedIndex(ByteView original, std::size_t ceiling) : original_(original) {
  std::size_t places = original.size() >= kSeed ? (original.size() - kSeed) / kStride + 1 : 0;
  stride_ = kStride * samplingStep(places, capacityUnder(ceiling));
  std::size_t count = original.size() >= kSeed ? (original.size() - kSeed) / stride_ + 1 : 0;
  std::size_t slots = kFewestSlots;
  while (slots < 2 * count) slots *= 2;
  mask_ = slots - 1;
  slots_.assign(slots, kEmpty);
  for (std::size_t seed = 0; seed < count; ++seed) {
    const unsigned char* window = original.data() + seed * stride_;
    std::size_t slot = seedHash(window) & mask_;
    while (slots_[slot] != kEmpty && !sameSeed(slots_[slot], window)) slot = (slot + 1) & mask_;
    if (slots_[slot] == kEmpty) slots_[slot] = static_cast<std::uint32_t>(seed);
  }
}

std::optional<std::size_t> SeedIndex::find(const unsigned char* window) const {
  for (std::size_t slot = seedHash(window) & mask_; slots_[slot] != kEmpty;
       slot = (slot + 1) & mask_) {
    if (sameSeed(slots_[slot], window)) return offsetOf(slots_[slot]);
  }
  return std::nullopt;
}

bool SeedIndex::sameSeed(std::uint32_t seed, const unsigned char* window) const {
  return std::memcmp(original_.data() + offsetOf(seed), window, kSeed) == 0;
}

}  // namespace welpor::diff
