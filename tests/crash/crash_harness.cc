// Kills the real tool part-way through its runs, then recovers, and holds it
// to its promise: every file of a run is, together with the others, wholly
// as it was or wholly as a finished run leaves it, and after the recovery no
// temporary file or journal is left. Each scenario is killed once before
// every file-system call its run makes (an injected stop, in the faulted
// build of the tool), and at random moments of a longer run (by time).
//
//   welpor_crash_tests [--time-trials=N] [--seed=S] [gtest options]
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"
#include "folder_snapshot.h"
#include "support/byte_pattern.h"
#include "support/spread_writes.h"
#include "support/temp_dir.h"

namespace welpor {
namespace {

int timeTrials = 40;
unsigned seed = 1;

// A file of `size` bytes, all holes but for `pieces` (offset, bytes).
struct SparseFile {
  std::int64_t size = 0;
  std::vector<std::pair<std::int64_t, std::string>> pieces;
};

struct Scenario {
  const char* name;
  std::map<std::string, std::string> files;  // laid out before the run
  std::vector<std::string> arguments;
  std::vector<std::string> runFiles;  // what the run writes, recovered one by one
  std::map<std::string, SparseFile> sparseFiles = {};  // laid out too
};

// Past 4 GiB, where no 32-bit offset reaches.
constexpr std::int64_t kBeyond4GiB = std::int64_t{5} << 30;

// `count` one-byte writes of `value` spread over the 1 GiB above 4 GiB.
std::string writesAbove4GiB(int count, int value) {
  std::string script;
  std::int64_t step = (std::int64_t{1} << 30) / (count + 1);
  for (int i = 1; i <= count; ++i) {
    script += std::to_string((std::int64_t{4} << 30) + i * step) + " " + std::to_string(value) + "\n";
  }
  return script;
}

std::string pattern(std::size_t size, unsigned salt) { return noisePattern(size, salt); }


std::vector<Scenario> scenarios(int writes, std::size_t size) {
  std::string t = pattern(size, 1);
  std::string writesA = spreadWrites(writes, size, 0x41);
  std::string writesB = spreadWrites(writes, size, 0x42);
  return {
      {"in place", {{"t.bin", t}, {"s.pat", writesA}}, {"t.bin", "s.pat"}, {"t.bin"}},
      {"over an existing copy",
       {{"t.bin", t}, {"c.bin", "the copy of an earlier run"}, {"s.pat", writesA}},
       {"-o", "c.bin", "t.bin", "s.pat"},
       {"c.bin", "t.bin"}},
      {"with an insert, over an old scratch copy",
       {{"t.bin", t}, {"@.bin", "an old scratch copy"}, {"s.pat", writesA + ">" + std::to_string(size - 1) + " 'xyz'\n"}},
       {"t.bin", "s.pat"},
       {"t.bin", "@.bin"}},
      {"two files in place and a new copy",
       {{"a.bin", t},
        {"b.bin", pattern(size, 2)},
        {"s.pat", "|a.bin|\n" + writesA + "|b.bin|\n" + writesB + "|a.bin|a2.bin\n4 0x43\n"}},
       {"-", "s.pat"},
       {"a.bin", "b.bin", "a2.bin"}},
      // Without syncs, one write of a page or less needs no journal on disk:
      // a kill leaves the file as it was or as it is made, never between.
      {"one write without syncing, kept in memory",
       {{"t.bin", t}, {"s.pat", "0x100 0x44434241l\n"}},
       {"--no-sync", "t.bin", "s.pat"},
       {"t.bin"}},
      {"two copies in new folders",
       {{"t.bin", t}, {"s.pat", "|t.bin|out/a/c.bin\n" + writesA + "|t.bin|out/b/d.bin\n" + writesB}},
       {"--make-folders", "-", "s.pat"},
       {"out/a/c.bin", "out/b/d.bin"}},
      // A sparse image over 4 GiB: its journal holds ranges past 32 bits. Each
      // write there is a block of its own, so a long run needs few of them.
      {"a sparse target over 4 GiB",
       {{"s.pat", "?0 " + std::to_string(static_cast<unsigned char>(t[0])) + "\nFirst byte.\n" +
                      writesAbove4GiB(std::min(writes, 200), 0x41)}},
       {"t.img", "s.pat"},
       {"t.img"},
       {{"t.img", {kBeyond4GiB + 3, {{0, t}, {std::int64_t{4} << 30, t}}}}}},
  };
}

// The files of a folder, bytes and all, without the script.
using State = e2e::FolderSnapshot;

void layOut(const std::string& folder, const Scenario& scenario) {
  for (const auto& [name, bytes] : scenario.files) {
    std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
  }
  for (const auto& [name, sparse] : scenario.sparseFiles) {
    std::filesystem::path path = folder + "/" + name;
    { std::ofstream(path, std::ios::binary); }
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(sparse.size));
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    for (const auto& [offset, bytes] : sparse.pieces) {
      file.seekp(offset);
      file << bytes;
    }
  }
}

e2e::ChildOutcome run(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& folder, std::vector<std::string> environment,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(120000)) {
  e2e::ChildRequest request;
  request.program = program;
  request.arguments = arguments;
  environment.push_back("HOME=" + folder);
  if (const char* options = std::getenv("ASAN_OPTIONS")) {
    environment.push_back(std::string("ASAN_OPTIONS=") + options);
  }
  request.environment = environment;
  request.workingDirectory = folder;
  request.timeout = timeout;
  return e2e::runChild(request);
}

// The run's own per-user folder (HOME is the scenario's folder) is made once
// and kept, as it is in a user's home: only what lies in it counts.
State snapshot(const std::string& folder) {
  e2e::ErrorOr<State> taken = e2e::takeSnapshot(folder);
  EXPECT_TRUE(taken.ok()) << taken.error;
  for (const char* ownFolder : {".local", ".local/state", ".local/state/welpor"}) {
    taken.value.erase(ownFolder);
  }
  return taken.value;
}

// What a scenario's folder holds before and after a whole run.
struct Ends {
  State old;
  State finished;
};

Ends endsOf(const Scenario& scenario) {
  TempDir folder({}, "welpor-e2e");
  layOut(folder.path(), scenario);
  Ends ends;
  ends.old = snapshot(folder.path());
  e2e::ChildOutcome outcome = run(WELPOR_BINARY, scenario.arguments, folder.path(), {});
  EXPECT_TRUE(outcome.exited && outcome.exitStatus == 0) << outcome.standardOutput;
  ends.finished = snapshot(folder.path());
  return ends;
}

enum class Seen { kOld, kFinished };

// Recovers every file of the run and tells which end the folder is at.
// A folder at neither end fails the test.
std::optional<Seen> recoverAndClassify(const Scenario& scenario, const std::string& folder,
                                       const Ends& ends, const std::string& trial) {
  for (const std::string& file : scenario.runFiles) {
    e2e::ChildOutcome recovered = run(WELPOR_BINARY, {"--recover", file}, folder, {});
    EXPECT_TRUE(recovered.exited && recovered.exitStatus == 0)
        << trial << ": the recovery of " << file << " failed:\n"
        << recovered.standardOutput;
  }
  State now = snapshot(folder);
  if (now == ends.old) return Seen::kOld;
  if (now == ends.finished) return Seen::kFinished;
  std::string entries;
  for (const auto& [name, entry] : now) {
    auto old = ends.old.find(name);
    auto finished = ends.finished.find(name);
    const char* which = old != ends.old.end() && old->second == entry ? "old"
                        : finished != ends.finished.end() && finished->second == entry
                            ? "finished"
                            : "NEITHER";
    entries += "  " + name + ": " + e2e::describeEntry(entry) + " (" + which + ")\n";
  }
  ADD_FAILURE() << trial << ": after the recovery the folder is neither wholly old nor wholly "
                << "finished:\n" << entries;
  return std::nullopt;
}

struct Tally {
  int old = 0;
  int finished = 0;
  void count(std::optional<Seen> seen) {
    if (seen == Seen::kOld) ++old;
    if (seen == Seen::kFinished) ++finished;
  }
};

class CrashTest : public ::testing::TestWithParam<int> {};

// Stops the run just before its 1st, 2nd, ... file-system call, until a run
// is not stopped: every point of every pass, the commit included.
TEST_P(CrashTest, StoppedBeforeEveryFileSystemCall) {
  Scenario scenario = scenarios(12, 4096)[static_cast<std::size_t>(GetParam())];
  Ends ends = endsOf(scenario);
  Tally tally;
  for (int call = 1;; ++call) {
    TempDir folder({}, "welpor-e2e");
    layOut(folder.path(), scenario);
    e2e::ChildOutcome outcome =
        run(WELPOR_FAULTED_BINARY, scenario.arguments, folder.path(),
            {"WELPOR_FAULTS=stop-after=" + std::to_string(call)});
    if (outcome.exited) {
      EXPECT_EQ(outcome.exitStatus, 0) << outcome.standardOutput;
      EXPECT_EQ(snapshot(folder.path()), ends.finished);
      break;
    }
    ASSERT_EQ(outcome.signal, SIGKILL) << outcome.standardOutput;
    tally.count(recoverAndClassify(scenario, folder.path(), ends,
                                   std::string(scenario.name) + ", stopped before call " +
                                       std::to_string(call)));
    ASSERT_LT(call, 100000) << "the run never ends";
  }
  std::cout << "[ states  ] " << scenario.name << ": " << tally.old << " old, " << tally.finished
            << " finished\n";
  EXPECT_GT(tally.old, 0);
}

// Kills a longer run at random moments of its whole length.
TEST_P(CrashTest, KilledAtRandomMoments) {
  Scenario scenario = scenarios(3000, 1 << 20)[static_cast<std::size_t>(GetParam())];
  Ends ends = endsOf(scenario);
  auto started = std::chrono::steady_clock::now();
  {
    TempDir folder({}, "welpor-e2e");
    layOut(folder.path(), scenario);
    run(WELPOR_BINARY, scenario.arguments, folder.path(), {});
  }
  auto length = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  std::mt19937 random(seed + static_cast<unsigned>(GetParam()));
  std::uniform_int_distribution<long> moment(1, std::max<long>(2, length.count() + 2));
  Tally tally;
  int killed = 0;
  for (int trial = 0; trial < timeTrials; ++trial) {
    TempDir folder({}, "welpor-e2e");
    layOut(folder.path(), scenario);
    long at = moment(random);
    e2e::ChildOutcome outcome = run(WELPOR_BINARY, scenario.arguments, folder.path(), {},
                                    std::chrono::milliseconds(at));
    killed += outcome.exited ? 0 : 1;
    tally.count(recoverAndClassify(scenario, folder.path(), ends,
                                   std::string(scenario.name) + ", killed after " +
                                       std::to_string(at) + " ms"));
  }
  std::cout << "[ states  ] " << scenario.name << ", " << timeTrials << " kills by time over "
            << length.count() << " ms (" << killed << " landed): " << tally.old << " old, "
            << tally.finished << " finished\n";
}

INSTANTIATE_TEST_SUITE_P(Scenarios, CrashTest, ::testing::Range(0, 7),
                         [](const ::testing::TestParamInfo<int>& param) {
                           std::string name = scenarios(1, 16)[static_cast<std::size_t>(param.param)].name;
                           for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

}  // namespace
}  // namespace welpor

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument.rfind("--time-trials=", 0) == 0) welpor::timeTrials = std::atoi(argv[i] + 14);
    if (argument.rfind("--seed=", 0) == 0) welpor::seed = static_cast<unsigned>(std::atoi(argv[i] + 7));
  }
  return RUN_ALL_TESTS();
}
