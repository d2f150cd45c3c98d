/*
 * Tests the line sources on small hand-built macros and a temporary file. The macro tests build a
 * node chain, skip the name node as the interpreter does, and drain the rest into a vector to
 * compare. The others cover rewinding a file source and popping a nested one.
 */
#include "script/script_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace welpor {
namespace {

// A name node with the given body lines behind it.
std::shared_ptr<TextNode> macroLines(const std::vector<std::string>& body) {
  auto name = std::make_shared<TextNode>("m");
  TextNode* last = name.get();
  for (const std::string& line : body) {
    last->next = std::make_shared<TextNode>(line);
    last = last->next.get();
  }
  return name;
}

std::vector<std::string> drain(ScriptSource& source) {
  std::vector<std::string> lines;
  char buffer[1024];
  // The cap of 100 lines makes a source that never ends fail its comparison instead of hanging the
  // test.
  while (!source.atEnd() && lines.size() < 100) {
    source.readLine(buffer, sizeof buffer);
    lines.emplace_back(buffer);
  }
  return lines;
}

using Lines = std::vector<std::string>;

TEST(MacroSource, DeliversTheBodyLinesAfterSkippingTheName) {
  MacroSource source(macroLines({"one", "two"}));
  source.skip(1);
  EXPECT_EQ(drain(source), (Lines{"one", "two"}));
}

TEST(MacroSource, MacroWithoutBodyLinesIsAtItsEndAtOnce) {
  MacroSource source(macroLines({}));
  source.skip(1);
  EXPECT_TRUE(source.atEnd());
}

TEST(MacroSource, RewindAndSkipReplayFromTheFirstBodyLine) {
  MacroSource source(macroLines({"one", "two"}));
  source.skip(1);
  drain(source);
  source.rewind();
  source.skip(1);
  EXPECT_EQ(drain(source), (Lines{"one", "two"}));
}

TEST(MacroSource, SkippingPastTheEndStopsThere) {
  MacroSource source(macroLines({"a", "b", "c"}));
  // Two steps lead from the name over "a" to "b"; of the next three, two use up "b" and "c" and
  // the last has nowhere to go.
  source.skip(2);
  source.skip(3);
  EXPECT_TRUE(source.atEnd());
}

TEST(MacroSource, KeepsItsLinesWhenTheMacroLetsGoOfThem) {
  auto lines = macroLines({"still here"});
  MacroSource source(lines);
  // The source shares the name node, and each node owns the next, so the whole chain outlives this
  // reset.
  lines.reset();
  source.skip(1);
  EXPECT_EQ(drain(source), (Lines{"still here"}));
}

TEST(ScriptSource, RewoundStreamThatMetItsEndStaysThere) {
  TempDir dir;
  dir.write("s", "a\n");
  Handle h = fileSystem().open(dir.file("s"), OpenMode::kReadOnly, 0).value;
  ScriptSource source(h, "s");
  // The newline ends "a", but the end of the file shows only on the next read, which delivers an
  // empty line.
  EXPECT_EQ(drain(source), (Lines{"a", ""}));
  source.rewind();
  EXPECT_TRUE(source.atEnd());
  EXPECT_TRUE(source.ownsOpenFile());
  source.close();
  EXPECT_FALSE(source.ownsOpenFile());
}

TEST(SourceStack, PopReturnsToTheEnclosingSource) {
  SourceStack stack;
  auto outer = std::make_unique<MacroSource>(macroLines({"o"}));
  // Kept for the comparison below, as push() takes the ownership.
  ScriptSource* outerSource = outer.get();
  stack.push(std::move(outer));
  stack.push(std::make_unique<MacroSource>(macroLines({"i"})));
  EXPECT_EQ(stack.depth(), 2u);
  stack.pop();
  EXPECT_EQ(stack.innermost(), outerSource);
  EXPECT_EQ(stack.outermost(), outerSource);
}

}  // namespace
}  // namespace welpor
