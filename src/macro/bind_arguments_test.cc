/*
 * Checks how script arguments and the words of a directive line become macros, and in which order
 * these stand in the table. The tests bind into a table of their own, then compare the whole table
 * as text or the first body line that a lookup finds. Order matters because a lookup matches by
 * prefix and takes the first macro that fits.
 */
#include "macro/bind_arguments.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/macro_table_text.h"

#include "macro/expand_line.h"

namespace welpor {
namespace {

using Texts = std::vector<std::string>;

Texts contents(const MacroTable& table) { return tableContents(table); }

// The line as bindDirectiveArguments leaves it: up to its first terminator.
std::string bindLine(MacroTable& table, const std::string& line) {
  std::vector<char> buffer(line.begin(), line.end());
  // bindDirectiveArguments scans for a terminator and writes one into the line, so it gets a
  // writable, terminated copy.
  buffer.push_back('\0');
  bindDirectiveArguments(table, buffer.data());
  return buffer.data();
}

std::string firstBodyLine(MacroTable& table, const std::string& name) {
  std::shared_ptr<TextNode> lines = findMacro(name, table);
  if (!lines) return "(no macro)";
  // The first node holds the macro's name, so the body starts at the next one; an empty body and a
  // failed lookup give different texts.
  return lines->next ? lines->next->text : "(no body)";
}

TEST(BindScriptArguments, WithoutArgumentsMakesAnEmptyCliAlone) {
  MacroTable table;
  bindScriptArguments(table, {});
  EXPECT_EQ(contents(table), (Texts{"cli:"}));
  EXPECT_EQ(firstBodyLine(table, "mac1"), "(no macro)");
}

TEST(BindScriptArguments, MakesCliThenCliAndMacForEachArgumentInTurn) {
  MacroTable table;
  bindScriptArguments(table, {"a", "b c", ""});
  EXPECT_EQ(contents(table), (Texts{"cli:a|b c|", "cli1:a", "mac1:a", "cli2:b c", "mac2:b c",
                                    "cli3:", "mac3:"}));
  // Three arguments make 1 + 2 * 3 = 7 macros, so the last is six steps from the first.
  EXPECT_EQ(table.last, table.first->next->next->next->next->next->next.get());
}

TEST(BindScriptArguments, WithTwelveArgumentsMac1StandsBeforeMac10) {
  Texts arguments;
  for (int n = 1; n <= 12; ++n) arguments.push_back("arg" + std::to_string(n));
  MacroTable table;
  bindScriptArguments(table, arguments);
  Texts table_contents = contents(table);
  ASSERT_EQ(table_contents.size(), 25u);
  for (int n = 1; n <= 12; ++n) {
    const std::string argument = "arg" + std::to_string(n);
    // cli stands at index 0, so argument n takes indexes 2n - 1 and 2n; for n = 12 these are 23
    // and 24.
    EXPECT_EQ(table_contents[2 * n - 1], "cli" + std::to_string(n) + ":" + argument);
    EXPECT_EQ(table_contents[2 * n], "mac" + std::to_string(n) + ":" + argument);
  }
  // mac10 to mac12 also begin with mac1; the lookup gives arg1 because mac1 was appended before
  // them.
  EXPECT_EQ(firstBodyLine(table, "mac1"), "arg1");
  EXPECT_EQ(firstBodyLine(table, "mac12"), "arg12");
  EXPECT_EQ(firstBodyLine(table, "cli"), "arg1");
}

struct DirectiveCase {
  std::string line;
  std::string terminated;
  Texts table;  // after binding over the script arguments s1 and s2
};

TEST(BindDirectiveArguments, EndsTheLineAfterItsFirstWordAndBindsTheOthers) {
  const Texts before = {"cli:s1|s2", "cli1:s1", "mac1:s1", "cli2:s2", "mac2:s2"};
  // A rebound number moves to the end: for "%foo x" the old mac1 is removed and mac1:x appended
  // behind mac2:s2. In "% foo" the first word is the bare %, so foo becomes mac1.
  const DirectiveCase cases[] = {
      {"%foo", "%foo", before},
      {"%foo   ", "%foo", before},
      {"%foo a  b c", "%foo",
       {"cli:s1|s2", "cli1:s1", "cli2:s2", "mac1:a", "mac2:b", "mac3:c"}},
      {"%foo\ta\t\tb \t", "%foo", {"cli:s1|s2", "cli1:s1", "cli2:s2", "mac1:a", "mac2:b"}},
      {"%foo\va\rb\fc\nd", "%foo",
       {"cli:s1|s2", "cli1:s1", "cli2:s2", "mac1:a", "mac2:b", "mac3:c", "mac4:d"}},
      {"%foo x", "%foo", {"cli:s1|s2", "cli1:s1", "cli2:s2", "mac2:s2", "mac1:x"}},
      {"% foo", "%", {"cli:s1|s2", "cli1:s1", "cli2:s2", "mac2:s2", "mac1:foo"}},
      {"^part.inc 5", "^part.inc", {"cli:s1|s2", "cli1:s1", "cli2:s2", "mac2:s2", "mac1:5"}},
      {"%foo \"q,u\"%$ \x1f", "%foo",
       {"cli:s1|s2", "cli1:s1", "cli2:s2", "mac1:\"q,u\"%$", "mac2:\x1f"}},
      {"%f\xe9 \xe9\xa0\xff", "%f\xe9",
       {"cli:s1|s2", "cli1:s1", "cli2:s2", "mac2:s2", "mac1:\xe9\xa0\xff"}},
  };
  for (const DirectiveCase& c : cases) {
    MacroTable table;
    bindScriptArguments(table, {"s1", "s2"});
    EXPECT_EQ(bindLine(table, c.line), c.terminated) << "line '" << c.line << "'";
    EXPECT_EQ(contents(table), c.table) << "line '" << c.line << "'";
  }
}

TEST(BindDirectiveArguments, LaterBindingsReplaceOnlyTheNumbersTheyHave) {
  MacroTable table;
  bindScriptArguments(table, {});
  bindLine(table, "%bar x y");
  bindLine(table, "%foo z");
  EXPECT_EQ(firstBodyLine(table, "mac1"), "z");
  EXPECT_EQ(firstBodyLine(table, "mac2"), "y");
  // No words follow, so the call returns before touching the table and mac1 keeps z.
  bindLine(table, "%foo");
  EXPECT_EQ(firstBodyLine(table, "mac1"), "z");
  EXPECT_EQ(contents(table), (Texts{"cli:", "mac2:y", "mac1:z"}));
}

TEST(BindDirectiveArguments, Mac1ReplacesMac10WhenItStandsFirst) {
  MacroTable table;
  // mac10 goes in first, so binding mac1 finds and removes mac10; the new mac1 lands behind the
  // old one, which lookups still find.
  for (const char* name : {"mac10", "mac1"}) {
    std::unique_ptr<Macro> macro = newMacro(name);
    appendLine(*macro, std::string("was ") + name);
    appendMacro(table, std::move(macro));
  }
  bindLine(table, "%foo a");
  EXPECT_EQ(contents(table), (Texts{"mac1:was mac1", "mac1:a"}));
  EXPECT_EQ(firstBodyLine(table, "mac1"), "was mac1");
}

TEST(BindDirectiveArguments, SplitsWordsAfterExpansion) {
  setenv("WELPORV", "a b", 1);
  MacroTable table;
  char expanded[1024];
  // The value is inserted as plain text, giving "%foo a b", so its blank separates words like one
  // written in the script.
  ASSERT_EQ(expandLine("%foo $WELPORV", expanded, sizeof expanded, 1024, table),
            Expansion::kReplaced);
  unsetenv("WELPORV");
  EXPECT_EQ(bindLine(table, expanded), "%foo");
  EXPECT_EQ(contents(table), (Texts{"mac1:a", "mac2:b"}));
}

}  // namespace
}  // namespace welpor
