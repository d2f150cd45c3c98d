#include "rehearsal/trial_manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/diagnostic_stream.h"

namespace welpor {
namespace {

// One meeting of a file: its name, its keys (an identity for a file that
// exists, and the name), what the run does to it and when.
struct Meeting {
  std::string name;
  std::vector<std::string> keys;
  FileUse use;
  std::uint64_t order;
};

Meeting read(std::string name, std::vector<std::string> keys, std::uint64_t order) {
  return {std::move(name), std::move(keys), FileUse::kRead, order};
}
Meeting inPlace(std::string name, std::vector<std::string> keys, std::uint64_t order) {
  return {std::move(name), std::move(keys), FileUse::kPatchedInPlace, order};
}
Meeting copy(std::string name, std::vector<std::string> keys, std::uint64_t order) {
  return {std::move(name), std::move(keys), FileUse::kMadeAsCopy, order};
}

struct MergeCase {
  const char* what;
  std::vector<Meeting> meetings;
  std::vector<ManifestLine> expected;
};

const std::vector<std::string> kTarget = {"file 1:10", "name t.bin"};
const std::vector<std::string> kTargetOtherSpelling = {"file 1:10", "name sub/../t.bin"};
const std::vector<std::string> kHardLink = {"file 1:10", "name link.bin"};
const std::vector<std::string> kScript = {"file 1:20", "name s.pat"};
const std::vector<std::string> kOldCopy = {"file 1:30", "name old.bin"};
const std::vector<std::string> kNewCopy = {"name new.bin"};
const std::vector<std::string> kOtherNew = {"name other.bin"};

const MergeCase kMergeCases[] = {
    {"a file read twice, by two spellings, is one read under the first",
     {read("t.bin", kTarget, 0), read("sub/../t.bin", kTargetOtherSpelling, 2)},
     {{"read", "t.bin"}}},
    {"a hard link of a file is that file",
     {read("t.bin", kTarget, 0), inPlace("link.bin", kHardLink, 4)},
     {{"patch in place", "t.bin"}}},
    {"patching in place outranks reading, whichever comes first",
     {inPlace("t.bin", kTarget, 0), read("t.bin", kTarget, 2), read("s.pat", kScript, 4)},
     {{"patch in place", "t.bin"}, {"read", "s.pat"}}},
    {"a file missing now that is patched in place is created",
     {read("new.bin", kNewCopy, 0), inPlace("new.bin", kNewCopy, 0)},
     {{"create", "new.bin"}}},
    {"a copy is created where no file has its name, else it replaces the file",
     {copy("new.bin", kNewCopy, 1), copy("old.bin", kOldCopy, 3)},
     {{"create", "new.bin"}, {"replace", "old.bin"}}},
    {"a copy later patched in place or read stays a created copy",
     {copy("new.bin", kNewCopy, 1), inPlace("./new.bin", kNewCopy, 2),
      read("new.bin", kNewCopy, 4)},
     {{"create", "new.bin"}}},
    {"a file read, then replaced by a copy, is replaced",
     {read("old.bin", kOldCopy, 0), copy("old.bin", kOldCopy, 3)},
     {{"replace", "old.bin"}}},
    {"a file patched in place, then replaced by a copy, is replaced",
     {inPlace("t.bin", kTarget, 0), copy("link.bin", kHardLink, 3)},
     {{"replace", "t.bin"}}},
    {"two missing files of different names stay two",
     {copy("new.bin", kNewCopy, 1), copy("other.bin", kOtherNew, 3)},
     {{"create", "new.bin"}, {"create", "other.bin"}}},
    {"the lines follow the order met, not the order noted",
     {read("s.pat", kScript, 0), read("t.bin", kTarget, 2), read("x.inc", {"name x.inc"}, 4),
      copy("new.bin", kNewCopy, 3)},
     {{"read", "s.pat"}, {"read", "t.bin"}, {"create", "new.bin"}, {"read", "x.inc"}}},
    {"a file noted late at an earlier order takes that order and its name",
     {read("./new.bin", kNewCopy, 4), copy("new.bin", kNewCopy, 3), read("s.pat", kScript, 6)},
     {{"create", "new.bin"}, {"read", "s.pat"}}},
};

TEST(TrialManifestTest, MergesTheMeetingsOfEachFileUnderItsStrongestRole) {
  for (const MergeCase& c : kMergeCases) {
    FilesMet met;
    for (const Meeting& m : c.meetings) {
      bool existed = m.keys.front().starts_with("file ");
      meetFile(met, m.name, m.keys, m.use, existed, m.order);
    }
    std::vector<ManifestLine> lines = manifestLines(met);
    ASSERT_EQ(lines.size(), c.expected.size()) << c.what;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].role, c.expected[i].role) << c.what << ", line " << i;
      EXPECT_EQ(lines[i].name, c.expected[i].name) << c.what << ", line " << i;
    }
  }
}

TEST(TrialManifestTest, PrintsAScriptFromStandardInputFirstAndEscapesNames) {
  std::string output;
  diagnostics().captureInto(&output);
  PatchJob job;
  job.run.scriptName = std::string(1, '-');
  meetFile(firstPassOf(job.run).filesMet, "t\n.bin", {"file 1:10", "name t\n.bin"},
           FileUse::kPatchedInPlace, true, 0);
  printTrialManifest(job.run);
  diagnostics().flush();
  diagnostics().captureInto(nullptr);
  EXPECT_EQ(output,
            "-- Manifest of the run:\n"
            "--   read '-'\n"
            "--   patch in place 't\\x0a.bin'\n");
}

}  // namespace
}  // namespace welpor
