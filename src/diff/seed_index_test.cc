// The seed index holds every fourth offset while it fits under its ceiling
// and offsets a longer stride apart beyond it, never more memory than the
// ceiling, and finds seeds at their whole offsets past 4 GiB.
#include "diff/seed_index.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/byte_pattern.h"
#include "support/reserved_bytes.h"

namespace welpor::diff {
namespace {

constexpr std::size_t kSeed = SeedIndex::kSeed;

ByteView view(const std::string& bytes) {
  return {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
}

TEST(SeedIndex, StaysUnderItsCeilingAndSamplesOnlyPastIt) {
  struct Case {
    std::size_t size;
    std::size_t ceiling;
    std::size_t stride;
  };
  // 4 bytes a slot, a power of two of slots at least twice the seeds: 1024
  // bytes hold 128 seeds, that is every fourth offset of 520 bytes.
  const Case kCases[] = {
      {520, 1024, 4},      {524, 1024, 8},  {1032, 1024, 8},  {1036, 1024, 12},
      {100000, 1024, 784}, {100000, kIndexCeiling, 4}, {11, 0, 4}, {5000, 0, 624},
  };
  for (const Case& c : kCases) {
    std::string bytes = noisePattern(c.size, 4);
    SeedIndex index(view(bytes), c.ceiling);
    EXPECT_EQ(index.stride(), c.stride) << c.size << " bytes under " << c.ceiling;
    EXPECT_LE(index.memoryBytes(), std::max<std::size_t>(c.ceiling, 64)) << c.size;
  }
}

TEST(SeedIndex, ASampledIndexFindsItsSeedsAndOnlyThem) {
  std::string bytes = noisePattern(3000, 5);
  SeedIndex index(view(bytes), 256);
  ASSERT_EQ(index.stride(), 96u);
  const unsigned char* data = view(bytes).data();
  for (std::size_t at = 0; at + kSeed <= bytes.size(); ++at) {
    std::optional<std::size_t> expected;
    if (at % 96 == 0) expected = at;
    EXPECT_EQ(index.find(data + at), expected) << "offset " << at;
  }
}

// Offsets were once kept in 32 bits: a seed past 4 GiB came back at its
// offset modulo 2^32.
TEST(SeedIndex, ASeedPast4GiBIsFoundAtItsWholeOffset) {
  constexpr std::size_t kSize = (std::size_t{5} << 30) + 4096;
  ReservedBytes reserved(kSize);
  ASSERT_TRUE(reserved.ok());
  // A tiny ceiling reads few of the pages, and so the test costs no memory.
  std::size_t stride = SeedIndex(reserved.view(), 4096).stride();
  std::size_t far = (std::size_t{1} << 32) / stride * stride + 3 * stride;
  ASSERT_GT(far, std::size_t{1} << 32);
  std::string marked = noisePattern(kSeed, 6);
  std::memcpy(reserved.data() + far, marked.data(), kSeed);
  SeedIndex index(reserved.view(), 4096);
  EXPECT_EQ(index.find(reinterpret_cast<const unsigned char*>(marked.data())), far);
}

}  // namespace
}  // namespace welpor::diff
