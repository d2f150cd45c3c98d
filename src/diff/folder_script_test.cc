/*
 * Runs writeFolderScript on real temporary folders and inspects the text it leaves in a
 * StringSink. One test covers the wrapping of long folder lists, the other a refusal that must
 * leave the sink empty.
 */
#include "diff/folder_script.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace welpor::diff {
namespace {

TEST(FolderScript, EveryHeaderLineStaysShortHoweverManyFoldersItNames) {
  TempDir dir;
  ::mkdir(dir.file("d1").c_str(), 0755);
  ::mkdir(dir.file("d2").c_str(), 0755);
  // The original folder stays empty, so all 60 folders are listed twice: once below OUT and once
  // for new files.
  for (int i = 0; i < 60; ++i) {
    std::string folder = "d2/a-folder-with-a-rather-long-name-" + std::to_string(i);
    ::mkdir(dir.file(folder).c_str(), 0755);
    dir.write(folder + "/file.bin", "new");
  }
  StringSink sink;
  auto written = writeFolderScript(sink, dir.file("d1"), dir.file("d2"), "s.pat", "welpor-diff", {});
  ASSERT_TRUE(written.ok());
  std::istringstream lines(sink.text());
  int folderLines = 0;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 300u) << line;
    if (line.find("mkdir -p") != std::string::npos) ++folderLines;
  }
  // Each of the two lists gives at least one mkdir line, so only a third proves that wrapping took
  // place.
  EXPECT_GT(folderLines, 2);
}

TEST(FolderScript, ANameNoSectionLineCanHoldStopsItBeforeAnyLine) {
  TempDir dir;
  ::mkdir(dir.file("d1").c_str(), 0755);
  ::mkdir(dir.file("d2").c_str(), 0755);
  // Sorts before the unfit name, so a usable file is already planned when the refusal comes.
  dir.write("d2/fine.bin", "x");
  dir.write("d2/new!.bin", "x");
  StringSink sink;
  auto written = writeFolderScript(sink, dir.file("d1"), dir.file("d2"), "", "", {});
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.problem.kind, ProblemKind::kUnfitName);
  EXPECT_EQ(written.problem.subject, "new!.bin");
  EXPECT_EQ(sink.text(), "");
}

}  // namespace
}  // namespace welpor::diff
