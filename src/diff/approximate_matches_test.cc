// The pieces cover the changed bytes in order, and find the original's
// stretches where a delta tool would: in place, moved, or with small
// differences throughout.
#include "diff/approximate_matches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace welpor::diff {
namespace {

ByteView viewOf(const std::string& text) {
  return ByteView(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

std::string patterned(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  unsigned state = seed;
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 16);
  }
  return bytes;
}

void expectCovering(const std::vector<Piece>& pieces, std::size_t size) {
  std::size_t at = 0;
  for (const Piece& piece : pieces) {
    EXPECT_EQ(piece.changedStart, at);
    EXPECT_GT(piece.length, 0u);
    at += piece.length;
  }
  EXPECT_EQ(at, size);
}

TEST(FindPieces, SameBytesAreOnePieceInPlace) {
  std::string original = patterned(5000, 1);
  std::vector<Piece> pieces = findPieces(viewOf(original), viewOf(original));
  EXPECT_EQ(pieces, (std::vector<Piece>{{0, 5000, 0}}));
}

TEST(FindPieces, AMovedStretchIsFoundWhereItCameFrom) {
  std::string original = patterned(6000, 2);
  std::string changed = original.substr(0, 1000) + original.substr(4000, 1000) +
                        original.substr(1000, 3000) + original.substr(5000);
  std::vector<Piece> pieces = findPieces(viewOf(original), viewOf(changed));
  expectCovering(pieces, changed.size());
  EXPECT_EQ(pieces, (std::vector<Piece>{{0, 1000, 0}, {1000, 1000, 4000}, {2000, 3000, 1000}, {5000, 1000, 5000}}));
}

TEST(FindPieces, NewBytesStandBetweenPieces) {
  std::string original = patterned(4000, 3);
  std::string changed = original.substr(0, 2000) + patterned(300, 4) + original.substr(2000);
  std::vector<Piece> pieces = findPieces(viewOf(original), viewOf(changed));
  expectCovering(pieces, changed.size());
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_FALSE(pieces[1].originalStart.has_value());
  EXPECT_EQ(pieces[2].originalStart, 2000u);
}

// Code that moved with its addresses changed: every 16th byte differs.
TEST(FindPieces, AStretchWithSmallDifferencesThroughoutStaysOnePiece) {
  std::string original = patterned(8000, 5);
  std::string changed = original.substr(0, 100) + original.substr(3000, 4000);
  for (std::size_t i = 108; i < changed.size(); i += 16) changed[i] = static_cast<char>(changed[i] + 1);
  std::vector<Piece> pieces = findPieces(viewOf(original), viewOf(changed));
  expectCovering(pieces, changed.size());
  EXPECT_EQ(pieces, (std::vector<Piece>{{0, 100, 0}, {100, 4000, 3000}}));
}

TEST(FindPieces, InputsTooShortForASeedAreNewBytes) {
  std::vector<Piece> pieces = findPieces(viewOf("abc"), viewOf("abd"));
  EXPECT_EQ(pieces, (std::vector<Piece>{{0, 3, std::nullopt}}));
  EXPECT_TRUE(findPieces(viewOf("abc"), viewOf("")).empty());
}

// Past its ceiling the index holds seeds a longer stride apart: stretches
// longer than the stride are still found where they came from.
TEST(FindPieces, ASampledIndexStillFindsLongMovedStretches) {
  std::string original = patterned(60000, 6);
  std::string changed = original.substr(0, 5000) + original.substr(40000, 9000) +
                        patterned(700, 7) + original.substr(5000, 35000) +
                        original.substr(49000);
  for (std::size_t ceiling : {std::size_t{4096}, std::size_t{512}}) {
    std::vector<Piece> pieces = findPieces(viewOf(original), viewOf(changed), ceiling);
    expectCovering(pieces, changed.size());
    EXPECT_EQ(pieces, (std::vector<Piece>{{0, 5000, 0},
                                           {5000, 9000, 40000},
                                           {14000, 700, std::nullopt},
                                           {14700, 35000, 5000},
                                           {49700, 11000, 49000}}))
        << "under " << ceiling;
  }
}

}  // namespace
}  // namespace welpor::diff
