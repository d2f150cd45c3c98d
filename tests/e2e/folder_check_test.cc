/*
 * Runs the folder check on hand-made snapshots, without touching the disk. A helper parses a small
 * case text, adds the `after` lines under test and returns each message with its line number in
 * front, so the tests compare both wording and position. The tests centre on symbolic links, where
 * equal bytes could hide a change.
 */
#include "folder_check.h"

#include <gtest/gtest.h>

namespace welpor::e2e {
namespace {

FolderEntry file(std::string bytes) { return FolderEntry{EntryType::file, std::move(bytes)}; }
FolderEntry link(std::string target) { return FolderEntry{EntryType::symlink, std::move(target)}; }

// The messages the check gives for a case that says only `after_lines`.
std::vector<std::string> problems(const std::string& afterLines, const FolderSnapshot& before,
                                  const FolderSnapshot& after) {
  CaseFile parsed = parseCaseFile(
      "x.cases", "=== c\nexit 0\nstdout <<END\nEND\nfile t.bin = \"old\"\n" + afterLines);
  EXPECT_EQ(parsed.cases.size(), 1u);
  EXPECT_TRUE(parsed.cases[0].errors.empty()) << parsed.cases[0].errors[0].message;
  std::vector<std::string> messages;
  for (const CaseError& error : checkFolder(parsed.cases[0], before, after)) {
    messages.push_back(std::to_string(error.line) + ": " + error.message);
  }
  return messages;
}

using Messages = std::vector<std::string>;

TEST(FolderCheckTest, AnUnnamedLinkMustKeepItsTargetText) {
  FolderSnapshot before{{"t.bin", file("old")}, {"c.bin", link("t.bin")}};
  EXPECT_EQ(problems("", before, before), Messages{});
  // Both targets lead to the same file, so only a comparison of the link's text can tell them
  // apart.
  FolderSnapshot retargeted{{"t.bin", file("old")}, {"c.bin", link("./t.bin")}};
  EXPECT_EQ(problems("", before, retargeted),
            Messages{"1: 'c.bin' was a symbolic link to 't.bin' before the run and is a symbolic "
                     "link to './t.bin' after it"});
  // The new file holds the same bytes as the old link's target; the change of type alone must be
  // reported.
  FolderSnapshot replaced{{"t.bin", file("old")}, {"c.bin", file("old")}};
  EXPECT_EQ(problems("", before, replaced),
            Messages{"1: 'c.bin' was a symbolic link to 't.bin' before the run and is a file of "
                     "3 bytes after it"});
}

TEST(FolderCheckTest, AnAfterLineForBytesFailsOnALink) {
  FolderSnapshot before{{"t.bin", file("old")}, {"c.bin", link("t.bin")}};
  // Reading through the link would give the expected "old", yet the line must fail.
  EXPECT_EQ(problems("after c.bin = \"old\"\n", before, before),
            Messages{"6: 'c.bin' should be a regular file after the run, but it is a symbolic "
                     "link to 't.bin' (after c.bin -> TARGET checks a link)"});
  // Turning a link into a file is accepted here, because a named entry is judged by its `after`
  // line and not by its earlier state.
  FolderSnapshot replaced{{"t.bin", file("old")}, {"c.bin", file("new")}};
  EXPECT_EQ(problems("after c.bin = \"new\"\n", before, replaced), Messages{});
}

TEST(FolderCheckTest, AnAfterLineForALinkChecksItsText) {
  FolderSnapshot before{{"t.bin", file("old")}};
  FolderSnapshot linked{{"t.bin", file("old")}, {"c.bin", link("t.bin")}};
  EXPECT_EQ(problems("after c.bin -> t.bin\n", before, linked), Messages{});
  EXPECT_EQ(problems("after c.bin -> ./t.bin\n", before, linked),
            Messages{"6: 'c.bin' should be a symbolic link to './t.bin' after the run, but it is "
                     "a symbolic link to 't.bin'"});
  FolderSnapshot copied{{"t.bin", file("old")}, {"c.bin", file("old")}};
  EXPECT_EQ(problems("after c.bin -> t.bin\n", before, copied),
            Messages{"6: 'c.bin' should be a symbolic link to 't.bin' after the run, but it is a "
                     "file of 3 bytes"});
  // The earlier snapshot also serves as the later one, as if the run had made no link.
  EXPECT_EQ(problems("after c.bin -> t.bin\n", before, before),
            Messages{"6: 'c.bin' is missing after the run"});
}

}  // namespace
}  // namespace welpor::e2e
