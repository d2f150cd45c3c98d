#include "diff/align.h"

#include <algorithm>
#include <optional>

#include "diff/block_index.h"
#include "diff/gap_diff.h"
#include "diff/merge_edits.h"

namespace welpor::diff {

namespace {

constexpr std::size_t kBlock = BlockIndex::kBlockSize;
// Stretches between anchors up to this many bytes (both sides together) are
// aligned byte by byte; longer ones are replaced whole.
constexpr std::size_t kByteAlignedGap = 8192;
// A match that would delete many original bytes is taken only when it is
// long: short matches far ahead are mostly chance repeats (runs of zeros,
// repeated records), and taking one would delete what lies before it.
constexpr std::size_t kTrustedMatch = 512;

struct Anchor {
  std::size_t original = 0;
  std::size_t changed = 0;
};

class Aligner {
 public:
  Aligner(ByteView original, ByteView changed, std::size_t originalBegin, std::size_t originalEnd,
          std::size_t changedBegin, std::size_t changedEnd, std::size_t mergeGap,
          std::size_t indexCeiling)
      : original_(original),
        changed_(changed),
        index_(original, originalBegin, originalEnd, indexCeiling),
        originalEnd_(originalEnd),
        changedEnd_(changedEnd),
        i_(originalBegin),
        j_(changedBegin),
        edits_(mergeGap) {}

  EditList run() {
    for (;;) {
      std::size_t equal = commonPrefixLength(original_.data() + i_, changed_.data() + j_,
                                             std::min(originalEnd_ - i_, changedEnd_ - j_));
      i_ += equal;
      j_ += equal;
      if (i_ == originalEnd_ || j_ == changedEnd_) break;
      std::optional<Anchor> anchor = nextAnchor();
      if (!anchor) break;
      addGap(anchor->original, anchor->changed);
      i_ = anchor->original;
      j_ = anchor->changed;
    }
    addGap(originalEnd_, changedEnd_);
    return edits_.take();
  }

 private:
  // The start of the next stretch of equal bytes: the first window of the
  // changed bytes after the cursor that equals an indexed block at or after
  // the original cursor, grown backwards towards the cursor.
  std::optional<Anchor> nextAnchor() {
    if (changedEnd_ - j_ < kBlock) return std::nullopt;
    RollingHash hash;
    hash.reset(changed_.data() + j_);
    for (std::size_t q = j_;; ++q) {
      const unsigned char* window = changed_.data() + q;
      std::size_t p = index_.find(hash.value(), window, i_);
      if (p != BlockIndex::npos && worthTaking(p, q)) return grownBack(nearestInRun(p, q), q);
      if (q + kBlock >= changedEnd_) return std::nullopt;
      hash.roll(window[0], window[kBlock]);
    }
  }

  bool worthTaking(std::size_t p, std::size_t q) const {
    std::size_t skipped = p - i_;
    std::size_t limit = std::min({originalEnd_ - p, changedEnd_ - q, kTrustedMatch});
    std::size_t length = commonPrefixLength(original_.data() + p, changed_.data() + q, limit);
    return length >= kTrustedMatch || length == limit || 2 * length >= skipped;
  }

  // In a run of one byte (zeros, fill) every block of the run matches; the
  // one found may lie far into it. Moved back to where the run begins (or to
  // the cursor), the match keeps the run aligned, so that a byte inserted
  // into a run costs one insert, not a delete here and an insert at its end.
  std::size_t nearestInRun(std::size_t p, std::size_t q) const {
    const unsigned char* window = changed_.data() + q;
    for (std::size_t t = 1; t < kBlock; ++t)
      if (window[t] != window[0]) return p;
    while (p > i_ && original_[p - 1] == window[0]) --p;
    return p;
  }

  Anchor grownBack(std::size_t p, std::size_t q) const {
    std::size_t back =
        commonSuffixLength(original_.data() + p, changed_.data() + q, std::min(p - i_, q - j_));
    return {p - back, q - back};
  }

  // Adds the edits that turn original[i_, originalEnd) into
  // changed[j_, changedEnd).
  void addGap(std::size_t originalEnd, std::size_t changedEnd) {
    if (i_ == originalEnd && j_ == changedEnd) return;
    bool oneSided = i_ == originalEnd || j_ == changedEnd;
    if (!oneSided && (originalEnd - i_) + (changedEnd - j_) <= kByteAlignedGap) {
      if (std::optional<EditList> fine =
              diffGap(original_, i_, originalEnd, changed_, j_, changedEnd)) {
        for (const Edit& edit : *fine) edits_.add(edit);
        return;
      }
    }
    edits_.add({i_, originalEnd, j_, changedEnd});
  }

  ByteView original_;
  ByteView changed_;
  BlockIndex index_;
  std::size_t originalEnd_;
  std::size_t changedEnd_;
  std::size_t i_;
  std::size_t j_;
  EditCollector edits_;
};

}  // namespace

EditList alignBytes(ByteView original, ByteView changed, std::size_t mergeGap,
                    std::size_t indexCeiling) {
  std::size_t shorter = std::min(original.size(), changed.size());
  std::size_t head = commonPrefixLength(original.data(), changed.data(), shorter);
  std::size_t tail = commonSuffixLength(original.data() + original.size(),
                                        changed.data() + changed.size(), shorter - head);
  Aligner aligner(original, changed, head, original.size() - tail, head, changed.size() - tail,
                  mergeGap, indexCeiling);
  return aligner.run();
}

}  // namespace welpor::diff
