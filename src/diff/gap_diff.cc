#include "diff/gap_diff.h"

#include <vector>

namespace welpor::diff {

namespace {

// A diagonal run of equal bytes found by the search, in gap coordinates.
struct Snake {
  long x = 0;
  long y = 0;
  long length = 0;
};

class GreedySearch {
 public:
  GreedySearch(const unsigned char* a, long n, const unsigned char* b, long m, int maxDistance)
      : a_(a),
        b_(b),
        n_(n),
        m_(m),
        maxDistance_(maxDistance),
        frontier_(2 * static_cast<std::size_t>(maxDistance) + 3, 0) {}

  // The snakes of a shortest path from (0, 0) to (n, m), front to back, or
  // nothing when the path needs more than maxDistance edits.
  std::optional<std::vector<Snake>> run() {
    for (int d = 0; d <= maxDistance_; ++d) {
      for (int k = -d; k <= d; k += 2) {
        long x = stepsDown(d, k) ? at(k + 1) : at(k - 1) + 1;
        long y = x - k;
        while (x < n_ && y < m_ && a_[x] == b_[y]) ++x, ++y;
        at(k) = x;
        if (x >= n_ && y >= m_) {
          history_.push_back(frontier_);
          return backtrack(d, k);
        }
      }
      history_.push_back(frontier_);
    }
    return std::nullopt;
  }

 private:
  long& at(int k) { return frontier_[static_cast<std::size_t>(k + maxDistance_ + 1)]; }
  static long atIn(const std::vector<long>& v, int k, int maxDistance) {
    return v[static_cast<std::size_t>(k + maxDistance + 1)];
  }
  // True when the best path to diagonal k at distance d comes from k + 1,
  // that is by taking a byte of b (an insert).
  bool stepsDown(int d, int k) { return k == -d || (k != d && at(k - 1) < at(k + 1)); }

  std::vector<Snake> backtrack(int d, int k) {
    std::vector<Snake> snakes;
    long x = n_;
    for (; d > 0; --d) {
      const std::vector<long>& before = history_[static_cast<std::size_t>(d - 1)];
      bool down = k == -d ||
                  (k != d && atIn(before, k - 1, maxDistance_) < atIn(before, k + 1, maxDistance_));
      int previousK = down ? k + 1 : k - 1;
      long previousX = atIn(before, previousK, maxDistance_);
      long snakeX = down ? previousX : previousX + 1;
      long snakeY = snakeX - k;
      if (x > snakeX) snakes.push_back({snakeX, snakeY, x - snakeX});
      x = previousX;
      k = previousK;
    }
    if (x > 0) snakes.push_back({0, 0, x});
    return {snakes.rbegin(), snakes.rend()};
  }

  const unsigned char* a_;
  const unsigned char* b_;
  long n_;
  long m_;
  int maxDistance_;
  std::vector<long> frontier_;
  std::vector<std::vector<long>> history_;
};

}  // namespace

std::optional<EditList> diffGap(ByteView original, std::size_t originalStart,
                                std::size_t originalEnd, ByteView changed, std::size_t changedStart,
                                std::size_t changedEnd, GapDiffBound bound) {
  long n = static_cast<long>(originalEnd - originalStart);
  long m = static_cast<long>(changedEnd - changedStart);
  // Every path needs at least |n - m| edits.
  if (n - m > bound.maxDistance || m - n > bound.maxDistance) return std::nullopt;
  GreedySearch search(original.data() + originalStart, n, changed.data() + changedStart, m,
                      bound.maxDistance);
  std::optional<std::vector<Snake>> snakes = search.run();
  if (!snakes) return std::nullopt;
  EditList edits;
  long x = 0;
  long y = 0;
  auto addEditUpTo = [&](long toX, long toY) {
    if (toX > x || toY > y)
      edits.push_back({originalStart + static_cast<std::size_t>(x),
                       originalStart + static_cast<std::size_t>(toX),
                       changedStart + static_cast<std::size_t>(y),
                       changedStart + static_cast<std::size_t>(toY)});
  };
  for (const Snake& snake : *snakes) {
    addEditUpTo(snake.x, snake.y);
    x = snake.x + snake.length;
    y = snake.y + snake.length;
  }
  addEditUpTo(n, m);
  return edits;
}

}  // namespace welpor::diff
