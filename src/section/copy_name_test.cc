/*
 * Checks deriveCopyName row by row, from plain and prefixed names to multi-byte first characters
 * and names with nothing to replace, where '@' is appended: "C:" gives "C:@".
 */
#include "section/copy_name.h"

#include <gtest/gtest.h>

namespace welpor {
namespace {

TEST(DeriveCopyName, ReplacesTheFirstCharacterOfTheFileName) {
  struct Case {
    const char* target;
    const char* copy;
  } cases[] = {
      {"FILE.BIN", "@ILE.BIN"},
      {"dir/sub/file.bin", "dir/sub/@ile.bin"},
      {"C:FILE.BIN", "C:@ILE.BIN"},
      {"C:/DIR/FILE.BIN", "C:/DIR/@ILE.BIN"},
      {"/abs.bin", "/@bs.bin"},
      {"x", "@"},
      {"\xc3\xa9t\xc3\xa9.bin", "@t\xc3\xa9.bin"},           // a two-byte character
      {"dir/\xe2\x82\xac.bin", "dir/@.bin"},                   // a three-byte one
      {"C:", "C:@"},
      {"dir/", "dir/@"},
  };
  // Streaming the target tells which row failed.
  for (const Case& c : cases) EXPECT_EQ(deriveCopyName(c.target), c.copy) << c.target;
}

}  // namespace
}  // namespace welpor
