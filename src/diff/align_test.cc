#include "diff/align.h"

#include <gtest/gtest.h>

#include <string>

#include "diff/gap_diff.h"
#include "diff/linear_compare.h"

namespace welpor::diff {
namespace {

ByteView view(const std::string& bytes) {
  return {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
}

// Bytes with no repeat of 32 bytes, like compressed or code sections.
std::string varied(std::size_t size) {
  std::string bytes(size, '\0');
  // The fixed seed gives the same bytes on every run, and makes a shorter string the beginning of
  // a longer one.
  unsigned state = 12345;
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short periods, so the byte is taken from bit
    // 16 upwards.
    byte = static_cast<char>(state >> 16);
  }
  return bytes;
}

TEST(AlignBytes, SmallEditsInALargeFileCostOnlyTheirBytes) {
  std::string original = varied(100000);
  struct Case {
    const char* label;
    std::string changed;
    // An edit gives begin and end in the original, then begin and end in the changed bytes; an
    // empty range on one side is a pure insert or delete.
    EditList edits;
  };
  std::string inserted = original;
  inserted.insert(40000, 1, 'x');
  std::string deleted = original;
  deleted.erase(777, 3);
  std::string both = inserted;
  // The string is already one byte longer here, so 90000 in it is 89999 in the original. This is
  // the case that needs an anchor between its two changes; the others are settled by the common
  // head and tail.
  both.erase(90000, 64);
  std::string appended = original + "tail";
  std::string cut = original.substr(0, 99000);
  const Case kCases[] = {
      {"one byte inserted", inserted, {{40000, 40000, 40000, 40001}}},
      {"three bytes deleted", deleted, {{777, 780, 777, 777}}},
      {"an insert and a delete",
       both,
       {{40000, 40000, 40000, 40001}, {89999, 90063, 90000, 90000}}},
      {"appended", appended, {{100000, 100000, 100000, 100004}}},
      {"truncated", cut, {{99000, 100000, 99000, 99000}}},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(alignBytes(view(original), view(c.changed), 0), c.edits) << c.label;
}

// Past its ceiling the index holds every k-th block: an anchor is found
// later, then grown back to where the equal bytes begin, so that small edits
// between long equal stretches cost what they cost with every block.
TEST(AlignBytes, ASampledIndexFindsTheSameSmallEdits) {
  std::string original = varied(100000);
  std::string changed = original;
  changed.insert(70000, "new");
  changed.erase(50000, 10);
  changed[30000] = 'x';
  changed.insert(10000, 1, 'y');
  EditList exact = alignBytes(view(original), view(changed), 0);
  ASSERT_EQ(exact.size(), 4u);
  for (std::size_t ceiling : {std::size_t{8192}, std::size_t{1024}})
    EXPECT_EQ(alignBytes(view(original), view(changed), 0, ceiling), exact) << ceiling;
}

TEST(AlignBytes, AMoveIsADeleteAndAnInsertOfTheMovedBytesOnly) {
  std::string a = varied(30000);
  std::string original = a.substr(0, 10000) + a.substr(10000, 2000) + a.substr(12000);
  std::string changed =
      a.substr(0, 10000) + a.substr(12000, 15000) + a.substr(10000, 2000) + a.substr(27000);
  std::size_t edited = 0;
  for (const Edit& edit : alignBytes(view(original), view(changed), 0))
    edited += edit.originalLength() + edit.changedLength();
  // 2000 bytes deleted at the old place and 2000 inserted at the new. Moving the 15000 bytes they
  // passed instead would count 30000.
  EXPECT_LE(edited, 4000u);
}

TEST(AlignBytes, ShortMatchesFarAheadDoNotDeleteWhatLiesBefore) {
  // The inserted bytes hold a run of zeros that also stands far ahead.
  std::string original = varied(5000) + std::string(64, '\0') + varied(3000);
  std::string changed = original;
  changed.insert(100, "abc" + std::string(40, '\0') + "def");
  // The insert is 3 + 40 + 3 = 46 bytes long. Pairing its zeros with the run at 5000 would delete
  // the 4900 bytes from 100 on.
  EXPECT_EQ(alignBytes(view(original), view(changed), 0), (EditList{{100, 100, 100, 146}}));
}

TEST(AlignBytes, AByteInsertedIntoOrDeletedFromALongRunCostsOnlyThatByte) {
  std::string original = varied(3000) + std::string(5000, '\0') + varied(3000);
  std::string inserted = original;
  inserted.insert(3000 + 1234, 1, 'X');
  EXPECT_EQ(alignBytes(view(original), view(inserted), 0), (EditList{{4234, 4234, 4234, 4235}}));
  // Any one byte of the run may go; the aligner takes its last.
  std::string cut = original;
  // The common head runs through the 4999 zeros that are left, up to 7999, so the missing byte
  // shows there and not at 4234.
  cut.erase(3000 + 1234, 1);
  EXPECT_EQ(alignBytes(view(original), view(cut), 0), (EditList{{7999, 8000, 7999, 7999}}));
  // Far into the run, between changes that keep the common head and tail
  // from reaching it.
  std::string between = original;
  between[100] = static_cast<char>(between[100] ^ 1);
  between[10000] = static_cast<char>(between[10000] ^ 1);
  // The zeros after the Y may match a block that starts beyond 7000; the aligner moves the match
  // back to its cursor, pairing 7000 with 7001. The change at 10000 shifts to 10001.
  between.insert(7000, 1, 'Y');
  EXPECT_EQ(
      alignBytes(view(original), view(between), 0),
      (EditList{{100, 101, 100, 101}, {7000, 7000, 7000, 7001}, {10000, 10001, 10001, 10002}}));
}

TEST(DiffGap, ShortestEditsBetweenShortStretches) {
  struct Case {
    std::string original;
    std::string changed;
    EditList edits;
  };
  // A delete and an insert at the same place form one edit, as from abc to xyz. For abcabc two
  // deletes are equally short, and the one that keeps the head is expected.
  const Case kCases[] = {
      {"abcdef", "abXdef", {{2, 3, 2, 3}}}, {"abcdef", "abcXdef", {{3, 3, 3, 4}}},
      {"abcdef", "abdef", {{2, 3, 2, 2}}},  {"abc", "xyz", {{0, 3, 0, 3}}},
      {"abcabc", "abc", {{3, 6, 3, 3}}},
  };
  for (const Case& c : kCases) {
    auto edits =
        diffGap(view(c.original), 0, c.original.size(), view(c.changed), 0, c.changed.size());
    ASSERT_TRUE(edits.has_value()) << c.original << " " << c.changed;
    EXPECT_EQ(*edits, c.edits) << c.original << " " << c.changed;
  }
}

TEST(DiffGap, GivesUpBeyondItsBound) {
  std::string a = varied(400);
  std::string b(a.rbegin(), a.rend());
  // Reversed, these bytes share little in the same order, so the bound of 16 is soon passed. On an
  // empty result the aligner replaces the stretch whole.
  EXPECT_FALSE(diffGap(view(a), 0, a.size(), view(b), 0, b.size(), {16}).has_value());
}

TEST(CompareEqualSize, RunsOfDifferencesJoinedAcrossSmallGaps) {
  std::string original = "aaaaaaaaaaaaaaaaaaaa";
  std::string changed = "aXXaaYaaaaaaaaaaaaZa";
  EXPECT_EQ(compareEqualSize(view(original), view(changed), 0),
            (EditList{{1, 3, 1, 3}, {5, 6, 5, 6}, {18, 19, 18, 19}}));
  // The two equal bytes at 3 and 4 fit the gap, so 1 to 3 and 5 to 6 become 1 to 6; the 12 from 6
  // to 18 do not.
  EXPECT_EQ(compareEqualSize(view(original), view(changed), 2),
            (EditList{{1, 6, 1, 6}, {18, 19, 18, 19}}));
}

}  // namespace
}  // namespace welpor::diff
