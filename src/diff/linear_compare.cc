#include "diff/linear_compare.h"

#include <algorithm>
#include <cstring>

#include "diff/merge_edits.h"

namespace welpor::diff {

namespace {

// Large equal stretches are passed over with memcmp, which the C library
// makes as fast as the memory allows; only chunks that differ are looked at
// byte by byte.
constexpr std::size_t kChunk = 4096;

std::size_t nextDifference(ByteView a, ByteView b, std::size_t from) {
  std::size_t size = a.size();
  while (from < size) {
    std::size_t length = std::min(kChunk, size - from);
    if (std::memcmp(a.data() + from, b.data() + from, length) != 0)
      return from + commonPrefixLength(a.data() + from, b.data() + from, length);
    from += length;
  }
  return size;
}

}  // namespace

EditList compareEqualSize(ByteView original, ByteView changed, std::size_t mergeGap) {
  EditCollector edits(mergeGap);
  std::size_t size = original.size();
  std::size_t at = nextDifference(original, changed, 0);
  while (at < size) {
    std::size_t end = at;
    while (end < size && original[end] != changed[end]) ++end;
    edits.add({at, end, at, end});
    at = nextDifference(original, changed, end);
  }
  return edits.take();
}

}  // namespace welpor::diff
