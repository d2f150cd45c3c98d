#include "platform/read_cache.h"

#include <gtest/gtest.h>

namespace welpor {
namespace {

// Reads scattered over an image fill no block: each would cost 64 KiB of
// reading for a byte. Reads near the one before fill one, as a script's
// lines that take bytes front to back do.
TEST(ReadCache, FillsABlockOnlyForAMissNearTheFilesLastOne) {
  ReadCache cache;
  FileIdentity image{1, 10};
  FileIdentity other{1, 11};
  constexpr std::int64_t kBlock = ReadCache::kBlockSize;
  EXPECT_FALSE(cache.fillsFor(image, 0));
  EXPECT_TRUE(cache.fillsFor(image, 100));
  EXPECT_FALSE(cache.fillsFor(image, 100 + 5 * kBlock));
  EXPECT_FALSE(cache.fillsFor(other, 100 + 5 * kBlock + 1));  // each file has its own last miss
  EXPECT_TRUE(cache.fillsFor(image, 100 + 4 * kBlock));
  EXPECT_TRUE(cache.fillsFor(image, 100 + 3 * kBlock));  // near, going back
}

}  // namespace
}  // namespace welpor
