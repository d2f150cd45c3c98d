/*
 * Exercises the macro table through its public functions and compares the resulting chain of
 * entries with expected names and texts. Small helpers build tables by making a macro, adding its
 * body lines and then handing it to the table, which owns it from there on. The tests cover lookup
 * and the state it leaves behind, appending, removal and the redefinition sequence built from
 * them. The last ones hold on to a macro's lines past its removal, and release chains long enough
 * to overflow a stack if destruction recursed.
 */
#include "macro/macro_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/macro_table_text.h"

namespace welpor {
namespace {

using Texts = std::vector<std::string>;

// The body is added while this function still owns the macro; after the move into the table the
// local pointer is null and can't be dereferenced.
void define(MacroTable& table, const std::string& name, const Texts& body = {}) {
  std::unique_ptr<Macro> macro = newMacro(name);
  for (const std::string& line : body) appendLine(*macro, line);
  appendMacro(table, std::move(macro));
}

// Returning the table by value is sound although it holds raw pointers: entries live on the heap,
// so moving the table changes the owner of the first one but not the address that `last` refers
// to.
MacroTable tableOf(const Texts& names) {
  MacroTable table;
  for (const std::string& name : names) define(table, name, {"body of " + name});
  return table;
}

Texts contents(const MacroTable& table) { return tableContents(table); }

// Reads the name node without a null check, so each entry must have one, as those made by newMacro
// do.
Texts names(const MacroTable& table) {
  Texts result;
  for (const Macro* macro = table.first.get(); macro != nullptr; macro = macro->next.get()) {
    result.push_back(macro->lines->text);
  }
  return result;
}

// Walks the links and never reads table.last, so that tests can hold the cached pointer against
// the real end. Gives null for an empty table.
const Macro* lastEntry(const MacroTable& table) {
  const Macro* macro = table.first.get();
  while (macro != nullptr && macro->next) macro = macro->next.get();
  return macro;
}

// The name of the macro a lookup finds, or "(none)".
std::string found(MacroTable& table, std::string_view name) {
  // The lookup also updates the flags and, on a match, lastFoundMacro, which is why the table
  // can't be const here.
  std::shared_ptr<TextNode> lines = findMacro(name, table);
  return lines ? lines->text : "(none)";
}

// The usual redefinition: make, look up, remove what was found, append.
void redefine(MacroTable& table, const std::string& name, const Texts& body) {
  std::unique_ptr<Macro> macro = newMacro(name);
  // Removal depends on this lookup's result because a miss keeps an older lastFoundMacro, and
  // removing then would drop an unrelated entry. The new macro must still be outside the table
  // here, or the lookup could find and remove it.
  if (findMacro(name, table)) removeLastFound(table);
  for (const std::string& line : body) appendLine(*macro, line);
  appendMacro(table, std::move(macro));
}

struct LookupCase {
  Texts entries;
  std::string name;
  std::string expected;
};

TEST(FindMacro, MatchesTheFirstEntryThatBeginsWithTheNameInAnyLetterCase) {
  // Looking up "mac1" in {"mac10", "mac1"} compares four characters, which "mac10" also has, so
  // the earlier entry wins over the exact one. An empty name matches whatever comes first, while
  // "ma" is too short for "mac". The bytes c9 and e9 differ by 32 like a letter pair, yet don't
  // match each other.
  const LookupCase cases[] = {
      {{"mac10", "mac1"}, "mac1", "mac10"},
      {{"mac1", "mac10"}, "mac1", "mac1"},
      {{"ABC", "ab"}, "ab", "ABC"},
      {{"cli", "x"}, "", "cli"},
      {{"a", "from"}, "FROM", "from"},
      {{"MAC1"}, "mac1", "MAC1"},
      {{"ma"}, "mac", "(none)"},
      {{"a-b"}, "a_b", "(none)"},
      // Only ASCII letters fold: '@'/'`' and '['/'{' differ by 32 too.
      {{"@x", "`x"}, "`", "`x"},
      {{"[x", "{x"}, "{", "{x"},
      {{"\xc9t\xc9", "\xe9T\xe9"}, "\xe9t", "\xe9T\xe9"},
      {{"\xe9t\xc9"}, "\xe9T\xe9", "(none)"},
      {{}, "cli", "(none)"},
      {{}, "", "(none)"},
  };
  for (const LookupCase& c : cases) {
    MacroTable table = tableOf(c.entries);
    EXPECT_EQ(found(table, c.name), c.expected) << "looking up '" << c.name << "'";
  }
}

TEST(FindMacro, ReturnsTheNameNodeWithTheBodyLinesBehindIt) {
  MacroTable table;
  define(table, "m", {"first", "second"});
  std::shared_ptr<TextNode> lines = findMacro("m", table);
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->text, "m");
  ASSERT_TRUE(lines->next);
  EXPECT_EQ(lines->next->text, "first");
  ASSERT_TRUE(lines->next->next);
  EXPECT_EQ(lines->next->next->text, "second");
  EXPECT_FALSE(lines->next->next->next);
}

TEST(FindMacro, MacroWithoutBodyLinesIsFoundWithItsNameNodeAlone) {
  MacroTable table = tableOf({"a"});
  define(table, "empty");
  std::shared_ptr<TextNode> lines = findMacro("EMPTY", table);
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->text, "empty");
  EXPECT_FALSE(lines->next);
}

struct KeywordCase {
  std::string name;
  bool from;
  bool iterate;
};

// Run in this order, so that each lookup follows one that set the flags
// differently: every call must set both flags afresh.
TEST(FindMacro, SetsTheKeywordFlagsOnEveryCallExactlyAndCaseSensitively) {
  // "From" and "fro" both find the entry "from" in the filled table, yet must leave both flags
  // false: the flags need the exact spelling, unlike the match itself.
  const KeywordCase sequence[] = {
      {"iterate", false, true}, {"from", true, false},     {"iterate", false, true},
      {"From", false, false},   {"from", true, false},     {"fromage", false, false},
      {"iterate", false, true}, {"iterated", false, false}, {"iterate", false, true},
      {"ITERATE", false, false}, {"from", true, false},    {"fro", false, false},
      {"from", true, false},    {"", false, false},
  };
  // The flags are set before the entries are walked, so the same results are expected with nothing
  // to find.
  for (bool emptyTable : {true, false}) {
    MacroTable table = emptyTable ? MacroTable{} : tableOf({"from", "iterate", "x"});
    for (const KeywordCase& c : sequence) {
      findMacro(c.name, table);
      EXPECT_EQ(table.fromKeywordFlag, c.from) << "'" << c.name << "', empty table " << emptyTable;
      EXPECT_EQ(table.iterateKeywordFlag, c.iterate)
          << "'" << c.name << "', empty table " << emptyTable;
    }
  }
}

TEST(FindMacro, MatchSetsLastFoundAndMissLeavesIt) {
  MacroTable table = tableOf({"a", "b"});
  EXPECT_EQ(table.lastFoundMacro, nullptr);
  findMacro("b", table);
  const Macro* b = table.first->next.get();
  EXPECT_EQ(table.lastFoundMacro, b);
  // A miss must not clear the pointer, so it still names the entry found before.
  findMacro("zzz", table);
  EXPECT_EQ(table.lastFoundMacro, b);
  findMacro("A", table);
  EXPECT_EQ(table.lastFoundMacro, table.first.get());
}

TEST(AppendMacro, KeepsTableOrderAndTheLastLink) {
  MacroTable table;
  Macro* a = appendMacro(table, newMacro("a"));
  EXPECT_EQ(a, table.first.get());
  EXPECT_EQ(table.last, a);
  Macro* b = appendMacro(table, newMacro("b"));
  EXPECT_EQ(table.last, b);
  EXPECT_EQ(names(table), (Texts{"a", "b"}));
  EXPECT_EQ(lastEntry(table), table.last);
}

TEST(AppendLine, AddsCopiesBehindTheNameInOrder) {
  std::unique_ptr<Macro> macro = newMacro("m");
  EXPECT_FALSE(macro->next);
  EXPECT_EQ(macro->lastLine, macro->lines.get());
  std::string text = "one";
  appendLine(*macro, text);
  // The node must hold its own string; one that merely viewed the caller's buffer would now read
  // differently.
  text = "changed";
  // An empty line is still a node, seen as the gap between the two bars in "m:one||three".
  appendLine(*macro, "");
  appendLine(*macro, "three");
  MacroTable table;
  appendMacro(table, std::move(macro));
  EXPECT_EQ(contents(table), (Texts{"m:one||three"}));
}

struct RemovalCase {
  Texts entries;
  std::string lookup;
  Texts remaining;
};

TEST(RemoveLastFound, DetachesTheFoundEntryWhereverItStandsAndAppendingStillWorks) {
  // Middle, first, last and sole entry. Removing "c" must move table.last back to "b", and
  // removing the sole entry must make it null.
  const RemovalCase cases[] = {
      {{"a", "b", "c"}, "b", {"a", "c"}},
      {{"a", "b", "c"}, "a", {"b", "c"}},
      {{"a", "b", "c"}, "c", {"a", "b"}},
      {{"a"}, "a", {}},
  };
  for (const RemovalCase& c : cases) {
    MacroTable table = tableOf(c.entries);
    ASSERT_TRUE(findMacro(c.lookup, table));
    removeLastFound(table);
    EXPECT_EQ(table.lastFoundMacro, nullptr);
    EXPECT_EQ(names(table), c.remaining) << "removing " << c.lookup;
    EXPECT_EQ(table.last, lastEntry(table)) << "removing " << c.lookup;
    // Appending goes through table.last, so a pointer left at the destroyed entry would be written
    // through here.
    define(table, "new");
    Texts expected = c.remaining;
    expected.push_back("new");
    EXPECT_EQ(names(table), expected) << "removing " << c.lookup;
    EXPECT_EQ(table.last, lastEntry(table)) << "removing " << c.lookup;
  }
}

TEST(RemoveLastFound, DoesNothingWithoutAFoundMacro) {
  MacroTable table = tableOf({"a", "b"});
  removeLastFound(table);
  EXPECT_EQ(names(table), (Texts{"a", "b"}));
  findMacro("a", table);
  removeLastFound(table);
  removeLastFound(table);  // the first call cleared lastFoundMacro
  EXPECT_EQ(names(table), (Texts{"b"}));
}

TEST(Redefinition, PutsTheNewMacroLastAndLeavesTheOthersAsTheyWere) {
  MacroTable table = tableOf({"one", "two", "three"});
  redefine(table, "one", {"new body"});
  EXPECT_EQ(contents(table), (Texts{"two:body of two", "three:body of three", "one:new body"}));
  redefine(table, "three", {});
  EXPECT_EQ(contents(table), (Texts{"two:body of two", "one:new body", "three:"}));
}

TEST(Redefinition, EmptyNameReplacesTheFirstEntry) {
  MacroTable table = tableOf({"cli", "mac1"});
  // The empty name is a prefix of "cli", so that entry is removed, and the new one is stored under
  // an empty name.
  redefine(table, "", {"x"});
  EXPECT_EQ(contents(table), (Texts{"mac1:body of mac1", ":x"}));
}

TEST(Redefinition, ByPrefixCanLeaveTwoEntriesOfTheSameNameAndLookupsTakeTheFirst) {
  MacroTable table;
  define(table, "mac10", {"ten"});
  define(table, "mac1", {"one"});
  // The lookup for "mac1" meets "mac10" first and removes that one. The old "mac1" stays, and the
  // new one is appended behind it under the same name.
  redefine(table, "mac1", {"word"});
  EXPECT_EQ(contents(table), (Texts{"mac1:one", "mac1:word"}));
  EXPECT_EQ(findMacro("mac1", table)->next->text, "one");
}

TEST(SharedLines, StayReadableAfterTheirMacroIsRemoved) {
  MacroTable table = tableOf({"a", "b"});
  table.first->next->lines->next->text = "running";
  appendLine(*table.first->next, "second");
  std::shared_ptr<TextNode> held = findMacro("b", table);
  // Destroys the macro but not its lines: `held` owns the name node, and each node owns the next,
  // so the whole chain stays alive.
  removeLastFound(table);
  EXPECT_EQ(names(table), (Texts{"a"}));
  ASSERT_TRUE(held->next && held->next->next);
  EXPECT_EQ(held->text, "b");
  EXPECT_EQ(held->next->text, "running");
  EXPECT_EQ(held->next->next->text, "second");
}

TEST(SharedLines, StayReadableAfterTheWholeTableIsDestroyed) {
  std::shared_ptr<TextNode> held;
  {
    MacroTable table = tableOf({"a", "b"});
    held = findMacro("a", table);
  }
  ASSERT_TRUE(held->next);
  EXPECT_EQ(held->next->text, "body of a");
}

// Long enough that one nested destructor call for each node would exhaust a usual stack. The tests
// using it for release have no expectation to check afterwards; getting past the reset is the
// result.
constexpr int kLong = 200000;

TEST(Destruction, ReleasesAVeryLongMacroWithoutDeepRecursion) {
  std::unique_ptr<Macro> macro = newMacro("long");
  // Each append goes straight to the end through lastLine; walking the chain each time would make
  // this loop quadratic.
  for (int i = 0; i < kLong; ++i) appendLine(*macro, "line");
  macro.reset();
}

TEST(Destruction, ReleasesAVeryLongChainFromASourceThatOutlivedItsMacro) {
  std::shared_ptr<TextNode> held;
  {
    MacroTable table;
    define(table, "long");
    for (int i = 0; i < kLong; ++i) appendLine(*table.first, "line");
    held = findMacro("long", table);
  }
  // The table is gone by now and `held` is the sole owner of the name node, so the entire chain is
  // released here, from the node's destructor and not from the macro's.
  held.reset();
}

TEST(Destruction, ReleasesAVeryLongTableWithoutDeepRecursion) {
  auto table = std::make_unique<MacroTable>();
  // Equal names are accepted, since appending doesn't look for an existing entry.
  for (int i = 0; i < kLong; ++i) define(*table, "m", {"x"});
  EXPECT_EQ(table->last, lastEntry(*table));
  table.reset();
}

}  // namespace
}  // namespace welpor
