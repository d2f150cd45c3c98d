// The size and digest tests read what every test of the section reads, fail
// as a test fails, and refuse what they cannot read.
#include "patch/size_and_digest.h"

#include <gtest/gtest.h>

#include <string>

#include "patch/command_test_fixture.h"

namespace welpor {
namespace {

// sha256("ABCDEFGH"), of "BC", and of nothing.
constexpr const char* kWhole = "9ac2197d9258257b1ae8463e4214e4cd0a578bc1517f2415928b91be4283fc48";
constexpr const char* kOfBC = "768921a22b8e190c2cfafeb0688f0d58a5f76ee4c7fb369758a208c7ba5e9acb";
constexpr const char* kOfNothing = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

struct TestCase {
  std::string line;
  int result;
  std::string output;
};

class SizeAndDigestTest : public CommandTest {};

TEST_F(SizeAndDigestTest, PassFailOrRefuseAsWritten) {
  const TestCase cases[] = {
      {"?size 8", kTestPassed, ""},
      {"?size 0x8", kTestPassed, ""},
      {"?size 7", kTestFailed, ""},
      {std::string("?sha256 ") + kWhole, kTestPassed, ""},
      {std::string("?sha256 ") + kOfBC, kTestFailed, ""},
      {std::string("?sha256 1 2 ") + kOfBC, kTestPassed, ""},  // at the base offset 0 plus 1
      {std::string("?sha256 8 0 ") + kOfNothing, kTestPassed, ""},
      {std::string("?sha256 7 2 ") + kOfBC, 10,
       "?sha256 7 2 " + std::string(kOfBC) + "\n          ^\n"
       "File is smaller than requested offset 0x00000009: 't.bin' has 0x00000008 bytes.\n"},
      {"?sizes 8", 1,
       "?sizes 8\n ^\nUnknown test: a test of the whole file is ?size N, ?sha256 DIGEST, ?sha256 "
       "OFFSET LENGTH DIGEST or ?result N [DIGEST].\n"},
      {"?sha256 abc", 2, "?sha256 abc\n        ^\nA digest is 64 hexadecimal digits.\n"},
      {"?sha256 1 2 abc", 2, "?sha256 1 2 abc\n            ^\nA digest is 64 hexadecimal digits.\n"},
      {"?size 8 9", 2, "?size 8 9\n        ^\nUnable to convert data value.\n"},
      {"?size -8", 2, "?size -8\n        ^\nUnable to convert data value.\n"},
  };
  for (const TestCase& c : cases) {
    output_.clear();
    openTarget("ABCDEFGH");
    EXPECT_EQ(run(c.line.c_str(), false), c.result) << c.line;
    EXPECT_EQ(output_, c.output) << c.line;
  }
}

// -a inverts the tests of bytes, never these: a size or a digest that
// differs tests nothing of "any other value".
TEST_F(SizeAndDigestTest, InvertedTestsLeaveThemAsTheyAre) {
  openTarget("ABCDEFGH");
  job_.options.invertVerify = true;
  EXPECT_EQ(run("?size 8", false), kTestPassed);
  EXPECT_EQ(run("?size 9", false), kTestFailed);
  EXPECT_EQ(run((std::string("?sha256 ") + kWhole).c_str(), false), kTestPassed);
}

// A test sees the section's earlier writes, and the base offset moves a
// range's start as it moves any test's.
TEST_F(SizeAndDigestTest, ReadsTheTargetAsTheSectionHasLeftIt) {
  openTarget("AxxDEFGH");
  ASSERT_EQ(run("1 'BC'", false), 0);
  EXPECT_EQ(run((std::string("?sha256 ") + kWhole).c_str(), false), kTestPassed);
  job_.section.baseOffset = 1;
  EXPECT_EQ(run((std::string("?sha256 0 2 ") + kOfBC).c_str(), false), kTestPassed);
}

}  // namespace
}  // namespace welpor
