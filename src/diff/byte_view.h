// A read-only view of the bytes of one input, and the comparisons the
// aligners share. The view never owns its bytes.
#pragma once

#include <cstddef>
#include <cstring>
#include <span>

namespace welpor::diff {

using ByteView = std::span<const unsigned char>;

// The number of equal bytes at the start of a and b, at most `limit`.
inline std::size_t commonPrefixLength(const unsigned char* a, const unsigned char* b,
                                      std::size_t limit) {
  std::size_t n = 0;
  // Whole words first: most of the bytes compared in a long match are equal.
  while (n + 8 <= limit) {
    unsigned long long x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) break;
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

// The number of equal bytes that end just before a and b, at most `limit`.
inline std::size_t commonSuffixLength(const unsigned char* aEnd, const unsigned char* bEnd,
                                      std::size_t limit) {
  std::size_t n = 0;
  while (n < limit &&
         aEnd[-1 - static_cast<std::ptrdiff_t>(n)] == bEnd[-1 - static_cast<std::ptrdiff_t>(n)])
    ++n;
  return n;
}

}  // namespace welpor::diff
