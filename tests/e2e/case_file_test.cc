/*
 * Exercises the case parser on texts written in the code, then byte expressions, the naming of
 * tests and the text difference report. Two valid cases pin down what the parser stores, and a
 * table of faulty lines pins down the first error with its line number. An ASSERT ends its test on
 * failure, so those on sizes guard the indexing that follows them.
 */
#include "case_file.h"

#include <gtest/gtest.h>

#include <map>

#include "byte_expression.h"
#include "case_folder.h"
#include "difference_report.h"
#include "usage_text.h"

namespace welpor::e2e {
namespace {

// Parses and evaluates in one step, so that a test sees the error of either through the same
// result. The lookup gives null for an unknown name, and otherwise a pointer into `files`, which
// outlives the evaluation.
ErrorOr<std::string> bytesOf(const std::string& expression,
                             const std::map<std::string, std::string>& files = {}) {
  LineCursor cursor(expression);
  auto parsed = parseByteExpression(cursor);
  if (!parsed.ok()) return failure<std::string>(parsed.error);
  return evaluate(parsed.value, [&files](const std::string& name) -> const std::string* {
    auto found = files.find(name);
    return found == files.end() ? nullptr : &found->second;
  });
}

TEST(CaseFileTest, ReadsEveryDirectiveOfACase) {
  const char* text =
      "# a comment\n"
      "=== a case\n"
      "  args -v \"a b\" \"q\\\"\\x41\" #1 is a comment\n"
      "env A=1\n"
      "env B=\"x y\"\n"
      "env \"C=p q\"\n"
      "limit-file-size 0x1000\n"
      "limit-address-space 67108864\n"
      "dir sub\n"
      "fifo sub//pipe\n"
      "file t.bin = x:0001 \"\\n\"\n"
      "mode ./t.bin 0444 # read only\n"
      "mode sub 1777\n"
      "run-as nobody\n"
      "file s.pat <<END\n"
      "# not a comment\n"
      "\n"
      "END\n"
      "exit 3\n"
      "stdout <<EOF\n"
      "first\n"
      "{{usage}}\n"
      "EOF\n"
      "after t.bin absent\n"
      "after ./c.bin = t.bin[1:]\n";
  CaseFile file = parseCaseFile("x.cases", text);
  ASSERT_TRUE(file.errors.empty());
  ASSERT_EQ(file.cases.size(), 1u);
  const Case& c = file.cases[0];
  // The operands after << are evaluated only when the check fails, so errors[0] is not reached on
  // an empty list.
  EXPECT_TRUE(c.errors.empty()) << c.errors[0].line << ": " << c.errors[0].message;
  EXPECT_EQ(c.name, "a case");
  EXPECT_EQ(c.line, 2);
  // C++ strips one layer of escapes and the parser the next: the third word reaches the parser as
  // "q\"\x41" and becomes q"A. #1 begins a comment, so there is no fourth argument.
  EXPECT_EQ(c.args, (std::vector<std::string>{"-v", "a b", "q\"A"}));
  EXPECT_EQ(c.environment, (std::vector<std::pair<std::string, std::string>>{
                               {"A", "1"}, {"B", "x y"}, {"C", "p q"}}));
  EXPECT_EQ(c.fileSizeLimit, 4096u);
  EXPECT_EQ(c.addressSpaceLimit, 67108864u);
  // One dir, one fifo and two file lines make four entries; mode lines go to a list of their own.
  ASSERT_EQ(c.layout.size(), 4u);
  EXPECT_EQ(c.layout[1].name, "sub/pipe");
  // Inside a block '#' begins no comment and a blank line is kept, so the two lines give two '\n'.
  EXPECT_EQ(std::get<std::string>(c.layout[3].contents.terms[0]), "# not a comment\n\n");
  ASSERT_EQ(c.modes.size(), 2u);
  EXPECT_EQ(c.modes[0].name, "t.bin");
  EXPECT_EQ(c.modes[0].mode, 0444u);
  EXPECT_EQ(c.modes[1].mode, 01777u);
  EXPECT_EQ(c.runAs, "nobody");
  EXPECT_EQ(c.exitStatus, 3);
  // The {{usage}} line is replaced together with its end of line, so nothing stands between
  // kUsageText and the end.
  EXPECT_EQ(c.expectedStdout, "first\n" + std::string(kUsageText));
  ASSERT_EQ(c.after.size(), 2u);
  EXPECT_TRUE(c.after[0].absent);
  EXPECT_EQ(c.after[1].name, "c.bin");
}

TEST(CaseFileTest, ReadsLinksLocksAndTheFaultedProgram) {
  const char* text =
      "=== links\n"
      "program welpor-faulted\n"
      "dir sub\n"
      "file t.bin = \"abc\"\n"
      "symlink ./c.bin -> ../elsewhere//x.bin # the text as written\n"
      "symlink \"a b\" -> \"t .bin\"\n"
      "hardlink sub/h.bin = ./t.bin\n"
      "hardlink sub/again = sub/h.bin\n"
      "hold-lock t.bin exclusive\n"
      "hold-lock sub/h.bin shared\n"
      "hold-lock c.bin shared\n"
      "exit 0\n"
      "stdout <<END\n"
      "END\n"
      "after c.bin -> t.bin\n"
      "after sub/h.bin = t.bin\n";
  CaseFile file = parseCaseFile("x.cases", text);
  ASSERT_EQ(file.cases.size(), 1u);
  const Case& c = file.cases[0];
  ASSERT_TRUE(c.errors.empty()) << c.errors[0].line << ": " << c.errors[0].message;
  EXPECT_EQ(c.program, "welpor-faulted");
  ASSERT_EQ(c.layout.size(), 6u);
  EXPECT_EQ(c.layout[2].kind, EntryKind::symlink);
  EXPECT_EQ(c.layout[2].name, "c.bin");
  // The name before the arrow is normalised from "./c.bin", while the target keeps its "//" and
  // its "..".
  EXPECT_EQ(c.layout[2].target, "../elsewhere//x.bin");
  EXPECT_EQ(c.layout[3].name, "a b");
  EXPECT_EQ(c.layout[3].target, "t .bin");
  EXPECT_EQ(c.layout[4].kind, EntryKind::hardlink);
  EXPECT_EQ(c.layout[4].name, "sub/h.bin");
  EXPECT_EQ(c.layout[4].target, "t.bin");
  // A hard link keeps the name written on its line, not t.bin, the entry at the start of the
  // chain.
  EXPECT_EQ(c.layout[5].target, "sub/h.bin");
  // The third lock is on c.bin, a symbolic link, which hold-lock accepts although mode refuses
  // one.
  ASSERT_EQ(c.locks.size(), 3u);
  EXPECT_EQ(c.locks[0].name, "t.bin");
  EXPECT_TRUE(c.locks[0].exclusive);
  EXPECT_EQ(c.locks[1].name, "sub/h.bin");
  EXPECT_FALSE(c.locks[1].exclusive);
  EXPECT_EQ(c.locks[1].line, 10);
  ASSERT_EQ(c.after.size(), 2u);
  EXPECT_TRUE(c.after[0].link);
  EXPECT_EQ(c.after[0].linkTarget, "t.bin");
  EXPECT_FALSE(c.after[1].link);
}

TEST(CaseFileTest, MistakesFailWithTheirLineNumber) {
  struct Row {
    const char* lines;  // after "=== c\nexit 0\nstdout <<END\nEND\n", which is lines 1 to 4
    int line;
    const char* message;
  };
  const Row rows[] = {
      {"argz x\n", 5, "unknown directive 'argz'"},
      {"args \"open\n", 5, "no closing quote"},
      {"args a\"b\n", 5, "a quote inside the bare word"},
      {"args \"\\q\"\n", 5, "unknown escape \\q"},
      {"exit 256\n", 5, "'exit' given twice (first on line 2)"},
      {"file a = \n", 5, "no bytes given"},
      {"file a = x:123\n", 5, "even, nonzero number"},
      {"file a = fill(3,256)\n", 5, "from 0 to 255"},
      {"file a = t[1]\n", 5, "needs a ':'"},
      {"file a = \"x\"\"y\"\n", 5, "separated by blanks"},
      {"file ../a = empty\n", 5, "inside the case's folder"},
      {"file a = empty\nfile ./a = empty\n", 6, "named twice (first on line 5)"},
      {"file a <<EOT\nno end\n", 5, "no line 'EOT' ends the block begun on line 5"},
      {"after a absent now\n", 5, "unexpected text"},
      {"env =x\n", 5, "NAME=value"},
      {"dir a\r\n", 5, "carriage return"},
      {"stdout-closed\n", 3, "drop the stdout block"},
      {"run-as\n", 5, "run-as needs a user name"},
      {"run-as a b\n", 5, "unexpected text"},
      {"run-as a\nrun-as a\n", 6, "'run-as' given twice (first on line 5)"},
      {"mode a 0444\nfile a = empty\n", 5, "'a' is not laid out by an earlier line"},
      {"file a = empty\nmode a 0448\n", 6, "an octal number from 0 to 07777"},
      {"file a = empty\nmode a 17777\n", 6, "an octal number from 0 to 07777"},
      {"file a = empty\nmode a\n", 6, "an octal number from 0 to 07777"},
      {"file a = empty\nmode a 0444\nmode ./a 0400\n", 7, "named twice (first on line 6)"},
      {"symlink a b\n", 5, "expected '-> TARGET'"},
      {"symlink a ->b\n", 5, "'->' must be followed by a blank"},
      {"symlink a ->\n", 5, "a link's target is missing"},
      {"symlink a -> \"\"\n", 5, "a link's target cannot be empty"},
      {"symlink a -> \"x\\0\"\n", 5, "a link's target cannot hold a zero byte"},
      {"symlink a -> b c\n", 5, "unexpected text"},
      {"file a = empty\nsymlink ./a -> b\n", 6, "named twice (first on line 5)"},
      {"symlink a -> b\nmode a 0444\n", 6, "'a' is a symbolic link"},
      {"hardlink a = b\n", 5, "'b' is not laid out by an earlier line"},
      {"hardlink a b\n", 5, "expected 'hardlink NAME = EXISTING'"},
      {"dir d\nhardlink a = d\n", 6, "'d' is a folder, which takes no second name"},
      {"file a = empty\nhardlink a = a\n", 6, "named twice (first on line 5)"},
      {"hold-lock a shared\nfile a = empty\n", 5, "'a' is not laid out by an earlier line"},
      {"file a = empty\nhold-lock a\n", 6, "needs 'shared' or 'exclusive'"},
      {"file a = empty\nhold-lock a write\n", 6, "needs 'shared' or 'exclusive'"},
      {"file a = empty\nhold-lock a shared\nhold-lock ./a exclusive\n", 7,
       "named twice (first on line 6)"},
      {"fifo p\nhardlink q = p\nhold-lock q shared\n", 7, "'q' is not a file"},
      {"dir d\nhold-lock d shared\n", 6, "'d' is not a file"},
      {"after a -> \n", 5, "a link's target is missing"},
      {"after a -> b\nafter ./a = empty\n", 6, "named twice (first on line 5)"},
      {"program welpor-broken\n", 5, "program is welpor, welpor-diff or welpor-faulted"},
  };
  for (const Row& row : rows) {
    // A complete case comes first, so that no error about a missing exit or stdout line mixes with
    // the row's own.
    std::string text = std::string("=== c\nexit 0\nstdout <<END\nEND\n") + row.lines;
    CaseFile file = parseCaseFile("x.cases", text);
    ASSERT_EQ(file.cases.size(), 1u) << row.lines;
    const auto& errors = file.cases[0].errors;
    ASSERT_FALSE(errors.empty()) << row.lines;
    EXPECT_EQ(errors[0].line, row.line) << row.lines;
    // The row gives a part of the message, enough to tell which check refused the line.
    EXPECT_NE(errors[0].message.find(row.message), std::string::npos)
        << row.lines << " gave: " << errors[0].message;
  }
}

TEST(CaseFileTest, MissingPartsAndStrayLinesAreErrors) {
  CaseFile file = parseCaseFile("x.cases", "args a\n=== one\nargs b\n===\nexit 0\n");
  ASSERT_EQ(file.errors.size(), 1u);
  EXPECT_EQ(file.errors[0].line, 1);
  ASSERT_EQ(file.cases.size(), 2u);
  ASSERT_EQ(file.cases[0].errors.size(), 2u);  // no exit, no stdout
  // Missing parts have no line of their own, so they are reported on the header's line.
  EXPECT_EQ(file.cases[0].errors[0].line, 2);
  // The missing name is reported when the case starts, so it comes before the missing stdout
  // block, which is found when the case ends.
  EXPECT_EQ(file.cases[1].errors[0].message, "a case needs a name after '==='");
}

TEST(ByteExpressionTest, TermsConcatenate) {
  std::map<std::string, std::string> files{{"t.bin", "abcdef"}, {"a b", "xyz"}};
  // Two results are built with a length because they hold a zero byte, at which a plain C string
  // would end. A quoted word followed by '[' names a file, so "a b"[1:] takes "yz" from it, while
  // "--" stands for itself. t.bin[6:6] begins at the file's end and gives no bytes, without an
  // error.
  const std::pair<const char*, std::string> rows[] = {
      {"x:4d5a00ff", std::string("MZ\0\xff", 4)},
      {"\"a\\tb\\0\\x7f\\\\\"", std::string("a\tb\0\x7f\\", 6)},
      {"empty", ""},
      {"fill(3, 0x41) fill(0,1)", "AAA"},
      {"t.bin[0:2] \"--\" t.bin[4:] t.bin[:1] t.bin", "ab--efaabcdef"},
      {"t.bin[0x1:0x3] \"a b\"[1:] empty", "bcyz"},
      {"t.bin[6:6]", ""},
  };
  for (const auto& [expression, bytes] : rows) {
    auto result = bytesOf(expression, files);
    ASSERT_TRUE(result.ok()) << expression << ": " << result.error;
    EXPECT_EQ(result.value, bytes) << expression;
  }
  auto pattern = bytesOf("pattern(8200)");
  ASSERT_EQ(pattern.value.size(), 8200u);
  // 250 % 251 is 250, or 0xfa, and index 251 begins again at 0.
  EXPECT_EQ(pattern.value[250], '\xfa');
  EXPECT_EQ(pattern.value[251], '\0');
  // 8192 % 251 is 160, so the second block begins with byte 160 and not 0. Blocks that trade
  // places would show.
  EXPECT_NE(pattern.value.substr(0, 8), pattern.value.substr(8192, 8));
}

TEST(ByteExpressionTest, SlicesOutsideTheirFileAreErrors) {
  std::map<std::string, std::string> files{{"t.bin", "abc"}};
  // The end 4 passes the file's 3 bytes. In the next slice both bounds fit the file, but the end
  // lies before the start.
  EXPECT_EQ(bytesOf("t.bin[2:4]", files).error, "the slice [2:4] lies outside 't.bin' of 3 bytes");
  EXPECT_EQ(bytesOf("t.bin[3:2]", files).error, "the slice [3:2] lies outside 't.bin' of 3 bytes");
  EXPECT_EQ(bytesOf("u.bin", files).error, "no file 'u.bin' before the run to take bytes from");
}

TEST(CaseFolderTest, TestNamesAreSanitisedAndUnique) {
  // A run of characters other than letters and digits becomes one underscore, and such runs at
  // either end are dropped.
  EXPECT_EQ(sanitiseName("args `t.bin` only!"), "args_t_bin_only");
  EXPECT_EQ(sanitiseName("--a__b--"), "a_b");
  std::vector<Case> cases(3);
  cases[0].stem = cases[1].stem = cases[2].stem = "command-line";
  cases[0].name = "no args";
  // Comes out as no_args like the name above it, so it gets the suffix _2 and also an error.
  cases[1].name = "no-args";
  // Nothing of this name is left after sanitising, so "case" takes its place.
  cases[2].name = "???";
  assignTestNames(cases);
  EXPECT_EQ(cases[0].testName, "command_line__no_args");
  EXPECT_EQ(cases[1].testName, "command_line__no_args_2");
  ASSERT_EQ(cases[1].errors.size(), 1u);
  EXPECT_EQ(cases[2].testName, "command_line__case");
}

TEST(DifferenceReportTest, ShowsChangedLinesWithContext) {
  std::string expected = "1\n2\n3\n4\n5\n6\n7\n8\n9\n";
  std::string actual = "1\n2\n3\n4\n5\nsix \n7\n8\n9";
  EXPECT_EQ(describeTextDifference(expected, actual),
            "(- expected, + actual)\n"
            "  ...\n"
            "  3\n  4\n  5\n"
            "- 6\n"
            "+ six     <- ends with a blank\n"
            "  7\n  8\n"
            "- 9\n"
            "+ 9    <- no end of line\n");
}

}  // namespace
}  // namespace welpor::e2e
