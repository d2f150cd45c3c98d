#include "run/joined_spans.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace welpor {
namespace {

using Span = JoinedSpans::Span;

// The joined spans are the same whatever order the writes came in; those
// that come front to back are joined without a copy, the others after a
// sort, and both ways are held to the same table.
TEST(JoinedSpans, JoinsOverlappingAndTouchingWritesInOffsetOrder) {
  struct Case {
    const char* name;
    std::vector<std::vector<Span>> sections;  // the writes of each, as made
    std::int64_t size;
    std::vector<Span> joined;
  };
  const Case cases[] = {
      {"no writes", {}, 100, {}},
      {"apart, front to back", {{{0, 1}, {5, 2}, {90, 3}}}, 100, {{0, 1}, {5, 2}, {90, 3}}},
      {"touching", {{{0, 2}, {2, 3}}}, 100, {{0, 5}}},
      {"one inside the one before", {{{0, 10}, {2, 3}}}, 100, {{0, 10}}},
      {"one reaching past the one before", {{{0, 4}, {2, 5}}}, 100, {{0, 7}}},
      {"at one offset, the shorter first", {{{4, 1}, {4, 6}}}, 100, {{4, 6}}},
      {"at one offset, the longer first", {{{4, 6}, {4, 1}}}, 100, {{4, 6}}},
      {"back to front", {{{50, 1}, {20, 2}, {0, 3}}}, 100, {{0, 3}, {20, 2}, {50, 1}}},
      {"out of order, joining", {{{8, 4}, {0, 3}, {2, 7}}}, 100, {{0, 12}}},
      {"in order within sections, not across", {{{10, 2}, {30, 1}}, {{0, 3}, {12, 1}}}, 100,
       {{0, 3}, {10, 3}, {30, 1}}},
      {"in order across sections", {{{0, 3}}, {{3, 1}, {9, 1}}}, 100, {{0, 4}, {9, 1}}},
      {"cut at the end of the file", {{{90, 20}}}, 100, {{90, 10}}},
      {"past the end: none", {{{100, 5}, {120, 1}}}, 100, {}},
      {"empty writes: none", {{{2, 0}, {5, 1}, {6, 0}}}, 100, {{5, 1}}},
      {"out of order, past the end", {{{120, 1}, {95, 10}, {0, 1}}}, 100, {{0, 1}, {95, 5}}},
      {"an empty file", {{{0, 4}}}, 0, {}},
  };
  for (const Case& c : cases) {
    std::deque<PassRecord::Section> sections(c.sections.size());
    std::vector<const PassRecord::Section*> writing;
    for (std::size_t i = 0; i < c.sections.size(); ++i) {
      for (auto [at, length] : c.sections[i]) sections[i].writes.push_back({at, length, 0});
      writing.push_back(&sections[i]);
    }
    JoinedSpans spans(writing);
    std::vector<Span> joined;
    spans.forEach(c.size, [&](std::int64_t at, std::int64_t length) { joined.emplace_back(at, length); });
    EXPECT_EQ(joined, c.joined) << c.name;
    // The journal counts the spans first, then reads them: both must agree.
    std::vector<Span> again;
    spans.forEach(c.size, [&](std::int64_t at, std::int64_t length) { again.emplace_back(at, length); });
    EXPECT_EQ(again, joined) << c.name;
  }
}

}  // namespace
}  // namespace welpor
