/*
 * Checks that ranges packed into one buffer come back with their own offsets and bytes, that
 * equality covers how the bytes are divided, and that a cleared record starts afresh.
 */
#include "platform/original_ranges.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace welpor {
namespace {

using Range = std::pair<std::int64_t, std::string>;

// Each range reads back as appended, its bytes apart from its neighbours'
// in the one buffer they share.
TEST(OriginalRanges, ReadsEachRangeBackAsAppended) {
  struct Case {
    const char* name;
    std::vector<Range> ranges;
  };
  // An empty range ends where the one before it does: "ab", "" and "c" have the ends 2, 2 and 3,
  // so the middle one reads as nothing.
  const Case cases[] = {
      {"none", {}},
      {"one", {{7, "abc"}}},
      {"several", {{0, "a"}, {2, "bcd"}, {100, "ef"}, {1 << 20, "g"}}},
      {"an empty one between others", {{0, "ab"}, {5, ""}, {9, "c"}}},
      {"an empty one first", {{3, ""}, {4, "xy"}}},
      {"bytes that end a C string", {{16, std::string("\0\1", 2)}, {40, std::string("\0", 1)}}},
      {"offsets past 4 GiB", {{std::int64_t{5} << 32, "z"}, {(std::int64_t{5} << 32) + 9, "zz"}}},
  };
  for (const Case& c : cases) {
    OriginalRanges ranges;
    for (const auto& [offset, bytes] : c.ranges) ranges.append(offset, bytes);
    // Stops here on a wrong count, since the loop below would index past the ranges.
    ASSERT_EQ(ranges.count(), c.ranges.size()) << c.name;
    EXPECT_EQ(ranges.empty(), c.ranges.empty()) << c.name;
    for (std::size_t i = 0; i < c.ranges.size(); ++i) {
      EXPECT_EQ(ranges.offset(i), c.ranges[i].first) << c.name << ", range " << i;
      EXPECT_EQ(ranges.bytes(i), c.ranges[i].second) << c.name << ", range " << i;
    }
  }
}

// Records equal only with the same ranges: the same bytes split otherwise,
// or at other offsets, make another record.
TEST(OriginalRanges, EqualOnlyRangeForRange) {
  struct Case {
    OriginalRanges left;
    OriginalRanges right;
    bool equal;
  };
  // In the third case both buffers hold "abc" at the same offsets, and only the ends differ: 2 and
  // 3 against 1 and 3. In the last, an empty range still counts as one.
  const Case cases[] = {
      {{{0, "ab"}, {4, "c"}}, {{0, "ab"}, {4, "c"}}, true},
      {{}, {}, true},
      {{{0, "ab"}, {4, "c"}}, {{0, "a"}, {4, "bc"}}, false},
      {{{0, "ab"}, {4, "c"}}, {{0, "ab"}, {5, "c"}}, false},
      {{{0, "ab"}, {4, "c"}}, {{0, "ab"}, {4, "d"}}, false},
      {{{0, "ab"}, {4, ""}}, {{0, "ab"}}, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].left == cases[i].right, cases[i].equal) << "case " << i;
  }
}

TEST(OriginalRanges, ClearedRecordReadsOnlyWhatComesAfter) {
  OriginalRanges ranges{{0, "old"}, {10, "bytes"}};
  ranges.clear();
  // Were the eight old bytes still in the buffer, range 0 would read as "oldbytesnew", since it
  // starts at 0.
  ranges.append(4, "new");
  ASSERT_EQ(ranges.count(), 1u);
  EXPECT_EQ(ranges.offset(0), 4);
  EXPECT_EQ(ranges.bytes(0), "new");
}

}  // namespace
}  // namespace welpor
