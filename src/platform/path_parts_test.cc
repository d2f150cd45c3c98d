/*
 * Checks both halves of the split on the same names, from one without a slash to one ending in it.
 */
#include "platform/path_parts.h"

#include <gtest/gtest.h>

namespace welpor {
namespace {

TEST(PathParts, SplitsANameIntoItsFolderAndItsOwnName) {
  struct Case {
    const char* name;
    const char* folder;
    const char* base;
  };
  const Case cases[] = {
      {"t.bin", ".", "t.bin"},     {"d/t.bin", "d", "t.bin"},   {"/t.bin", "/", "t.bin"},
      {"/a/b/t.bin", "/a/b", "t.bin"}, {"d/", "d", ""},
  };
  for (const Case& c : cases) {
    // Names the failing case, as all share these checks.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(folderOf(c.name), c.folder);
    EXPECT_EQ(baseOf(c.name), c.base);
  }
}

}  // namespace
}  // namespace welpor
