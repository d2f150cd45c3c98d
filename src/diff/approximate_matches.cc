#include "diff/approximate_matches.h"

#include <cstring>

#include "diff/seed_index.h"

namespace welpor::diff {

namespace {

// Bytes that must agree exactly to start a piece.
constexpr std::size_t kSeed = SeedIndex::kSeed;
// Growing a piece stops once this many bytes have passed without making it
// better: what lies beyond is no longer the same stretch.
constexpr std::size_t kGiveUp = 256;
// A piece shorter than this is taken as new bytes: its line would cost
// more than its bytes.
constexpr std::size_t kShortest = 16;

class PieceFinder {
 public:
  PieceFinder(ByteView original, ByteView changed, std::size_t indexCeiling)
      : original_(original), changed_(changed), index_(original, indexCeiling) {}

  std::vector<Piece> run() {
    std::size_t j = 0;
    while (j < changed_.size()) {
      if (lastShift_ && tryShift(j, *lastShift_, j)) continue;
      if (j + kSeed <= changed_.size()) {
        std::optional<std::size_t> at = seedAt(j);
        if (at && tryShift(j, static_cast<std::ptrdiff_t>(*at) - static_cast<std::ptrdiff_t>(j), j)) continue;
      }
      ++j;
    }
    addNew(changed_.size());
    return std::move(pieces_);
  }

 private:
  // A seed at `j` of the original: at the previous piece's shift where the
  // bytes there agree, else from the index.
  std::optional<std::size_t> seedAt(std::size_t j) const {
    const unsigned char* window = changed_.data() + j;
    if (lastShift_) {
      std::ptrdiff_t at = static_cast<std::ptrdiff_t>(j) + *lastShift_;
      if (at >= 0 && static_cast<std::size_t>(at) + kSeed <= original_.size() &&
          std::memcmp(original_.data() + at, window, kSeed) == 0) {
        return static_cast<std::size_t>(at);
      }
    }
    return index_.find(window);
  }

  // Grows a piece from changed byte `j` and original byte `j + shift` both
  // ways and takes it if it is long enough; `j` then moves past it.
  bool tryShift(std::size_t start, std::ptrdiff_t shift, std::size_t& j) {
    std::ptrdiff_t from = static_cast<std::ptrdiff_t>(start) + shift;
    if (from < 0 || static_cast<std::size_t>(from) >= original_.size()) return false;
    std::size_t o = static_cast<std::size_t>(from);
    std::size_t ahead = grownForward(o, start);
    if (ahead < kShortest) return false;
    std::size_t back = grownBackward(o, start);
    addNew(start - back);
    pieces_.push_back({start - back, back + ahead, o - back});
    newFrom_ = start + ahead;
    j = newFrom_;
    lastShift_ = shift;
    return true;
  }

  // The length from (o, j) on at which twice the agreeing bytes less the
  // length is largest: the piece ends where differences start to outweigh.
  std::size_t grownForward(std::size_t o, std::size_t j) const {
    std::size_t limit = std::min(original_.size() - o, changed_.size() - j);
    std::ptrdiff_t score = 0;
    std::ptrdiff_t best = 0;
    std::size_t length = 0;
    for (std::size_t i = 0; i < limit && i < length + kGiveUp; ++i) {
      score += original_[o + i] == changed_[j + i] ? 1 : -1;
      if (score > best) {
        best = score;
        length = i + 1;
      }
    }
    return length;
  }

  // The same backwards from (o, j), into the new bytes before it only.
  std::size_t grownBackward(std::size_t o, std::size_t j) const {
    std::size_t limit = std::min(o, j - newFrom_);
    std::ptrdiff_t score = 0;
    std::ptrdiff_t best = 0;
    std::size_t length = 0;
    for (std::size_t i = 1; i <= limit && i <= length + kGiveUp; ++i) {
      score += original_[o - i] == changed_[j - i] ? 1 : -1;
      if (score > best) {
        best = score;
        length = i;
      }
    }
    return length;
  }

  void addNew(std::size_t end) {
    if (end > newFrom_) pieces_.push_back({newFrom_, end - newFrom_, std::nullopt});
    newFrom_ = end;
  }

  ByteView original_;
  ByteView changed_;
  SeedIndex index_;
  std::vector<Piece> pieces_;
  std::size_t newFrom_ = 0;  // where the new bytes not yet in a piece begin
  std::optional<std::ptrdiff_t> lastShift_ = 0;  // same place, to begin with
};

}  // namespace

std::vector<Piece> findPieces(ByteView original, ByteView changed, std::size_t indexCeiling) {
  return PieceFinder(original, changed, indexCeiling).run();
}

}  // namespace welpor::diff
