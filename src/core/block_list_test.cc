/*
 * Runs the same three checks of BlockList at each count given at the end, comparing what it holds
 * with values computed from the index. They cover indexing against iteration, the address of an
 * entry during growth, and both kinds of move.
 */
#include "core/block_list.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace welpor {
namespace {

// Counts chosen around the edges of the blocks: none, one, the small
// blocks' edges, a block less one, a block, a block and one, and many
// blocks.
class BlockListTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(BlockListTest, HoldsEveryEntryInOrderByIndexAndInIteration) {
  std::size_t count = GetParam();
  BlockList<std::size_t> list;
  for (std::size_t i = 0; i < count; ++i) list.push_back(i * 7 + 3);
  ASSERT_EQ(list.size(), count);
  EXPECT_EQ(list.empty(), count == 0);
  for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(list[i], i * 7 + 3) << "index " << i;
  std::vector<std::size_t> seen(list.begin(), list.end());
  ASSERT_EQ(seen.size(), count);
  for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(seen[i], i * 7 + 3) << "entry " << i;
}

TEST_P(BlockListTest, AnEntryStaysWhereItIsWhileTheListGrows) {
  BlockList<std::size_t> list;
  for (std::size_t i = 0; i < GetParam(); ++i) list.push_back(i);
  // Lands at index GetParam(), since the loop filled the indexes below it; at 128 it is the first
  // entry of block 7.
  list.push_back(41);
  const std::size_t* placed = &list[GetParam()];
  // Enough to add several 128-entry blocks, so the vector of block pointers grows too while the
  // entries stay put.
  for (std::size_t i = 0; i < 1000; ++i) list.push_back(i);
  EXPECT_EQ(placed, &list[GetParam()]);
  EXPECT_EQ(*placed, 41u);
}

TEST_P(BlockListTest, AMovedListHoldsTheEntriesAndLeavesAnEmptyOneThatTakesNewOnes) {
  std::size_t count = GetParam();
  BlockList<std::size_t> list;
  for (std::size_t i = 0; i < count; ++i) list.push_back(i);
  BlockList<std::size_t> moved(std::move(list));
  ASSERT_EQ(moved.size(), count);
  for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(moved[i], i);
  ASSERT_TRUE(list.empty());
  // Works only if the move emptied the block vector as well as the size: block 0 must be allocated
  // again.
  list.push_back(5);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], 5u);
  BlockList<std::size_t> assigned;
  // Gives the assignment an old entry to drop, which shows when count is 0.
  assigned.push_back(9);
  assigned = std::move(moved);
  ASSERT_EQ(assigned.size(), count);
  for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(assigned[i], i);
  EXPECT_TRUE(moved.empty());
}

// Index 255 ends block 7 and index 256 opens block 8.
INSTANTIATE_TEST_SUITE_P(Counts, BlockListTest, ::testing::Values(0, 1, 2, 3, 4, 63, 64, 65, 127, 128, 129, 255, 256, 1000));

}  // namespace
}  // namespace welpor
