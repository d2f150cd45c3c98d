// A rename that must not replace, on file systems that lack the flag for it,
// or links too: each answer of the host leads to the calls it should.
#include "platform/rename_without_replacing.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace welpor {
namespace {

// What the stand-in host answers to each call, and the calls it had.
struct HostAnswers {
  // The cases fill these fields by position and leave the rest at their defaults, so the order
  // matters: {EINVAL, EEXIST} refuses the flag and then the link. By default every call succeeds
  // and the new name is free.
  ErrorNumber renameNoReplace = 0;
  ErrorNumber link = 0;
  ErrorNumber removeFrom = 0;
  ErrorNumber exists = ENOENT;
  ErrorNumber rename = 0;
};
// NameCalls holds plain function pointers, which can carry no state, so the answers and the record
// of calls live outside the fakes.
HostAnswers answers;
std::vector<std::string> calls;

ErrorNumber fakeRenameNoReplace(int, const char*, const char*) {
  calls.push_back("rename-no-replace");
  return answers.renameNoReplace;
}
ErrorNumber fakeLink(int, const char*, const char*) {
  calls.push_back("link");
  return answers.link;
}
ErrorNumber fakeRemove(int, const char* name) {
  calls.push_back(std::string("remove ") + name);
  // Only removing the old name can be made to fail; taking back the new name succeeds.
  return std::string(name) == "from" ? answers.removeFrom : 0;
}
ErrorNumber fakeExists(int, const char*) {
  calls.push_back("exists");
  return answers.exists;
}
ErrorNumber fakeRename(int, const char*, const char*) {
  calls.push_back("rename");
  return answers.rename;
}

constexpr NameCalls kFakeCalls = {fakeRenameNoReplace, fakeLink, fakeRemove, fakeExists, fakeRename};

TEST(RenameWithoutReplacing, FallsBackAsTheFileSystemLacksTheFlagOrLinks) {
  struct Case {
    const char* what;
    HostAnswers answers;
    ErrorNumber result;
    std::vector<std::string> calls;
  };
  // With {EINVAL, 0, EACCES} the flag is refused, the link is made and removing "from" fails. "to"
  // is then removed again, and the result is the EACCES of the first removal, not the 0 of the
  // second.
  const Case kCases[] = {
      {"the flag is there", {0}, 0, {"rename-no-replace"}},
      {"the flag finds the name taken", {EEXIST}, EEXIST, {"rename-no-replace"}},
      {"no flag: a link, then the old name goes",
       {EINVAL},
       0,
       {"rename-no-replace", "link", "remove from"}},
      {"no flag on an old kernel", {ENOSYS}, 0, {"rename-no-replace", "link", "remove from"}},
      {"no flag, and the link finds the name taken",
       {EINVAL, EEXIST},
       EEXIST,
       {"rename-no-replace", "link"}},
      {"no flag, and the old name stays: the new one goes again",
       {EINVAL, 0, EACCES},
       EACCES,
       {"rename-no-replace", "link", "remove from", "remove to"}},
      {"no flag, no links, the name free",
       {EINVAL, EPERM, 0, ENOENT, 0},
       0,
       {"rename-no-replace", "link", "exists", "rename"}},
      {"no flag, no links, the name taken",
       {EINVAL, EOPNOTSUPP, 0, 0},
       EEXIST,
       {"rename-no-replace", "link", "exists"}},
      {"no flag, no links, the name cannot be looked at",
       {EINVAL, EPERM, 0, EACCES},
       EACCES,
       {"rename-no-replace", "link", "exists"}},
  };
  for (const Case& c : kCases) {
    answers = c.answers;
    // The record is shared by all cases, so it is emptied before each one.
    calls.clear();
    EXPECT_EQ(renameWithoutReplacing(kFakeCalls, AT_FDCWD, "from", "to"), c.result) << c.what;
    // Comparing the whole list also proves what was not called, such as no rename once the look
    // has found the name taken.
    EXPECT_EQ(calls, c.calls) << c.what;
  }
}

TEST(RenameWithoutReplacing, TheHostsRenameLeavesBothFilesWhenTheNameIsTaken) {
  TempDir dir;
  dir.write("from", "new");
  dir.write("to", "old");
  // EEXIST is expected whichever way the temporary folder's file system takes: the flag, the link
  // and the look each report a taken name so.
  EXPECT_EQ(renameWithoutReplacing(hostNameCalls(), AT_FDCWD, dir.file("from").c_str(),
                                   dir.file("to").c_str()),
            EEXIST);
  EXPECT_EQ(dir.read("from"), "new");
  EXPECT_EQ(dir.read("to"), "old");
  dir.write("free-from", "moved");
  EXPECT_EQ(renameWithoutReplacing(hostNameCalls(), AT_FDCWD, dir.file("free-from").c_str(),
                                   dir.file("free").c_str()),
            0);
  // A fallback that linked the new name but kept the old one would fail here.
  EXPECT_FALSE(dir.exists("free-from"));
  EXPECT_EQ(dir.read("free"), "moved");
}

}  // namespace
}  // namespace welpor
