#include "diff/section_commands.h"

#include <gtest/gtest.h>

#include <string>

#include "diff/file_script.h"

namespace welpor::diff {
namespace {

// The view only points into `bytes`, so the string must outlive its use.
ByteView view(const std::string& bytes) {
  return {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
}

std::string commandsFor(const std::string& original, const std::string& changed,
                        std::size_t context, SectionSummary* summary = nullptr) {
  StringSink sink;
  SectionSummary made =
      writeSectionCommands(sink, view(original), view(changed),
                           findEdits(view(original), view(changed), 2), {context, "t.bin"});
  if (summary) *summary = made;
  return sink.text();
}

const std::string kElse = ": the file may be patched already, or be another version.\n";

TEST(SectionCommands, SameSizeChangesAreTestedThenWritten) {
  // The edits are at 4 and 0xc. Two bytes of context on each side give tests of five bytes, from 2
  // and from 0xa.
  EXPECT_EQ(commandsFor("0123456789abcdef", "0123X56789abYdef", 2),
            "?0x2 '23456'\n  Expected the bytes of t.bin at 0x2" + kElse +
                "0x4 'X'\n"
                "?0xa 'abcde'\n  Expected the bytes of t.bin at 0xa" +
                kElse + "0xc 'Y'\n");
}

TEST(SectionCommands, AfterTheFirstInsertEveryChangeIsAnInsertThenADelete) {
  SectionSummary summary;
  // 'x' goes in before offset 2, 'f' at 0xf becomes 'Y', and 'mn' at 0x16 disappears. The middle
  // edit keeps its size but still becomes an insert and a delete, because an insert came before
  // it. Offsets stay those of the original, not shifted by the 'x'.
  EXPECT_EQ(commandsFor("0123456789abcdefghijklmnop", "01x23456789abcdeYghijklop", 2, &summary),
            "?0x0 '0123'\n  Expected the bytes of t.bin at 0x0" + kElse +
                ">0x2 'x'\n"
                "?0xd 'defgh'\n  Expected the bytes of t.bin at 0xd" +
                kElse +
                ">0xf 'Y'\n<0xf 1\n"
                "?0x14 'klmnop'\n  Expected the bytes of t.bin at 0x14" +
                kElse + "<0x16 2\n");
  EXPECT_TRUE(summary.insertsOrDeletes);
  EXPECT_TRUE(summary.refusesChanged);
  EXPECT_EQ(summary.edits, 3u);
}

// The reader takes counts up to 65535: a longer delete goes in parts, each
// from where the last one ended.
TEST(SectionCommands, ADeleteLongerThanACountCanSayIsSplit) {
  std::string removed(65535 + 100, 'z');
  std::string commands = commandsFor("ab" + removed + "cd", "abcd", 0);
  EXPECT_NE(commands.find("\n<0x2 65535\n<0x10001 100\n"), std::string::npos) << commands;
}

TEST(SectionCommands, TestsThatAlsoPassOnTheChangedBytesAreNoticed) {
  struct Case {
    const char* label;
    std::string original;
    std::string changed;
    bool refuses;
  };
  // In "pure append" the test of 'abc' holds for both files, and in the run of 30 'z' each tested
  // byte is still a 'z'. In the short run the context reaches the 'c' at offset 6, where the
  // changed file has a 'z'. After truncation the test runs past the end.
  const Case kCases[] = {
      {"replacement", "abcdef", "abXdef", true},
      {"pure append", "abc", "abcdef", false},
      {"insert inside a long run", std::string(30, 'z'), std::string(31, 'z'), false},
      {"insert inside a short run", "ab" + std::string(4, 'z') + "cd",
       "ab" + std::string(5, 'z') + "cd", true},
      {"truncation", "abcdef", "abc", true},
      {"from empty", "", "abc", false},
  };
  for (const Case& c : kCases) {
    SectionSummary summary;
    commandsFor(c.original, c.changed, 8, &summary);
    EXPECT_EQ(summary.refusesChanged, c.refuses) << c.label;
  }
}

TEST(HexOffset, LowerCaseDigitsWithoutPadding) {
  EXPECT_EQ(hexOffset(0), "0x0");
  EXPECT_EQ(hexOffset(0x7fffffff), "0x7fffffff");
  EXPECT_EQ(hexOffset(0xabc), "0xabc");
}

}  // namespace
}  // namespace welpor::diff
