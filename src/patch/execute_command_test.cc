#include "patch/execute_command.h"

#include <gtest/gtest.h>

#include <string>

#include "patch/command_test_fixture.h"
#include "patch/patch_command.h"

namespace welpor {
namespace {

// A first-pass command on a 0x40-byte target whose byte i is i, with the
// base offset at 0x10 and the position at 0x20: the recital shows where it
// landed.
struct AddressCase {
  const char* line;
  int result;
  const char* output;
};

// Every case gets a fresh fixture, so no command sees the state left by another.
class AddressingTest : public CommandTest, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(AddressingTest, ResolvesTheOffset) {
  const AddressCase& c = GetParam();
  openTarget(pattern(0x40));
  // The recital of a successful edit depends on this option; the tests below that leave it off
  // expect no text from one.
  job_.options.verbose = true;
  // Base and position differ so that the two can be told apart: \"-0\" lands on the base, 0x10,
  // and a bare \"+\" on the position, 0x20.
  job_.section.baseOffset = 0x10;
  job_.section.position = 0x20;
  EXPECT_EQ(run(c.line, false), c.result);
  EXPECT_EQ(output_, c.output);
}

INSTANTIATE_TEST_SUITE_P(
    CommandGrammar, AddressingTest,
    ::testing::Values(
        AddressCase{"0x10 12", 0, "- 0x10: 0x10 --> 0xc.\n"},
        AddressCase{"010 12", 0, "- 0x8: 0x8 --> 0xc.\n"},
        AddressCase{"10 12", 0, "- 0xa: 0xa --> 0xc.\n"},
        AddressCase{"\t 10 12", 0, "- 0xa: 0xa --> 0xc.\n"},
        AddressCase{"+0x10 12", 0, "- 0x20: 0x20 --> 0xc.\n"},
        AddressCase{" -4 12", 0, "- 0xc: 0xc --> 0xc.\n"},
        AddressCase{" -0 12", 0, "- 0x10: 0x10 --> 0xc.\n"},
        AddressCase{"+ 12", 0, "- 0x20: 0x20 --> 0xc.\n"},
        AddressCase{"0+ 12", 0, "- 0x20: 0x20 --> 0xc.\n"},
        AddressCase{"+0>0x10 12", 0, "- 0x20: 0x0 --> 0xc.\n"},
        AddressCase{"0x30l 12", 0, "- 0x30: 0x30 --> 0xc.\n"},
        AddressCase{"0x30,12", 0, "- 0x30: 0x30 --> 0xc.\n"},
        AddressCase{"?5 0x15", kTestPassed, "- 0x15: 0x15 --> 0x15.\n"},
        AddressCase{"?+ 0x20", kTestPassed, "- 0x20: 0x20 --> 0x20.\n"},
        AddressCase{"?0x1f 0x2f", kTestPassed, "- 0x2f: 0x2f --> 0x2f.\n"},
        AddressCase{">+ 12", 0, "- 0x20: 0x0 --> 0xc.\n"},
        AddressCase{">0x30 12", 0, "- 0x30: 0x0 --> 0xc.\n"},
        AddressCase{">> 12", 0, "- 0x40: 0x0 --> 0xc.\n"},
        // A deleted unit is named where it is taken out of the output, as
        // an inserted one is named where it lands.
        AddressCase{"<+ 1", 0, "- 0x20: 0x0 --> 0x0.\n"},
        AddressCase{"<0x30 2s", 0, "- 0x30: 0x00 --> 0x00.\n- 0x30: 0x00 --> 0x00.\n"},
        AddressCase{"@+ 0x30 1", 0, "- 0x20: 0x30 --> 0x30.\n"},
        AddressCase{"@0x28 0x30s 1", 0, "- 0x28: 0x3130 --> 0x3130.\n"},
        AddressCase{"0x20", 0, ""},      // an empty data field does nothing
        AddressCase{"?0x20", kTestPassed, ""},
        AddressCase{"   ", 0, ""}, AddressCase{"", 0, ""}));

TEST_F(CommandTest, AnOffsetAtTheOriginalEndPassesTheSizeCheck) {
  openTarget("ABCD");
  EXPECT_EQ(run("4", false), 0);
  EXPECT_EQ(run("5", false), 10);
  EXPECT_EQ(output_, "5\n^\nFile is smaller than requested offset 0x00000005: 't.bin' has 0x00000004 bytes.\n");
}

TEST_F(CommandTest, AnInsertMayNameTheOriginalEndButNotBeyond) {
  openTarget("ABCD");
  EXPECT_EQ(run(">> 'x'", false), 0);
  EXPECT_EQ(run(">5 'x'", false), 10);
  EXPECT_EQ(output_, ">5 'x'\n ^\nFile is smaller than requested offset 0x00000005: 't.bin' has 0x00000004 bytes.\n");
}

TEST_F(CommandTest, BaseCommands) {
  openTarget(pattern(0x40));
  job_.section.position = 0x22;
  EXPECT_EQ(run(".", false), 0);
  EXPECT_EQ(job_.section.baseOffset, 0x22);
  EXPECT_EQ(run(". ", false), 0);
  EXPECT_EQ(job_.section.baseOffset, 0);
  EXPECT_EQ(run(".0x30", false), 0);
  EXPECT_EQ(job_.section.baseOffset, 0x30);
  EXPECT_EQ(run(".+", false), 0);
  EXPECT_EQ(job_.section.baseOffset, 0x22);
  EXPECT_EQ(run(".0x100", false), 10);
  EXPECT_EQ(job_.section.baseOffset, 0x22);
  EXPECT_EQ(output_, ".0x100\n ^\nFile is smaller than requested offset 0x00000100: 't.bin' has 0x00000040 bytes.\n");
  EXPECT_EQ(job_.section.position, 0x22);
  EXPECT_EQ(job_.pass.lastKind, CommandKind::kPlain);
}

TEST_F(CommandTest, TableSettings) {
  openTarget("ABCD");
  job_.pass.lastKind = CommandKind::kInsert;
  EXPECT_EQ(run("=0x40s", false), 0);
  EXPECT_EQ(job_.pass.tableBase, 0x40);
  EXPECT_EQ(job_.pass.unitWidth, 2);
  EXPECT_EQ(run("=-16", false), 0);
  EXPECT_EQ(job_.pass.tableBase, -16);
  EXPECT_EQ(job_.pass.unitWidth, 1);
  EXPECT_EQ(run("=7l", false), 0);
  EXPECT_EQ(job_.pass.unitWidth, 4);
  EXPECT_EQ(run("=7m", false), 0);
  EXPECT_EQ(job_.pass.unitWidth, 3);
  EXPECT_EQ(job_.section.position, 0);
  EXPECT_EQ(job_.pass.lastKind, CommandKind::kInsert);
  EXPECT_EQ(output_, "");
}

TEST_F(CommandTest, BiasReportInHexadecimal) {
  openTarget("ABCD");
  EXPECT_EQ(run("#", false), 0);
  job_.section.outputBias = -3;
  // The text after '#' is ignored. The bias prints as its 32-bit pattern without padding, so -3
  // gives 0xfffffffd and 0 gives 0x0.
  EXPECT_EQ(run("# anything at all", true), 0);
  job_.section.outputBias = 0x1a0;
  EXPECT_EQ(run("  #", false), 0);
  EXPECT_EQ(output_,
            "-- output bias is 0x0.\n-- output bias is 0xfffffffd.\n-- output bias is 0x1a0.\n");
}

TEST_F(CommandTest, InsertAndDeleteMarkTheSectionEvenWhenTheyFail) {
  openTarget("ABCD");
  EXPECT_EQ(run(">9 12", false), 10);
  EXPECT_TRUE(job_.section.insertsOrDeletes);
  EXPECT_EQ(run("<0x10000000000000000", false), 1);
  EXPECT_TRUE(job_.section.insertsOrDeletes);
}

struct ReportCase {
  const char* line;
  int result;
  const char* output;
};

class CommandReportTest : public CommandTest, public ::testing::WithParamInterface<ReportCase> {};

// First pass, on an 8-byte target, position 0.
TEST_P(CommandReportTest, EchoCaretAndMessage) {
  const ReportCase& c = GetParam();
  openTarget("ABCDEFGH");
  EXPECT_EQ(run(c.line, false), c.result);
  EXPECT_EQ(output_, c.output);
}

INSTANTIATE_TEST_SUITE_P(
    CommandGrammar, CommandReportTest,
    ::testing::Values(
        ReportCase{"0x10000000000000000 12", 1,
                   "welpor(34) Result too large.\n0x10000000000000000 12\n                   ^\n"
                   "Unable to convert offset.\n"},
        ReportCase{"  >0x10000000000000000 12", 1,
                   "welpor(34) Result too large.\n  >0x10000000000000000 12\n"
                   "                      ^\nUnable to convert offset.\n"},
        ReportCase{"-9223372036854775809 1", 1,
                   "welpor(34) Result too large.\n-9223372036854775809 1\n                    ^\n"
                   "Unable to convert offset.\n"},
        // Offsets past 32 bits are offsets like any other, printed whole.
        ReportCase{"0x1000000000 12", 10,
                   "0x1000000000 12\n^\nFile is smaller than requested offset 0x1000000000: "
                   "'t.bin' has 0x00000008 bytes.\n"},
        ReportCase{"-0x80000000 12", 3,
                   "-0x80000000 12\n^\nOffset -0x80000000 lies before the start of 't.bin' (the "
                   "base offset is 0x00000000).\n"},
        ReportCase{"-0x123456789 12", 3,
                   "-0x123456789 12\n^\nOffset -0x123456789 lies before the start of 't.bin' (the "
                   "base offset is 0x00000000).\n"},
        ReportCase{"9 12", 10,
                   "9 12\n^\nFile is smaller than requested offset 0x00000009: 't.bin' has "
                   "0x00000008 bytes.\n"},
        ReportCase{"@9 0 1", 10,
                   "@9 0 1\n ^\nFile is smaller than requested offset 0x00000009: 't.bin' has "
                   "0x00000008 bytes.\n"},
        ReportCase{"5> 12", 4,
                   "5> 12\nUnable to read original value at offset 0x00000008\nin 't.bin'.\n"},
        ReportCase{"<^name", 8, "<^name\n ^\nDidn't find a data value to convert.\n"},
        ReportCase{".^missing file", 24,
                   "welpor(2) No such file or directory.\n"
                   "Unable to include bytes from 'missing file'.\n"}));

TEST_F(CommandTest, NegativeOffsetCannotBeReached) {
  openTarget("ABCDEFGH");
  job_.section.baseOffset = -5;
  EXPECT_EQ(run("+0 12", false), 3);
  EXPECT_EQ(output_,
            "+0 12\n^\nOffset -0x00000005 lies before the start of 't.bin' (the base offset is "
            "-0x00000005).\n");
}

// The base plus a relative offset is never wrapped, at either end.
TEST_F(CommandTest, RelativeOffsetOutsideSixtyFourBitsIsRefused) {
  openTarget("ABCDEFGH");
  job_.section.baseOffset = -5;
  EXPECT_EQ(run("-9223372036854775808 1", false), 1);
  job_.section.baseOffset = INT64_MAX - 2;
  EXPECT_EQ(run("+3 1", false), 1);
  EXPECT_EQ(output_,
            "welpor(34) Result too large.\n-9223372036854775808 1\n                    ^\n"
            "Unable to convert offset.\n"
            "welpor(34) Result too large.\n+3 1\n  ^\nUnable to convert offset.\n");
}

// A block copy after an insert is no such replacement: it copies from the
// original, to where the output stands past the insert.
TEST_F(CommandTest, ReplaceAfterInsertIsRefusedInTheFirstPassOnly) {
  openTarget("ABCDEFGH");
  EXPECT_EQ(run(">2 'x'", false), 0);
  EXPECT_EQ(run(" 3 12", false), 12);
  EXPECT_EQ(run("@3 0 1", false), 0);
  EXPECT_EQ(output_,
            " 3 12\n  ^\nReplace following insert/delete is error-prone.\n"
            "Please reorder the patch commands.\n");
  output_.clear();
  job_.pass.kind = PassKind::kWriting;
  EXPECT_EQ(run(" 5 12", false), 0);  // past where the block copy left the position
}

TEST_F(CommandTest, OffsetGoingBackAfterInsertOrDelete) {
  openTarget(pattern(0x300));
  EXPECT_EQ(run(">0x200 12", false), 0);
  EXPECT_EQ(run(">0x100 34", false), 13);
  EXPECT_EQ(output_,
            ">0x100 34\n ^\nOffset 0x00000100 smaller than previous offset 0x00000200.\n"
            "Please order edit in increasing order of offsets.\n");
}

TEST_F(CommandTest, OffsetGoingBackInPlaceIsAccepted) {
  openTarget(pattern(0x300));
  EXPECT_EQ(run("0x200 12", false), 0);
  EXPECT_EQ(run("0x100 34", false), 0);
  EXPECT_TRUE(job_.section.editWentBack);
}

TEST_F(CommandTest, InsertAfterAnEditThatWentBackIsRefused) {
  openTarget(pattern(0x300));
  EXPECT_EQ(run("0x200 12", false), 0);
  EXPECT_EQ(run("0x100 34", false), 0);
  // 0x280 lies above both earlier offsets; the insert is refused because an edit went back before
  // it. This is found before its number is read, so the caret is under '>'.
  EXPECT_EQ(run(" >0x280 56", false), 13);
  EXPECT_EQ(output_,
            " >0x280 56\n ^\nOffset smaller than previous offset.\n"
            "Please order edit in increasing order of offsets.\n");
}

TEST_F(CommandTest, EditGoingBackInARequestedCopyIsRefusedInTheFirstPass) {
  openTarget(pattern(0x300));
  job_.section.copyRequested = true;
  EXPECT_EQ(run("0x200 12", false), 0);
  EXPECT_EQ(run("?0x100 0", false), kTestPassed);  // tests only read
  EXPECT_EQ(run("0x100 34", false), 13);
  EXPECT_EQ(output_,
            "0x100 34\n^\nOffset 0x00000100 smaller than previous offset 0x00000201.\n"
            "Please order edit in increasing order of offsets.\n"
            "Patched in place, this order would pass, if the section inserts and deletes nothing: a "
            "copy is written from start to end.\n");
}

}  // namespace
}  // namespace welpor
