// The command line and the problems of a run, with their exact messages and
// exit statuses, and that a failed run leaves no script behind.
#include "diff/run_diff.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "diff/problem.h"
#include "support/temp_dir.h"

namespace welpor::diff {
namespace {

// What one call of runDiff leaves behind: its status, with the text of the two streams kept apart
// so that a test can tell which one a message went to.
struct RunResult {
  ExitStatus status;
  std::string out;
  std::string errors;
};

// Runs the tool inside the test process. The streams are new on each call, so a result holds no
// text from an earlier run. The program name is left out, as runDiff expects.
RunResult run(const std::vector<std::string>& arguments) {
  std::ostringstream out, errors;
  ExitStatus status = runDiff(arguments, out, errors);
  return {status, out.str(), errors.str()};
}

TEST(RunDiff, ProblemsHaveTheirMessageAndStatus) {
  TempDir dir;
  dir.write("a.bin", "abc");
  dir.write("b.bin", "abd");
  ::mkdir(dir.file("folder").c_str(), 0755);
  std::string a = dir.file("a.bin");
  std::string b = dir.file("b.bin");
  std::string folder = dir.file("folder");
  std::string missing = dir.file("missing.bin");
  std::string unwritable = dir.file("no/such/folder/s.pat");
  struct Case {
    std::vector<std::string> arguments;
    ExitStatus status;
    std::string message;
  };
  const Case kCases[] = {
      {{a},
       ExitStatus::kUsage,
       "welpor-diff: give two files, ORIGINAL and CHANGED (try welpor-diff --help)"},
      {{"-x", a, b},
       ExitStatus::kUsage,
       "welpor-diff: unknown option '-x' (try welpor-diff --help)"},
      {{"--context", "many", a, b},
       ExitStatus::kUsage,
       "welpor-diff: --context needs a count of bytes from 0 to 1048576 (try welpor-diff --help)"},
      {{"-o", "s.pat", "--undo", "s.pat", a, b},
       ExitStatus::kUsage,
       "welpor-diff: the script and the undo script need different names (try welpor-diff --help)"},
      {{missing, b},
       ExitStatus::kUnreadableInput,
       "welpor-diff: cannot open '" + missing + "': No such file or directory"},
      {{a, folder},
       ExitStatus::kUnreadableInput,
       "welpor-diff: '" + folder + "' is a folder; give a file, or -r for two folders"},
      {{"-r", a, folder},
       ExitStatus::kUnreadableInput,
       "welpor-diff: '" + a + "' is not a folder, and -r compares two folders"},
      {{a, "/dev/null"},
       ExitStatus::kUnreadableInput,
       "welpor-diff: '/dev/null' is not a regular file"},
      {{"-o", a, a, b},
       ExitStatus::kUsage,
       "welpor-diff: the script '" + a + "' would replace the input '" + a +
           "' (try welpor-diff --help)"},
      {{"-o", unwritable, a, b},
       ExitStatus::kUnwritableOutput,
       "welpor-diff: cannot write '" + unwritable + "': No such file or directory"},
  };
  for (const Case& c : kCases) {
    RunResult result = run(c.arguments);
    EXPECT_EQ(result.status, c.status) << c.message;
    EXPECT_EQ(result.errors, c.message + "\n");
    EXPECT_EQ(result.out, "");
  }
}

// welpor-diff once refused every input past 2147483647 bytes. Sparse, the
// files take no space on the disk; their last bytes differ.
TEST(RunDiff, AFilePast2GiBGetsItsScript) {
  TempDir dir;
  constexpr std::uintmax_t kSize = std::uintmax_t{1} << 31 | 5;
  for (const char* name : {"huge.bin", "huge-new.bin"}) {
    dir.write(name, "");
    std::filesystem::resize_file(dir.file(name), kSize);
  }
  {
    std::ofstream end(dir.file("huge-new.bin"), std::ios::binary | std::ios::in);
    end.seekp(static_cast<std::streamoff>(kSize - 2));
    end << "z";
  }
  RunResult result = run({"--inline", "-o", dir.file("s.pat"), dir.file("huge.bin"),
                          dir.file("huge-new.bin")});
  ASSERT_EQ(result.status, ExitStatus::kSuccess) << result.errors;
  std::string script = dir.read("s.pat");
  EXPECT_NE(script.find("\n?size 0x80000005\n"), std::string::npos) << script;
  EXPECT_NE(script.find("\n0x80000003 'z'\n"), std::string::npos) << script;
}

// The second input is missing while both output names are given, so neither the script nor the
// undo script may remain.
TEST(RunDiff, AFailedRunLeavesNoScriptUnderEitherName) {
  TempDir dir;
  dir.write("a.bin", "abc");
  RunResult result = run({"-o", dir.file("s.pat"), "--undo", dir.file("u.pat"), dir.file("a.bin"),
                          dir.file("missing.bin")});
  EXPECT_EQ(result.status, ExitStatus::kUnreadableInput);
  // A folder is listed in no fixed order, so this check needs the count below: one entry, named
  // a.bin, also rules out a leftover temporary file.
  EXPECT_EQ(std::filesystem::directory_iterator(dir.path())->path().filename(), "a.bin");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

// The first run fails on its missing input and must leave the old text alone. The second compares
// a.bin with itself, and even without a difference it must replace the old script.
TEST(RunDiff, AnOldScriptStaysUntilTheNewOneIsWhole) {
  TempDir dir;
  dir.write("a.bin", "abc");
  dir.write("s.pat", "old script\n");
  run({"-o", dir.file("s.pat"), dir.file("a.bin"), dir.file("missing.bin")});
  EXPECT_EQ(dir.read("s.pat"), "old script\n");
  run({"-o", dir.file("s.pat"), dir.file("a.bin"), dir.file("a.bin")});
  EXPECT_NE(dir.read("s.pat"), "old script\n");
}

TEST(RunDiff, ReverseAndUndoWriteTheScriptOfTheOtherWay) {
  TempDir dir;
  dir.write("a.bin", "abc");
  dir.write("b.bin", "abd");
  ASSERT_EQ(run({"--inline", "-R", "-o", dir.file("r.pat"), dir.file("a.bin"), dir.file("b.bin")}).status,
            ExitStatus::kSuccess);
  std::string reverse = dir.read("r.pat");
  EXPECT_NE(reverse.find("\n?0x0 'abd'\n"), std::string::npos) << reverse;
  EXPECT_NE(reverse.find("\n0x2 'c'\n"), std::string::npos) << reverse;
  ASSERT_EQ(run({"--inline", "-o", dir.file("s.pat"), "--undo", dir.file("u.pat"), dir.file("a.bin"),
                 dir.file("b.bin")})
                .status,
            ExitStatus::kSuccess);
  std::string undo = dir.read("u.pat");
  EXPECT_EQ(undo.substr(undo.find("\n?")), reverse.substr(reverse.find("\n?")));
}

TEST(RunDiff, HelpAndVersion) {
  EXPECT_EQ(run({"--version"}).out, "welpor-diff 1.1\n");
  RunResult help = run({"-h"});
  EXPECT_EQ(help.status, ExitStatus::kSuccess);
  // Searching backwards from position 0 can match only at the very start, so this checks the first
  // line and leaves the rest of the help text free to change.
  EXPECT_EQ(help.out.rfind("Usage: welpor-diff [options] ORIGINAL CHANGED\n", 0), 0u);
}

}  // namespace
}  // namespace welpor::diff
