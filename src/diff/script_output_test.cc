// A named script appears whole or not at all: a failed write, sync, close or
// rename of it leaves neither name behind (nor a temporary file), and an old
// script under the name as it was.
#include "diff/script_output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include "diff/run_diff.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace welpor::diff {
namespace {

TEST(ScriptOutput, AFailedOutputLeavesNoScriptUnderEitherNameAndTheOldOneAsItWas) {
  struct Case {
    const char* what;
    void (*fault)(FaultyFileSystem&);
    ErrorNumber error;
  };
  const Case kCases[] = {
      {"a failed write", [](FaultyFileSystem& f) { f.failWritesAfter(10, ENOSPC); }, ENOSPC},
      {"a failed sync", [](FaultyFileSystem& f) { f.failSyncs(EIO); }, EIO},
      {"a failed close", [](FaultyFileSystem& f) { f.failCloses(EDQUOT); }, EDQUOT},
      {"a failed rename", [](FaultyFileSystem& f) { f.failRenames(EACCES); }, EACCES},
  };
  for (const Case& c : kCases) {
    TempDir dir;
    dir.write("a.bin", "abc");
    dir.write("b.bin", "abd");
    dir.write("s.pat", "old script\n");
    FaultyFileSystem faulty;
    c.fault(faulty);
    std::ostringstream out, errors;
    ExitStatus status;
    {
      ScopedFileSystem installed(faulty);
      status = runDiff({"--inline", "-o", dir.file("s.pat"), "--undo", dir.file("u.pat"), dir.file("a.bin"),
                        dir.file("b.bin")},
                       out, errors);
    }
    EXPECT_EQ(status, ExitStatus::kUnwritableOutput) << c.what;
    EXPECT_EQ(errors.str(), "welpor-diff: cannot write '" + dir.file("s.pat") + "': " +
                                std::strerror(c.error) + "\n")
        << c.what;
    EXPECT_EQ(dir.read("s.pat"), "old script\n") << c.what;
    EXPECT_EQ(dir.names(), (std::set<std::string>{"a.bin", "b.bin", "s.pat"})) << c.what;
  }
}

// The script is whole under its name; only its name may not survive a crash.
TEST(ScriptOutput, AFolderThatCannotBeSyncedIsReported) {
  TempDir dir;
  dir.write("a.bin", "abc");
  dir.write("b.bin", "abd");
  FaultyFileSystem faulty;
  faulty.failFolderSyncs(EIO);
  std::ostringstream out, errors;
  ExitStatus status;
  {
    ScopedFileSystem installed(faulty);
    status = runDiff({"--inline", "-o", dir.file("s.pat"), dir.file("a.bin"), dir.file("b.bin")}, out, errors);
  }
  EXPECT_EQ(status, ExitStatus::kUnwritableOutput);
  EXPECT_EQ(errors.str(), "welpor-diff: cannot write '" + dir.file("s.pat") + "': " +
                              std::strerror(EIO) + "\n");
  EXPECT_NE(dir.read("s.pat").find("\n0x2 'd'\n"), std::string::npos);
  EXPECT_EQ(dir.names(), (std::set<std::string>{"a.bin", "b.bin", "s.pat"}));
}

TEST(ScriptOutput, ANamedScriptIsAnOrdinaryFile) {
  TempDir dir;
  mode_t mask = ::umask(027);
  auto output = ScriptOutput::create(dir.file("s.pat"));
  ASSERT_TRUE(output.ok());
  (*output.value)->add("- a line");
  EXPECT_FALSE((*output.value)->commit().has_value());
  ::umask(mask);
  struct stat st;
  ASSERT_EQ(::stat(dir.file("s.pat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(dir.read("s.pat"), "- a line\n");
}

}  // namespace
}  // namespace welpor::diff
