// The most memory an index of the original may take, whatever its size: up
// to the ceiling an index holds every place it would, beyond it every k-th,
// k the smallest step that keeps it under. Matches are always verified
// byte by byte, so a sampled index costs compactness, never correctness.
#pragma once

#include <cstddef>
#include <cstdint>

namespace welpor::diff {

// 256 MiB: the block index of an original of about 409 MiB, the seed index
// of one of 128 MiB, both exactly as without a ceiling.
constexpr std::size_t kIndexCeiling = std::size_t{256} << 20;

// Entries are numbered in 32 bits, whatever the ceiling, so that an index
// of a file past 4 GiB costs no more than one of a small file.
constexpr std::size_t kMostIndexEntries = 0xfffffffeu;

// The step between the indexed places of `places` candidates so that no
// more than `capacity` (at least 1) of them are indexed: 1 while they fit.
constexpr std::size_t samplingStep(std::size_t places, std::size_t capacity) {
  if (capacity == 0) capacity = 1;
  return places <= capacity ? 1 : (places - 1) / capacity + 1;
}

// How many of `places` candidates an index at `step` holds.
constexpr std::size_t sampledCount(std::size_t places, std::size_t step) {
  return places == 0 ? 0 : (places - 1) / step + 1;
}

}  // namespace welpor::diff
