// A slice is read from its line as written: two amounts, then the name as
// the rest of the line, blanks and all, with "beside " taken off the front.
#include "patch/slice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/diagnostic_stream.h"

namespace welpor {
namespace {

struct SliceCase {
  const char* line;
  std::optional<std::int64_t> addedTo;
  int result;
  std::int64_t from;
  std::int64_t length;
  std::string name;
  bool beside;
};

TEST(Slice, IsReadAsWritten) {
  const SliceCase cases[] = {
      {"slice 0 2 d.bin", {}, 0, 0, 2, "d.bin", false},
      {"  slice 0x10 0x20 my data.bin ", {}, 0, 0x10, 0x20, "my data.bin ", false},
      {"slice 1 2 beside d.bin", {}, 0, 1, 2, "d.bin", true},
      {"slice 1 2 beside sub/a b", {}, 0, 1, 2, "sub/a b", true},
      {"slice 1 2 ./beside x", {}, 0, 1, 2, "./beside x", false},
      {"slice 1 2 besides", {}, 0, 1, 2, "besides", false},
      {"slice 1 2 beside ", {}, 8, 0, 0, "", true},  // "beside" with no name after it
      {"slice 1 2 ", {}, 8, 0, 0, "", false},
      {"slice 1 2", {}, 8, 0, 0, "", false},
      {"slice 1", {}, 2, 0, 0, "", false},  // no length
      {"slice -1 2 d.bin", {}, 2, 0, 0, "", false},
      {"slice 1 0x d.bin", {}, 2, 0, 0, "", false},
      {"slice 1 2x d.bin", {}, 2, 0, 0, "", false},
      {"delta 0x40 0 2 d.bin", 0x40, 0, 0, 2, "d.bin", false},
      {"delta 0 1 2 beside d.bin", 0, 0, 1, 2, "d.bin", true},
      {"delta 0 1 d.bin", {}, 2, 0, 0, "", false},  // one amount short
  };
  for (const SliceCase& c : cases) {
    std::string output;
    diagnostics().captureInto(&output);
    Slice slice;
    ResultCode code = readSlice(c.line, c.line, slice);
    diagnostics().captureInto(nullptr);
    SCOPED_TRACE(c.line);
    EXPECT_EQ(code.exitStatus(), c.result) << output;
    if (c.result == 0) {
      EXPECT_EQ(slice.from, c.from);
      EXPECT_EQ(slice.length, c.length);
      EXPECT_EQ(std::string(slice.name), c.name);
      EXPECT_EQ(slice.beside, c.beside);
      EXPECT_EQ(slice.addedTo, c.addedTo);
    }
  }
}

TEST(Slice, BeginsOnlyWithItsWordAndABlank) {
  EXPECT_TRUE(startsSlice("slice 0 1 a"));
  EXPECT_TRUE(startsSlice("  slice\t0 1 a"));
  EXPECT_FALSE(startsSlice("slices 0 1 a"));
  EXPECT_FALSE(startsSlice("slice"));
  EXPECT_FALSE(startsSlice("0 slice 0 1 a"));
  EXPECT_TRUE(startsSlice("delta 0 0 1 a"));
  EXPECT_FALSE(startsSlice("deltas 0 0 1 a"));
}

}  // namespace
}  // namespace welpor
