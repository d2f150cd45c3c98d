/*
 * Holds the exit code table, kExitCodes, against the documents and the messages, and checks how
 * ResultCode treats a code. The table is the reference: enumCodes() turns it into a set, and the
 * codes that documentedCodes() reads out of each document must equal that set. The documents are
 * read from the source tree at run time, so editing one can fail a test without a rebuild.
 */
#include "core/result_code.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "core/messages.h"

namespace welpor {
namespace {

// A file that cannot be opened gives an empty string; the search for a heading then finds nothing,
// and substr throws, which fails the test.
std::string readSourceFile(const std::string& name) {
  std::ifstream in(std::string(WELPOR_SOURCE_DIR) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::set<int> enumCodes() {
  std::set<int> codes;
  for (const ExitCodeMeaning& entry : kExitCodes) codes.insert(static_cast<int>(entry.code));
  return codes;
}

// The numbers a document's table of codes lists: every line that is
// `prefix`, a number, then `suffix`.
std::set<int> documentedCodes(const std::string& text, const std::string& prefix,
                              const std::string& suffix) {
  std::set<int> codes;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(prefix, 0) != 0) continue;
    // In "| 3 | text" with the prefix "| ", the digits end at index 3 and the rest, " | text",
    // begins with the suffix. A heading row such as "| Code |" has no digit after the prefix and
    // is passed over.
    std::size_t digits = line.find_first_not_of("0123456789", prefix.size());
    if (digits == prefix.size()) continue;
    std::string rest = digits == std::string::npos ? "" : line.substr(digits);
    if (rest.rfind(suffix, 0) != 0) continue;
    codes.insert(std::stoi(line.substr(prefix.size())));
  }
  return codes;
}

TEST(ExitCodes, TableRunsInTheManualsOrderWithoutRepeats) {
  // Starts below 0 so that a first code of 0 passes; the set of enumCodes() would hide a repeat,
  // the strict comparison here does not.
  int previous = -1;
  for (const ExitCodeMeaning& entry : kExitCodes) {
    EXPECT_GT(static_cast<int>(entry.code), previous);
    EXPECT_FALSE(entry.meaning.empty());
    previous = static_cast<int>(entry.code);
  }
  EXPECT_EQ(kExitCodes[0].code, ExitCode::kSuccess);
}

TEST(ExitCodes, EveryDocumentListsExactlyTheCodesOfTheTable) {
  std::string manual = readSourceFile("welpor.1");
  std::string exitStatus = manual.substr(manual.find(".SH \"EXIT STATUS\""));
  // If no heading follows, find gives npos and the cut keeps the rest of the text.
  exitStatus = exitStatus.substr(0, exitStatus.find("\n.SH ", 1));
  EXPECT_EQ(documentedCodes(exitStatus, ".B ", ""), enumCodes()) << "welpor.1";
  std::string readme = readSourceFile("README.md");
  std::string readmeTable = readme.substr(readme.find("## Result codes"));
  readmeTable = readmeTable.substr(0, readmeTable.find("\n## ", 1));
  EXPECT_EQ(documentedCodes(readmeTable, "| ", " |"), enumCodes()) << "README.md";
  std::string guide = readSourceFile("docs/script-language.md");
  std::string guideTable = guide.substr(guide.find("## 14. Result codes and messages"));
  guideTable = guideTable.substr(0, guideTable.find("\n## ", 1));
  EXPECT_EQ(documentedCodes(guideTable, "| ", " |"), enumCodes()) << "docs/script-language.md";
}

TEST(ExitCodes, EveryMessageEndsTheRunWithACodeOfTheTable) {
  // The list is kept by hand: a new message is checked only once it is added here.
  for (const Message* message :
       {&kNoFileToPatch, &kUnableToOpenScript, &kUnableToScrollOutput, &kVerifyFailed,
        &kUnableToIncludeBytes, &kLineTooLong, &kUnableToCatchUp, &kUnableToWriteUnit}) {
    EXPECT_EQ(enumCodes().count(static_cast<int>(message->code)), 1u) << message->text;
  }
}

struct RestCopyCase {
  ExitCode before;
  int after;
};

class RestCopyTest : public ::testing::TestWithParam<RestCopyCase> {};

// The failed copy of the rest of a section is combined into the result bit
// by bit, as the manual says: a success becomes 1, a failed test stays 9.
TEST_P(RestCopyTest, AddsOneBitToTheCode) {
  EXPECT_EQ(ResultCode(GetParam().before).withFailedRestCopy().exitStatus(), GetParam().after);
}

// The bit is combined by OR, not added: 9 | 1 stays 9 and 1 | 1 stays 1, where a sum would give 10
// and 2.
INSTANTIATE_TEST_SUITE_P(Codes, RestCopyTest,
                         ::testing::Values(RestCopyCase{ExitCode::kSuccess, 1},
                                           RestCopyCase{ExitCode::kVerifyFailed, 9},
                                           RestCopyCase{ExitCode::kCommandLineOrOffset, 1}));

TEST(ResultCode, SuccessIsFalseAndEveryFailureTrue) {
  EXPECT_FALSE(kSuccess);
  for (const ExitCodeMeaning& entry : kExitCodes) {
    EXPECT_EQ(static_cast<bool>(ResultCode(entry.code)), entry.code != ExitCode::kSuccess);
  }
  // The usage mark travels beside the code and leaves the exit status as it was.
  EXPECT_TRUE(ResultCode(ExitCode::kOpenOrRead).withUsage().usageDue());
  EXPECT_EQ(ResultCode(ExitCode::kOpenOrRead).withUsage().exitStatus(), 3);
}

}  // namespace
}  // namespace welpor
