#include "patch/execute_data_field.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "patch/command_test_fixture.h"
#include "support/forwarding_file_system.h"
#include "support/faulty_file_system.h"

namespace welpor {
namespace {

// One command line with what it must return and report. The text is compared whole, so an empty
// string demands silence.
struct LineCase {
  const char* line;
  // Zero for success, otherwise the failure's code or a test's verdict.
  int result;
  const char* output;
};

// Verbose first pass on a 0x40-byte target whose byte i is i.
class RecitalTest : public CommandTest, public ::testing::WithParamInterface<LineCase> {};

// Verbose is set after the target is opened and before the run, since the recital is the output
// under test here.
TEST_P(RecitalTest, UnitsAreRecitedAtTheirWidth) {
  const LineCase& c = GetParam();
  openTarget(pattern(0x40));
  job_.options.verbose = true;
  EXPECT_EQ(run(c.line, false), c.result);
  EXPECT_EQ(output_, c.output);
}

// Old values are read low byte first at the unit's width: with `s` the bytes 00 01 recite as
// 0x100, and `m` and `l` take three and four bytes. A pair such as 5:3 becomes 5 * 0x80 + 3 =
// 0x283. A repeat of zero recites nothing, while a zero before a quote still yields the string. A
// failed comparison ends the recital before its own line. Block copies show the source bytes on
// both sides, and a second source and count continue at 0x31, where the first ended.
INSTANTIATE_TEST_SUITE_P(
    DataValues, RecitalTest,
    ::testing::Values(
        LineCase{"5 12", 0, "- 0x5: 0x5 --> 0xc.\n"},
        LineCase{"0 0x1234s", 0, "- 0x0: 0x100 --> 0x1234.\n"},
        LineCase{"0 0x12s", 0, "- 0x0: 0x100 --> 0x12.\n"},
        LineCase{"0x10 1s", 0, "- 0x10: 0x1110 --> 0x01.\n"},
        LineCase{"0 0x123456m", 0, "- 0x0: 0x20100 --> 0x123456.\n"},
        LineCase{"0 0x12345678l", 0, "- 0x0: 0x3020100 --> 0x12345678.\n"},
        LineCase{"0 -1m", 0, "- 0x0: 0x20100 --> 0xffffff.\n"},
        LineCase{"2 5:3", 0, "- 0x2: 0x302 --> 0x283.\n"},
        LineCase{"0 3*0", 0, "- 0x0: 0x0 --> 0x0.\n- 0x1: 0x1 --> 0x0.\n- 0x2: 0x2 --> 0x0.\n"},
        LineCase{"0 2s*0x1234", 0, "- 0x0: 0x100 --> 0x1234.\n- 0x2: 0x302 --> 0x1234.\n"},
        LineCase{"0 2 *7", 0, "- 0x0: 0x0 --> 0x7.\n- 0x1: 0x1 --> 0x7.\n"},
        LineCase{"0 0*7", 0, ""},
        LineCase{"0 12,0x22 'a'", 0,
                 "- 0x0: 0x0 --> 0xc.\n- 0x1: 0x1 --> 0x22.\n- 0x2: 0x2 --> 0x61.\n"},
        LineCase{"0 \"a'b\"", 0, "- 0x0: 0x0 --> 0x61.\n- 0x1: 0x1 --> 0x27.\n- 0x2: 0x2 --> 0x62.\n"},
        LineCase{"0 0'ab'", 0, "- 0x0: 0x0 --> 0x61.\n- 0x1: 0x1 --> 0x62.\n"},
        LineCase{"0 2*'ab'", 0,
                 "- 0x0: 0x0 --> 0x61.\n- 0x1: 0x1 --> 0x62.\n- 0x2: 0x2 --> 0x61.\n"
                 "- 0x3: 0x3 --> 0x62.\n"},
        LineCase{"?2 2 3", kTestPassed, "- 0x2: 0x2 --> 0x2.\n- 0x3: 0x3 --> 0x3.\n"},
        LineCase{"?2 2 4", kTestFailed, "- 0x2: 0x2 --> 0x2.\n"},
        LineCase{"@0x30 4s 2", 0, "- 0x30: 0x504 --> 0x504.\n- 0x32: 0x706 --> 0x706.\n"},
        LineCase{"@0x30 4 1 8 1", 0, "- 0x30: 0x4 --> 0x4.\n- 0x31: 0x8 --> 0x8.\n"}));

TEST_F(CommandTest, TablePatchRecital) {
  std::string bytes = pattern(0x40);
  bytes[0x24] = 0x34;
  bytes[0x25] = 0x12;
  openTarget(bytes);
  job_.options.verbose = true;
  job_.pass.tableBase = 0x100;
  job_.pass.unitWidth = 2;
  job_.section.baseOffset = 0x20;
  EXPECT_EQ(run("=+ +4 +8 0x30", false), 0);
  EXPECT_EQ(output_,
            "- 0x24: 0x1234 --> 0x1334.\n- 0x28: 0x2928 --> 0x2a28.\n"
            "- 0x30: 0x3130 --> 0x3230.\n");
  EXPECT_EQ(job_.section.position, 0x32);
}

TEST_F(CommandTest, InsertThroughACopyRaisesTheBias) {
  openTarget("ABCDEFGH");
  openCopy();
  job_.options.verbose = true;
  EXPECT_EQ(run(">2 'xy'", true), 0);
  EXPECT_EQ(output_, "- 0x2: 0x0 --> 0x78.\n- 0x3: 0x0 --> 0x79.\n") << "where each unit landed";
  EXPECT_EQ(job_.section.outputBias, 2);
  EXPECT_EQ(job_.section.position, 2);
  EXPECT_EQ(copyBytes(), "ABxy");
  EXPECT_EQ(dir_.read("t.bin"), "ABCDEFGH");
}

// The bias is the writing pass's in every pass, so that what the first pass
// recites and checks is what the writing pass will do.
TEST_F(CommandTest, DeleteLowersTheBiasInEveryPass) {
  openTarget("ABCDEFGH");
  EXPECT_EQ(run("<2 3", false), 0);
  EXPECT_EQ(job_.section.outputBias, -3);
  EXPECT_EQ(job_.section.position, 5);
  job_.section.position = 0;
  job_.section.outputBias = 0;
  job_.section.rehearsedCopy.reset();
  openCopy();
  EXPECT_EQ(run("<2 3", true), 0);
  EXPECT_EQ(job_.section.outputBias, -3);
  EXPECT_EQ(job_.section.position, 5);
  EXPECT_EQ(copyBytes(), "AB");
}

TEST_F(CommandTest, PositionAfterWritesAndTests) {
  openTarget(pattern(0x10));
  EXPECT_EQ(run("2 12 34 56", true), 0);
  EXPECT_EQ(job_.section.position, 5);
  EXPECT_EQ(run("?0 0 1", true), kTestPassed);
  EXPECT_EQ(job_.section.position, 5);
  EXPECT_EQ(job_.pass.lastKind, CommandKind::kTest);
  EXPECT_EQ(dir_.read("t.bin").substr(0, 6), std::string("\x00\x01\x0c\x22\x38\x05", 6));
}

TEST_F(CommandTest, BlockCopyEndsWhereItsRunEnds) {
  openTarget("ABCDEFGH");
  job_.section.outputBias = 0;
  EXPECT_EQ(run("@1 4 2 6 1", true), 0);
  EXPECT_EQ(dir_.read("t.bin"), "AEFGEFGH");
  EXPECT_EQ(job_.section.position, 4);
  EXPECT_EQ(job_.section.outputBias, 0);
  EXPECT_EQ(job_.pass.lastKind, CommandKind::kBlockCopy);
}

// A target and a test line, with the verdict expected when the comparison is taken straight or
// inverted.
struct VerifyCase {
  const char* target;
  const char* line;
  bool invert;
  int result;
};

class VerifyTest : public CommandTest, public ::testing::WithParamInterface<VerifyCase> {};

// Runs without verbose, so the verdict comes back with no text at all.
TEST_P(VerifyTest, EveryByteOfTheUnitIsCompared) {
  const VerifyCase& c = GetParam();
  openTarget(c.target);
  job_.options.invertVerify = c.invert;
  EXPECT_EQ(run(c.line, false), c.result);
  EXPECT_EQ(output_, "");
}

// The bytes of "MZ" read as a 2-byte unit give 0x5a4d. Inversion applies to each unit as a whole:
// "MX" passes the inverted 2-byte test although its first byte agrees, but 'NZ' against "MZ" fails
// inverted because its second 1-byte unit is equal.
INSTANTIATE_TEST_SUITE_P(
    Tests, VerifyTest,
    ::testing::Values(VerifyCase{"MZ", "?0 0x4d", false, kTestPassed},
                      VerifyCase{"NZ", "?0 0x4d", false, kTestFailed},
                      VerifyCase{"MZ", "?0 0x4d", true, kTestFailed},
                      VerifyCase{"NZ", "?0 0x4d", true, kTestPassed},
                      VerifyCase{"MZ", "?0 0x5a4ds", false, kTestPassed},
                      VerifyCase{"MX", "?0 0x5a4ds", false, kTestFailed},
                      VerifyCase{"MX", "?0 0x5a4ds", true, kTestPassed},
                      VerifyCase{"MZ", "?0 0x5a4ds", true, kTestFailed},
                      VerifyCase{"MZ", "?0 'MZ'", false, kTestPassed},
                      VerifyCase{"MZ", "?0 'MX'", false, kTestFailed},
                      VerifyCase{"MZ", "?0 'NX'", true, kTestPassed},
                      VerifyCase{"MZ", "?0 'NZ'", true, kTestFailed}));

// First pass, on an 8-byte target.
class DataReportTest : public CommandTest, public ::testing::WithParamInterface<LineCase> {};

// The base of -4 moves the offsets of the test lines, so that ?12 reads at 8 and ?0 would read at
// -4.
TEST_P(DataReportTest, EchoCaretAndMessage) {
  const LineCase& c = GetParam();
  openTarget("ABCDEFGH");
  job_.section.baseOffset = -4;
  EXPECT_EQ(run(c.line, false), c.result);
  EXPECT_EQ(output_, c.output);
}

INSTANTIATE_TEST_SUITE_P(
    DataValues, DataReportTest,
    ::testing::Values(
        LineCase{"0 ''", 8, "0 ''\n   ^\nDidn't find a data value to convert.\n"},
        LineCase{"0 'abc", 7, "0 'abc\n  ^\nQuoted string does not end with quote mark.\n"},
        LineCase{"0 5'abc'", 6, "0 5'abc'\n   ^\nDidn't understand number followed by quote mark.\n"},
        LineCase{"0 12  'ab'", 8, "0 12  'ab'\n     ^\nDidn't find a data value to convert.\n"},
        LineCase{"0 12 ;note", 8, "0 12 ;note\n     ^\nDidn't find a data value to convert.\n"},
        LineCase{"0 5:", 8, "0 5:\n    ^\nDidn't find a data value to convert.\n"},
        LineCase{"0 4*", 8, "0 4*\n    ^\nDidn't find a data value to convert.\n"},
        LineCase{"0 0x100000000", 2,
                 "welpor(34) Result too large.\n0 0x100000000\n             ^\n"
                 "Unable to convert data value.\n"},
        LineCase{"0 5:0x100000000", 2,
                 "welpor(34) Result too large.\n0 5:0x100000000\n               ^\n"
                 "Unable to convert picture index.\n"},
        LineCase{"0 4*-0x80000001", 2,
                 "welpor(34) Result too large.\n0 4*-0x80000001\n               ^\n"
                 "Unable to convert data value.\n"},
        LineCase{"@0 1 99999999999", 2,
                 "welpor(34) Result too large.\n@0 1 99999999999\n               ^\n"
                 "Unable to convert data value.\n"},
        LineCase{"@0 1", 8, "@0 1\n    ^\nDidn't find a data value to convert.\n"},
        LineCase{"@0 x 1", 8, "@0 x 1\n   ^\nDidn't find a data value to convert.\n"},
        LineCase{"@0 1 0'ab'", 8, "@0 1 0'ab'\n      ^\nDidn't find a data value to convert.\n"},
        LineCase{"@0 1 2'ab'", 6,
                 "@0 1 2'ab'\n      ^\nDidn't understand number followed by quote mark.\n"},
        LineCase{"=+ 'ab'", 8, "=+ 'ab'\n   ^\nDidn't find a data value to convert.\n"},
        LineCase{"=+ 9", 10,
                 "=+ 9\n    ^\nFile is smaller than requested offset 0x00000009: 't.bin' has "
                 "0x00000008 bytes.\n"},
        LineCase{"0 1 2 3 4 5 6 7 8 9", 4,
                 "0 1 2 3 4 5 6 7 8 9\nUnable to read original value at offset 0x00000008\n"
                 "in 't.bin'.\n"},
        LineCase{"7 0x4142s", 4,
                 "7 0x4142s\nUnable to read original value at offset 0x00000007\nin 't.bin'.\n"},
        LineCase{"<6 3", 10,
                 "<6 3\n ^\nFile is smaller than requested offset 0x00000009: 't.bin' has "
                 "0x00000008 bytes.\n"},
        LineCase{"?12 0", 4,
                 "?12 0\nUnable to read original value at offset 0x00000008\nin 't.bin'.\n"},
        LineCase{"?13 0", 10,
                 "?13 0\n ^\nFile is smaller than requested offset 0x00000009: 't.bin' has "
                 "0x00000008 bytes.\n"},
        LineCase{"-0@0 2 2", 23,
                 "welpor(19) Invalid argument.\n-0@0 2 2\n"
                 "Unable to scroll t.bin to 0x00000002 for patching.\n"},
        LineCase{"?0 0", 3,
                 "?0 0\n ^\nOffset -0x00000004 lies before the start of 't.bin' (the base offset "
                 "is -0x00000004).\n"}));

TEST_F(CommandTest, TableEntryOutsideSixtyFourBitsIsRefused) {
  openTarget("ABCDEFGH");
  job_.section.baseOffset = 4;
  EXPECT_EQ(run("=+ +0x7ffffffffffffffd", false), 2);
  EXPECT_EQ(output_,
            "welpor(34) Result too large.\n=+ +0x7ffffffffffffffd\n                      ^\n"
            "Unable to convert data value.\n");
}

TEST_F(CommandTest, OutputPositionPastTheLargestFileIsRefused) {
  openTarget("ABCDEFGH");
  job_.section.outputBias = INT64_MAX - 5;
  EXPECT_EQ(run(">4 'ab'", false), 23);
  EXPECT_EQ(output_,
            "welpor(34) Result too large.\n>4 'ab'\n"
            "Unable to scroll t.bin to 0x00000004 for patching.\n");
  EXPECT_EQ(job_.section.outputBias, INT64_MAX - 4);
}

// The first item fills 4 and 5 from 0 and 1; the second wants to read 5, which now differs between
// the target in place and a copy.
TEST_F(CommandTest, BlockCopyReadingWhatItWroteIsRefused) {
  openTarget("ABCDEFGH");
  EXPECT_EQ(run("@4 0 2 5 1", false), 13);
  EXPECT_EQ(output_,
            "@4 0 2 5 1\n          ^\nOffset smaller than previous offset.\n"
            "Please order edit in increasing order of offsets.\n");
}

// The limit counts bytes, so one of the unit's two gets through. The message names the unit by its
// low byte 0x34 and its start.
TEST_F(CommandTest, UnitWriteFailure) {
  openTarget("ABCDEFGH");
  FaultyFileSystem faulty;
  ScopedFileSystem scoped(faulty);
  faulty.failWritesAfter(1);
  EXPECT_EQ(run("3 0x1234s", true), 25);
  EXPECT_EQ(output_,
            "welpor(128) No space left on device.\n3 0x1234s\n"
            "Unable to write patch value (0x00000034) at offset 0x00000003\nin 't.bin'.\n");
}

// A write that is recited and a test read the unit's old bytes; a plain
// write that is not recited reads nothing.
TEST_F(CommandTest, OriginalValueReadFailure) {
  struct Case {
    const char* line;
    bool verbose;
  };
  for (Case c : {Case{"1 12", true}, Case{"?1 12", false}}) {
    SCOPED_TRACE(c.line);
    // Text from the first case would otherwise spoil the comparison for the second.
    output_.clear();
    openTarget("ABCDEFGH");
    job_.options.verbose = c.verbose;
    FaultyFileSystem faulty;
    ScopedFileSystem scoped(faulty);
    // With zero reads allowed, the very first one fails with the given error.
    faulty.failReadsAfter(0, EIO);
    EXPECT_EQ(run(c.line, false), 4);
    EXPECT_EQ(output_, std::string("welpor(105) Input/output error.\n") + c.line +
                           "\nUnable to read original value at offset 0x00000001\nin 't.bin'.\n");
  }
}

// The first command succeeds though reads are made to fail, which shows that it needs none. The
// second runs with reads working again and fails at its second value, since offset 8 is past the
// last byte.
TEST_F(CommandTest, PlainWriteNotRecitedReadsNothingButMustLieInTheTarget) {
  openTarget("ABCDEFGH");
  {
    FaultyFileSystem faulty;
    ScopedFileSystem scoped(faulty);
    faulty.failReadsAfter(0, EIO);
    EXPECT_EQ(run("1 12", false), 0);
  }
  output_.clear();
  EXPECT_EQ(run("7 12 34", false), 4);
  EXPECT_EQ(output_, "7 12 34\nUnable to read original value at offset 0x00000008\nin 't.bin'.\n");
}

// The catch-up needs four bytes and gets two. Its own failure is reported first, then the
// command's message, which names the value and offset that were due next and not the byte where
// the copy stopped.
TEST_F(CommandTest, CatchUpWriteFailure) {
  openTarget("ABCDEFGH");
  openCopy();
  FaultyFileSystem faulty;
  ScopedFileSystem scoped(faulty);
  faulty.failWritesAfter(2);
  EXPECT_EQ(run(">4 'x'", true), 5);
  EXPECT_EQ(output_,
            "write(2)(128) No space left on device.\nwelpor(128) No space left on device.\n"
            ">4 'x'\nUnable to write patch value (0x00000078) at offset 0x00000004\n"
            "in 't.bin'.\n");
}

// A short catch-up between units held for the copy is held with them, and
// its write, made with theirs, is reported as the catch-up's.
TEST_F(CommandTest, HeldCatchUpWriteFailureIsTheCatchUps) {
  openTarget("ABCDEFGH");
  openCopy();
  FaultyFileSystem faulty;
  ScopedFileSystem scoped(faulty);
  faulty.failWritesAfter(1 + 1);
  EXPECT_EQ(run("0 'a'", true), 0);
  EXPECT_EQ(run("4 'e'", true), 0);
  EXPECT_EQ(output_, "") << "nothing is written yet";
  SectionOutput output(job_);
  EXPECT_EQ(output.writeHeldFirst().exitStatus(), 5);
  EXPECT_EQ(output_,
            "write(2)(128) No space left on device.\nwelpor(128) No space left on device.\n"
            "4 'e'\nUnable to write patch value (0x00000065) at offset 0x00000004\n"
            "in 't.bin'.\n");
}

// Offset 6 is within the recorded size, so the catch-up is tried and runs out of bytes at 4. That
// is no system error, which is why the number is 0 and no second error line follows.
TEST_F(CommandTest, CatchUpPastTheTargetsEnd) {
  openTarget("ABCD");
  openCopy();
  job_.section.originalSize = 8;  // the target shrank after it was measured
  EXPECT_EQ(run("6 0", true), 5);
  EXPECT_EQ(output_,
            "read(2)(0) Griping for no apparent reason.\n6 0\n"
            "Unable to write patch value (0x00000000) at offset 0x00000006\nin 't.bin'.\n");
}

TEST_F(CommandTest, BlockCopyMoveWriteFailureNamesTheUnit) {
  openTarget("ABCDEFGH");
  openCopy();
  FaultyFileSystem faulty;
  ScopedFileSystem scoped(faulty);
  faulty.failWritesAfter(2 + 3);
  EXPECT_EQ(run("@2 0s 2", true), 25);
  EXPECT_EQ(output_,
            "welpor(128) No space left on device.\n@2 0s 2\n"
            "Unable to write patch value (0x00000043) at offset 0x00000002\nin 't.bin'.\n");
  EXPECT_EQ(copyBytes(), "ABABC");
}

// Counts the calls that reach the host, to keep the cost of a unit fixed.
class CountingFileSystem final : public ForwardingFileSystem {
 public:
  // The count rises before the call is passed on, so a call that fails is counted as well.
  SysResult<long> read(Handle handle, void* buffer, std::size_t count) override {
    ++calls;
    return ForwardingFileSystem::read(handle, buffer, count);
  }
  SysResult<long> write(Handle handle, const void* buffer, std::size_t count) override {
    ++calls;
    return ForwardingFileSystem::write(handle, buffer, count);
  }
  // One request is one call, whatever number of bytes it covers.
  SysResult<long> copyRange(Handle source, Handle destination, std::size_t count) override {
    ++calls;
    return ForwardingFileSystem::copyRange(source, destination, count);
  }
  SysResult<std::int64_t> seek(Handle handle, std::int64_t offset, Whence whence) override {
    ++calls;
    return ForwardingFileSystem::seek(handle, offset, whence);
  }
  SysResult<long> readAt(Handle h, void* buffer, std::size_t count, std::int64_t offset) override {
    ++calls;
    return ForwardingFileSystem::readAt(h, buffer, count, offset);
  }

  // Running total since construction, read directly by the tests.
  int calls = 0;
};

// A ceiling of three calls for each of 1000 units, with two more for the command as a whole. An
// extra call in the unit loop would exceed it at once.
TEST_F(CommandTest, AUnitInPlaceCostsThreeCalls) {
  openTarget(pattern(0x2000));
  CountingFileSystem counting;
  ScopedFileSystem scoped(counting);
  EXPECT_EQ(run("0x10 1000*0x55", true), 0);
  EXPECT_LE(counting.calls, 3 * 1000 + 2);
}

// A copy grows front to back: its units are held and written a buffer at
// a time, not a call each.
TEST_F(CommandTest, UnitsThroughACopyAreWrittenABufferAtATime) {
  openTarget(pattern(0x2000));
  openCopy();
  CountingFileSystem counting;
  ScopedFileSystem scoped(counting);
  EXPECT_EQ(run("0x10 1000*0x55", true), 0);
  EXPECT_EQ(copyBytes(), pattern(0x10) + std::string(1000, '\x55'));
  EXPECT_LE(counting.calls, 16);
}

}  // namespace
}  // namespace welpor
