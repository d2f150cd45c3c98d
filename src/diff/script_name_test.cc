/*
 * Checks the name rules on literal names, mostly at the edges where an answer changes. The
 * functions under test keep no state, so the tests need no setup and may run in any order.
 */
#include "diff/script_name.h"

#include <gtest/gtest.h>

#include <string>

namespace welpor::diff {
namespace {

TEST(SectionNameProblem, NamesASectionLineCannotHold) {
  struct Case {
    std::string name;
    bool created;
    std::string problem;  // empty: the name fits
  };
  // 'a!b' appears twice to show that only `created` decides its case, and the lengths 255 and 256
  // stand on either side of the limit.
  const Case kCases[] = {
      {"game/data.bin", false, ""},
      {"a|b", false, ""},
      {"a!b", false, ""},
      {"a!b", true, "holds '!', but a new file needs a '!' section line"},
      {"a|b!c", false, "holds both '|' and '!', so no section line can hold it"},
      {"cost$5", false, "holds '$' or '%', which the script would expand"},
      {"100%", true, "holds '$' or '%', which the script would expand"},
      {"dos\\name", false, "holds a backslash, which the tool reads as '/'"},
      {"two\nlines", false, "holds a line break or another control character"},
      {"tab\there", false, "holds a line break or another control character"},
      {std::string(255, 'n'), false, ""},
      {std::string(256, 'n'), false, "is longer than 255 characters"},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(sectionNameProblem(c.name, c.created).value_or(""), c.problem) << c.name;
}

TEST(SectionSeparator, BarUnlessTheNameHoldsOneOrTheFileIsNew) {
  EXPECT_EQ(sectionSeparator("a.bin", false), '|');
  EXPECT_EQ(sectionSeparator("a|b", false), '!');
  EXPECT_EQ(sectionSeparator("a.bin", true), '!');
}

TEST(CommentSafeName, ExpansionAndLineBreaksCannotReachAComment) {
  // Five bytes are replaced one for one: '$', '%', the line feed, the carriage return and 0x1a.
  EXPECT_EQ(commentSafeName("$HOME/%mac1\nx\ry\x1a"), "?HOME/?mac1?x?y?");
  EXPECT_EQ(commentSafeName("abcdef", 3), "abc...");
}

TEST(ShellQuoted, PlainNamesStayAsTheyAre) {
  EXPECT_EQ(shellQuoted("dir/a-1.bin"), "dir/a-1.bin");
  // The space alone would already call for quotes; the apostrophe adds the closing and reopening.
  EXPECT_EQ(shellQuoted("it's here"), "'it'\\''s here'");
}

}  // namespace
}  // namespace welpor::diff
