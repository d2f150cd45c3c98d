/*
 * Runs expandLine against a known set of environment variables and macros, and checks the text and
 * the Expansion it returns. The fixture sets the variables and fills the table before each test;
 * expand() then calls the function on a buffer with guard bytes behind it, so these calls also
 * check that nothing is written past the capacity. The case tables cover replacement, the step
 * limit and the capacity, and the tests after them long values and names.
 */
#include "macro/expand_line.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace welpor {
namespace {

using Texts = std::vector<std::string>;

// Appends to the table, so the order of calls decides which macro a prefix lookup meets first. An
// empty body gives a macro whose reference expands to nothing.
void define(MacroTable& table, const std::string& name, const Texts& body) {
  std::unique_ptr<Macro> macro = newMacro(name);
  for (const std::string& line : body) appendLine(*macro, line);
  appendMacro(table, std::move(macro));
}

// Variables without punctuation in their names, since punctuation would end
// a reference name. Set for each test and unset after it.
const std::pair<const char*, const char*> kVariables[] = {
    {"WELPORHOME", "/home/me"},
    {"WELPORA", "value"},
    {"WELPOR\xe9\xe8", "high"},
    {"WELPORSIGNS", "$WELPORA%mac1"},
};

class ExpandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [name, value] : kVariables) setenv(name, value, 1);
    // A value inherited from the environment would otherwise show up in the case that expects
    // nothing.
    unsetenv("WELPORUNSET");
    define(table, "cli", {"s1"});
    // Has to stand before the mac macros: the lookup of the bare prefix mac ignores case and takes
    // the first match, so %mac gives upper rather than one.
    define(table, "MACRO", {"upper"});
    define(table, "mac1", {"one", "second line"});
    define(table, "macempty", {});
    define(table, "mac\xe9x", {"high macro"});
    define(table, "mac2", {"$WELPORHOME%mac1"});
  }
  void TearDown() override {
    for (const auto& [name, value] : kVariables) unsetenv(name);
  }

  struct Result {
    std::string text;
    Expansion expansion;
  };

  Result expand(const std::string& source, std::size_t capacity = 1024, int stepLimit = 1024) {
    // The guard byte is not zero, so a stray terminator past the capacity shows as well as a stray
    // character.
    std::vector<char> destination(capacity + kGuard, kGuardByte);
    Expansion expansion = expandLine(source.c_str(), destination.data(), capacity, stepLimit, table);
    for (std::size_t i = capacity; i < destination.size(); ++i) {
      EXPECT_EQ(destination[i], kGuardByte) << "written past the destination at " << i;
    }
    // With no capacity not even a terminator may be written, so there is no text to read.
    if (capacity == 0) return {"", expansion};
    const void* end = std::memchr(destination.data(), '\0', capacity);
    EXPECT_NE(end, nullptr) << "destination not terminated";
    if (end == nullptr) return {"", expansion};
    return {std::string(destination.data()), expansion};
  }

  static constexpr std::size_t kGuard = 16;
  static constexpr char kGuardByte = 'Z';
  MacroTable table;
};

struct Case {
  std::string source;
  std::string expected;
  Expansion expansion;
};

constexpr Expansion kSame = Expansion::kUnchanged;
constexpr Expansion kDone = Expansion::kReplaced;

TEST_F(ExpandLine, ReplacesReferencesFromTheSecondCharacterOn) {
  // A $ before punctuation or the end of the line is a reference with an empty name and vanishes,
  // so in x$$WELPORHOME the first $ goes and the second begins the real reference. A % without a
  // mac name is copied instead, so x%%mac1 keeps one %.
  const Case cases[] = {
      {"", "", kSame},
      {"plain line", "plain line", kSame},
      {"$WELPORHOME", "$WELPORHOME", kSame},
      {"%mac1", "%mac1", kSame},
      {"x$WELPORHOME/bin", "x/home/me/bin", kDone},
      {"x$WELPORA1", "x", kDone},  // digits belong to the name
      {"x$WELPORUNSET.", "x.", kDone},
      {"x$welporhome", "x", kDone},  // environment names are exact
      {"x$$WELPORHOME", "x/home/me", kDone},
      {"$$WELPORHOME", "$/home/me", kDone},
      {"x$WELPORA_B", "xvalue_B", kDone},
      {"x$WELPORHOME is here.", "x.", kDone},  // white space does not end a name
      {"x$", "x", kDone},
      {"x$/", "x/", kDone},
      {"x$ y", "x$ y", kSame},
      {"x$\ty", "x$\ty", kSame},
      {"x%", "x%", kSame},
      {"x% y", "x% y", kSame},
      {"x%%mac1", "x%one", kDone},
      {"%%mac1", "%one", kDone},
      {"x%mac1", "xone", kDone},
      {"x%mac1, rest", "xone, rest", kDone},
      {"x%mac1 rest", "x", kDone},
      {"x%mac1%mac1", "xoneone", kDone},
      {"x%mac", "xupper", kDone},  // the first name beginning with mac, any case
      {"x%mac9,", "x,", kDone},
      {"x%macempty.", "x.", kDone},
      {"x%MAC1", "x%MAC1", kSame},
      {"x%Mac1", "x%Mac1", kSame},
      {"x%iterate 3", "x%iterate 3", kSame},
      {"x%ma", "x%ma", kSame},
      {"x%foo%mac1", "x%fooone", kDone},
      {"x%mac2", "x$WELPORHOME%mac1", kDone},  // inserted values are not rescanned
      {"x$WELPORSIGNS", "x$WELPORA%mac1", kDone},
      {"x$WELPOR\xe9\xe8!", "xhigh!", kDone},  // bytes from 128 on do not end names
      {"x%mac\xe9,", "xhigh macro,", kDone},
      {"x%mac\xc9,", "x,", kDone},  // and are not folded like letters
  };
  for (const Case& c : cases) {
    Result result = expand(c.source);
    EXPECT_EQ(result.text, c.expected) << "source '" << c.source << "'";
    EXPECT_EQ(result.expansion, c.expansion) << "source '" << c.source << "'";
  }
}

TEST_F(ExpandLine, MacroReferenceLookupClearsTheKeywordFlags) {
  findMacro("from", table);
  // Expanding %mac1 searches the same table, and that search must leave the flag false whatever
  // the lookup of from did before.
  expand("x%mac1");
  EXPECT_FALSE(table.fromKeywordFlag);
}

struct LimitCase {
  std::string source;
  int stepLimit;
  std::string expected;
  Expansion expansion;
};

TEST_F(ExpandLine, StepLimitCountsCharactersAndWholeReferences) {
  // The first character is copied before counting starts, so abcdef with limit 3 gives four
  // characters. In x%%mac1 the first % takes one step and the whole of %mac1 the second. Reaching
  // the limit cuts the line without an error.
  const LimitCase cases[] = {
      {"abcdef", 3, "abcd", kSame},
      {"abcdef", 0, "a", kSame},
      {"a$WELPORHOME/b", 1, "a/home/me", kDone},
      {"a$WELPORHOME/b", 2, "a/home/me/", kDone},
      {"x%%mac1", 1, "x%", kSame},
      {"x%%mac1", 2, "x%one", kDone},
      {"xy%mac1", 1, "xy", kSame},
  };
  for (const LimitCase& c : cases) {
    Result result = expand(c.source, 1024, c.stepLimit);
    EXPECT_EQ(result.text, c.expected) << "'" << c.source << "' limit " << c.stepLimit;
    EXPECT_EQ(result.expansion, c.expansion) << "'" << c.source << "' limit " << c.stepLimit;
  }
}

struct CapacityCase {
  std::string source;
  std::size_t capacity;
  Expansion expansion;
};

TEST_F(ExpandLine, RefusesAResultThatDoesNotFitAndWritesNothingBeyondTheDestination) {
  // The terminator needs a byte of its own: in 9 bytes, x leaves room for 7 more, one short of
  // /home/me. An empty source fits in 1 byte, a single character does not.
  const CapacityCase cases[] = {
      {"x$WELPORHOME", 10, kDone},  // "x/home/me" and its terminator: exactly 10
      {"x$WELPORHOME", 9, Expansion::kTooLong},
      {"x$WELPORHOME", 2, Expansion::kTooLong},
      {"abcdefgh", 9, kSame},
      {"abcdefghi", 9, Expansion::kTooLong},
      {"x", 1, Expansion::kTooLong},
      {"", 1, kSame},
      {"x", 0, Expansion::kTooLong},
  };
  for (const CapacityCase& c : cases) {
    EXPECT_EQ(expand(c.source, c.capacity).expansion, c.expansion)
        << "'" << c.source << "' in " << c.capacity;
  }
}

TEST_F(ExpandLine, LongMacroValuesOverflowingTheLineBufferAreRefused) {
  define(table, "macbig", {std::string(600, 'v')});
  // One value makes 1 + 600 + 1 characters, which fit in 1024 bytes; a second one then finds room
  // for only 421 of its 600.
  EXPECT_EQ(expand("x%macbig,").expansion, kDone);
  EXPECT_EQ(expand("x%macbig,%macbig").expansion, Expansion::kTooLong);
}

TEST_F(ExpandLine, RefusesReferenceNamesLongerThanTheNameBuffer) {
  const std::string longest(kMaxReferenceName, 'A');
  EXPECT_EQ(expand("x$" + longest + ".").text, "x.");
  EXPECT_EQ(expand("x$" + longest + "A.").expansion, Expansion::kNameTooLong);
  // The mac prefix counts towards the limit: 3 + 508 characters make 511, and one more q is
  // refused before any lookup.
  const std::string macroName = "mac" + std::string(kMaxReferenceName - 3, 'q');
  EXPECT_EQ(expand("x%" + macroName + ".").text, "x.");
  EXPECT_EQ(expand("x%" + macroName + "q.").expansion, Expansion::kNameTooLong);
}

TEST_F(ExpandLine, LongNamesOfCopiedPercentReferencesAreNoNames) {
  // A % name that does not begin with mac is copied as ordinary text before its length would be
  // checked, so 900 characters pass.
  const std::string line = "x%" + std::string(900, 'b');
  Result result = expand(line);
  EXPECT_EQ(result.text, line);
  EXPECT_EQ(result.expansion, kSame);
}

}  // namespace
}  // namespace welpor
