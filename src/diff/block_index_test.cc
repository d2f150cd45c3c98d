// The block index holds every block while it fits under its ceiling and
// every step()-th beyond it, never more memory than the ceiling, and finds
// blocks at their whole offsets past 4 GiB.
#include "diff/block_index.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/byte_pattern.h"
#include "support/reserved_bytes.h"

namespace welpor::diff {
namespace {

constexpr std::size_t kBlock = BlockIndex::kBlockSize;

ByteView view(const std::string& bytes) {
  return {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
}

std::size_t find(BlockIndex& index, const unsigned char* window, std::size_t minimum = 0) {
  return index.find(RollingHash::of(window), window, minimum);
}

TEST(BlockIndex, StaysUnderItsCeilingAndSamplesOnlyPastIt) {
  struct Case {
    std::size_t size;
    std::size_t ceiling;
    std::size_t step;
  };
  // 20 bytes a block and 128 bytes of spare slots: 1024 bytes hold 44
  // blocks.
  const Case kCases[] = {
      {44 * kBlock, 1024, 1},       {45 * kBlock, 1024, 2},       {88 * kBlock, 1024, 2},
      {89 * kBlock, 1024, 3},       {100000, 1024, 72},           {100000, kIndexCeiling, 1},
      {3 * kBlock + 31, 200, 1},    {4 * kBlock, 200, 2},         {0, 0, 1},
  };
  for (const Case& c : kCases) {
    std::string bytes = noisePattern(c.size, 1);
    BlockIndex index(view(bytes), 0, bytes.size(), c.ceiling);
    EXPECT_EQ(index.step(), c.step) << c.size << " bytes under " << c.ceiling;
    EXPECT_LE(index.memoryBytes(), std::max<std::size_t>(c.ceiling, 148)) << c.size;
  }
}

TEST(BlockIndex, ASampledIndexFindsItsBlocksAndOnlyThem) {
  std::string bytes = noisePattern(200 * kBlock, 2);
  BlockIndex index(view(bytes), 10, bytes.size(), 1024);
  ASSERT_EQ(index.step(), 5u);
  const unsigned char* data = view(bytes).data();
  for (std::size_t block = 0; block < 199; ++block) {
    std::size_t start = 10 + block * kBlock;
    std::size_t expected = block % 5 == 0 ? start : BlockIndex::npos;
    EXPECT_EQ(find(index, data + start), expected) << "block " << block;
  }
}

// A chain of equal blocks yields them in order; the minimum passes those
// below it.
TEST(BlockIndex, EqualBlocksComeInOrderFromTheMinimum) {
  std::string bytes(64 * kBlock, 'z');
  BlockIndex index(view(bytes), 0, bytes.size(), 512);
  ASSERT_EQ(index.step(), 4u);
  const unsigned char* window = view(bytes).data();
  EXPECT_EQ(find(index, window, 0), 0u);
  EXPECT_EQ(find(index, window, 1), 4 * kBlock);
  EXPECT_EQ(find(index, window, 41 * kBlock), 44 * kBlock);
  EXPECT_EQ(find(index, window, 61 * kBlock), BlockIndex::npos);
}

// Block numbers once were 32-bit and offsets their product: a block past
// 4 GiB came back at its offset modulo 2^32.
TEST(BlockIndex, ABlockPast4GiBIsFoundAtItsWholeOffset) {
  constexpr std::size_t kSize = (std::size_t{5} << 30) + 4096;
  ReservedBytes reserved(kSize);
  ASSERT_TRUE(reserved.ok());
  // A tiny ceiling reads few of the pages, and so the test costs no memory.
  BlockIndex probe(reserved.view(), 0, kSize, 4096);
  std::size_t stride = probe.step() * kBlock;
  std::size_t far = (std::size_t{1} << 32) / stride * stride + 7 * stride;
  ASSERT_GT(far, std::size_t{1} << 32);
  std::string marked = noisePattern(kBlock, 3);
  std::memcpy(reserved.data() + far, marked.data(), kBlock);
  BlockIndex index(reserved.view(), 0, kSize, 4096);
  EXPECT_EQ(find(index, reinterpret_cast<const unsigned char*>(marked.data())), far);
}

}  // namespace
}  // namespace welpor::diff
