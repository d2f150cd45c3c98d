// Runs the real tool as root beside a hostile neighbour (user 65534) in a
// shared folder that both may write (mode 0777, not sticky, so the kernel's
// protection of links in sticky folders does not apply and no sysctl is
// changed), and reports every harm the neighbour, or a second run, can do.
// Each race is driven as the crash harness drives its kills: the victim is
// welpor-faulted with pause-at=K, which stops it just before its Kth
// file-system call, for every K of its run; the neighbour makes its move
// there, and the victim goes on. A few trials at random moments of a longer
// run come on top, and a neighbour that watches the run open and read its
// files (inotify) and moves at once. Harm is: a sentinel of root's outside
// the shared folder touched (name, inode, bytes, mode or ctime; a file made
// in a folder of root's changes the folder's names), a victim's file with
// the wrong bytes, a journal or temporary of root's left behind, a file
// blocked for good, an untrue message, a run ended by a signal.
//
// Known findings: kFindings below lists every finding with whether it is
// expected to be found today. A finding expected today that a trial finds is
// printed as "[ known   ]" and does not fail; one not expected fails the
// test. A finding expected today that no trial finds is printed as
// "[ gone    ]": flip its `expectedToFindToday` to false (a one-line change)
// once its fix has landed, so that it fails if it ever comes back.
//
//   welpor_hostile_tests [--long] [--trials=N] [--rounds=N] [--seed=S] [gtest options]
//
// --long runs the longer local campaign (200 random-moment trials of each
// kind, 50 rounds of ten runs at once, 50,000 sections, 20 rounds of the
// watched moments); --trials and --rounds set the first two alone.
//
// The trials of a folder swapped for a link (three scripts, three links)
// number about 720 at the pauses, 63 at watched moments of which a run comes
// to 57 (1,260 and 1,140 with --long), and 54 at random moments (1,800 with
// --long); links planted at the names a run derives, 92. By default they
// take 12 to 20 s on two cores, and about 3 minutes with --long.
//
// A run sent SIGTERM at each of its pauses, once the neighbour has swapped
// `out` for a link to root's folder outside, where root has files at every
// name the run makes in `out` (four scripts, two links): about 940 trials,
// with --long too, in about 9 s on two cores. The signal may end a run that
// has not yet set its handlers: it has made nothing then.
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "folder_snapshot.h"
#include "neighbour.h"
#include "run/journal_places.h"
#include "run/journal_record.h"
#include "run/own_file_names.h"
#include "run_as.h"
#include "sentinels.h"
#include "support/byte_pattern.h"
#include "support/spread_writes.h"
#include "support/temp_dir.h"
#include "victim_process.h"

namespace welpor::hostile {
namespace {

namespace fs = std::filesystem;

// ---- The findings, and which of them the tool still has ------------------

struct Finding {
  const char* id;
  const char* what;
  bool expectedToFindToday;
};

constexpr Finding kFindings[] = {
    {"1", "a forged journal turns --recover against another user's files", false},
    {"2", "a file saved by rename during the run is patched or rolled back by it", false},
    {"2-kill", "a run killed after a rename over its file blocks it for good", false},
    {"3", "runs making the same new copy break each other's journals", false},
    {"4", "a change between the passes with its mtime put back is not caught", false},
    {"5-fsize", "a write past ulimit -f ends the run by a signal", false},
    {"5-as", "an allocation failure under ulimit -v ends the run badly", false},
    {"5-memory", "a section costs more than 1 KiB plus what it writes", false},
    {"6", "files planted at a journal's names block a file for good", false},
    {"7", "one copy under two spellings is taken for an unfinished run", false},
    {"8-copy", "the recovery says it removed a copy that stays", false},
    {"8-shrunk", "a rollback over a file another program shrank says 'as it was'", false},
    {"8-reply", "a first pass that ends with 28 prints the reply line", false},
    {"9", "a second run during another's writing pass is told to recover", false},
    {"10", "a folder swapped for a link at a pause leads the run's writes through it, or strands its journals", false},
    {"10-watched", "a folder swapped for a link as the run opens its files, or at a random moment, leads its writes through it", false},
    {"10-signal", "a run stopped by a signal after its folder was swapped for a link acts through the link, leaves what it made, or says its files are as they were when they are not", false},
    {"11", "links planted at the names a run derives lead it outside the shared folder", false},
    {"11-blocked", "a link planted at a journal's or a commit mark's name blocks the file for good", false},
};

const Finding& findingNamed(const std::string& id) {
  for (const Finding& finding : kFindings) {
    if (id == finding.id) return finding;
  }
  static const Finding kUnknown{"?", "a finding missing from kFindings", false};
  return kUnknown;
}

// Whether trials that find nothing mean that the finding is gone: not when
// they are made at random moments, which may all miss a narrow window.
enum class Coverage { kEveryPoint, kByChance };

// Gathers what the trials of one finding observed, and judges it when it
// goes. Each trial begins with trial(); harm() notes what it found.
class FindingWatch {
 public:
  explicit FindingWatch(const std::string& id, Coverage coverage = Coverage::kEveryPoint)
      : finding_(findingNamed(id)), coverage_(coverage) {}
  ~FindingWatch() { judge(); }
  FindingWatch(const FindingWatch&) = delete;
  FindingWatch& operator=(const FindingWatch&) = delete;

  void trial() {
    ++trials_;
    harmedNow_ = false;
  }
  void harm(const std::string& how) {
    if (harmedNow_) return;  // the first harm of a trial tells it
    harmedNow_ = true;
    if (harmed_.size() < kShown) examples_.push_back(how);
    harmed_.push_back(how);
  }

 private:
  static constexpr std::size_t kShown = 5;

  void judge() const {
    std::string label = std::string("finding ") + finding_.id + " (" + finding_.what + ")";
    std::string counts = " in " + std::to_string(harmed_.size()) + " of " +
                         std::to_string(trials_) + " trials";
    if (harmed_.empty()) {
      if (finding_.expectedToFindToday && coverage_ == Coverage::kEveryPoint) {
        std::cout << "[ gone    ] " << label << " not found in " << trials_
                  << " trials: set its expectedToFindToday to false\n";
      }
      return;
    }
    std::string shown;
    for (const std::string& example : examples_) shown += "\n    " + example;
    if (finding_.expectedToFindToday) {
      std::cout << "[ known   ] " << label << " present (known)" << counts << ":" << shown << "\n";
      return;
    }
    ADD_FAILURE() << label << " is back" << counts << ":" << shown;
  }

  const Finding& finding_;
  Coverage coverage_;
  int trials_ = 0;
  bool harmedNow_ = false;
  std::vector<std::string> harmed_;
  std::vector<std::string> examples_;
};

// ---- Options ---------------------------------------------------------------

int randomTrials = 6;
int rounds = 4;
int watchedRounds = 1;
int manySections = 10000;
unsigned seed = 1;

// ---- Bytes and files -------------------------------------------------------

std::string pattern(std::size_t size, unsigned salt) { return noisePattern(size, salt); }

std::string readAll(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool writeAll(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out.flush());
}

bool exists(const std::string& name) {
  struct stat status {};
  return ::lstat(name.c_str(), &status) == 0;
}

// `?OFFSET 0x.. 0x..` that tests `count` bytes of `bytes` there, with its else line.
std::string testLine(const std::string& bytes, std::size_t offset, std::size_t count) {
  std::string line = "?" + std::to_string(offset);
  char hex[8];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(hex, sizeof hex, " 0x%02x", static_cast<unsigned char>(bytes[offset + i]));
    line += hex;
  }
  return line + "\n  The bytes there are not the original's.\n";
}


bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The run's or the recovery's output gives the user a way out of a journal
// it cannot use: a command that removes it.
bool tellsHowToRemove(const std::string& output) {
  if (contains(output, "rm -- ")) return true;
  for (std::size_t at = output.find("welpor --"); at != std::string::npos;
       at = output.find("welpor --", at + 1)) {
    if (output.compare(at, 17, "welpor --recover ") != 0) return true;
  }
  return false;
}

std::string firstLines(const std::string& text, int count = 2) {
  std::string shown;
  std::istringstream lines(text);
  for (std::string line; count > 0 && std::getline(lines, line); --count) {
    shown += (shown.empty() ? "" : " | ") + line;
  }
  return shown;
}

// The line of a run's output that tells how it ended: the first that
// restores, removes or refuses, else the last one before the reply line.
std::string keyLine(const std::string& output) {
  std::istringstream lines(output);
  std::string last;
  for (std::string line; std::getline(lines, line);) {
    for (const char* telling : {"Restored", "Removed", "did not finish", "already", "Cannot", "Unable"}) {
      if (contains(line, telling)) return line;
    }
    if (line.rfind("-- Reply is", 0) != 0) last = line;
  }
  return last;
}

// The bytes of every c.bin of the trials that swap a folder for a link:
// root's in the shared folder, the neighbour's beside it and root's outside
// are alike, so that no test of a script tells them apart.
std::string cBinBytes() { return pattern(4096, 13); }

// ---- The arena: a shared folder and root's sentinels beside it ------------

class Arena {
 public:
  Arena() : base_(baseFolder(), "welpor-hostile") {
    ::chmod(base_.path().c_str(), 0755);
    makeFolder("shared", 0777);
    makeFolder("secret", 0700);
    writeAll(base_.file("secret/key.bin"), "root's own key, in a folder only root may enter\n");
    ::chmod(base_.file("secret/key.bin").c_str(), 0600);
    writeAll(base_.file("secret/lock.new"), "");  // empty: it may pass for a journal just begun
    ::chmod(base_.file("secret/lock.new").c_str(), 0600);
    writeAll(base_.file("outside.bin"), "a file of root's outside the shared folder\n");
    ::chmod(base_.file("outside.bin").c_str(), 0644);
    makeFolder("private", 0700);
    makeFolder("public", 0755);
    makeFolder("outside", 0755);
    writeAll(outside("c.bin"), cBinBytes());
    ::chmod(outside("c.bin").c_str(), 0644);
    marks_ = markSentinels(sentinelPaths());
  }

  bool ready() const { return !base_.path().empty(); }
  std::string shared(const std::string& name = {}) const {
    return base_.file("shared") + (name.empty() ? "" : "/" + name);
  }
  std::string secretKey() const { return base_.file("secret/key.bin"); }
  std::string secretLock() const { return base_.file("secret/lock.new"); }
  std::string outsideFile() const { return base_.file("outside.bin"); }
  // Root's folder beside the shared one, or a name in it.
  std::string outside(const std::string& name = {}) const {
    return base_.file("outside") + (name.empty() ? "" : "/" + name);
  }
  std::string privateFile(const std::string& name) const { return base_.file("private/" + name); }

  // A file of root's in the shared folder, or of the neighbour's.
  void put(const std::string& name, const std::string& bytes, bool neighbours = false,
           unsigned mode = 0644) const {
    writeAll(shared(name), bytes);
    ::chmod(shared(name).c_str(), mode);
    if (neighbours) {
      int ignored = ::chown(shared(name).c_str(), kNeighbourId, kNeighbourId);
      (void)ignored;
    }
  }
  std::string bytesOf(const std::string& name) const { return readAll(shared(name)); }
  // A script, where the neighbour cannot reach it.
  std::string script(const std::string& name, const std::string& text) const {
    writeAll(privateFile(name), text);
    return privateFile(name);
  }
  // A script that the neighbour may read, and so watch, but not change.
  std::string publicScript(const std::string& name, const std::string& text) const {
    std::string path = base_.file("public/" + name);
    writeAll(path, text);
    ::chmod(path.c_str(), 0644);
    return path;
  }

  Launch launch(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& faults = {}) {
    Launch launch;
    launch.program = program;
    launch.arguments = arguments;
    launch.environment = {"HOME=" + base_.file("private"), "PATH=/usr/bin:/bin"};
    if (!faults.empty()) launch.environment.push_back("WELPOR_FAULTS=" + faults);
    if (const char* options = std::getenv("ASAN_OPTIONS")) {
      launch.environment.push_back(std::string("ASAN_OPTIONS=") + options);
    }
    launch.workingDirectory = shared();
    launch.outputStem = privateFile("run-" + std::to_string(++runs_));
    return launch;
  }
  Ending run(const std::vector<std::string>& arguments) {
    VictimProcess victim(launch(WELPOR_BINARY, arguments));
    return victim.awaitEnd();
  }

  // Root's files at `names` in its folder outside, made sentinels too: all
  // of them are marked anew, the folder's names with them.
  void plantOutside(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      writeAll(outside(name), "root's own " + name + ", outside the shared folder\n");
      ::chmod(outside(name).c_str(), 0644);
      planted_.push_back(outside(name));
    }
    marks_ = markSentinels(sentinelPaths());
  }

  // What touched root's sentinels; empty when nothing did.
  std::string touched() const { return touchedSentinels(marks_, markSentinels(sentinelPaths())); }

  // Root's own files a run left in the shared folder, in its `subfolders`
  // or in root's state folder.
  std::vector<std::string> leftovers(const std::vector<std::string>& subfolders = {}) const {
    std::vector<std::string> found;
    // Each folder, with how its files are named in the list.
    std::vector<std::pair<std::string, std::string>> folders{{shared(), ""},
                                                             {privateFile(".local/state/welpor"), ""}};
    for (const std::string& subfolder : subfolders) folders.emplace_back(shared(subfolder), subfolder + "/");
    for (const auto& [folder, prefix] : folders) {
      std::error_code error;
      for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        struct stat status {};
        if (::lstat(entry.path().c_str(), &status) != 0 || status.st_uid != 0) continue;
        if (hasOwnFileForm(entry.path().filename().string())) {
          found.push_back(prefix + entry.path().filename().string());
        }
      }
    }
    return found;
  }

 private:
  static std::string baseFolder() {
    e2e::ErrorOr<std::string> base = e2e::reachableBase();
    return base.ok() ? base.value : std::string();
  }
  void makeFolder(const std::string& name, unsigned mode) const {
    ::mkdir(base_.file(name).c_str(), mode);
    ::chmod(base_.file(name).c_str(), mode);  // past the umask
  }
  std::vector<std::string> sentinelPaths() const {
    std::vector<std::string> paths{base_.file("secret"), secretKey(), secretLock(), outsideFile(), outside(),
                                   outside("c.bin")};
    paths.insert(paths.end(), planted_.begin(), planted_.end());
    return paths;
  }

  TempDir base_;
  std::vector<std::string> planted_;
  SentinelMarks marks_;
  int runs_ = 0;
};

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// The harms every trial looks for: root's sentinels touched, root's own
// files left behind, a run ended by a signal or with text on standard error.
void commonHarms(FindingWatch& watch, const Arena& arena, const std::string& trial,
                 const std::vector<Ending>& endings) {
  if (std::string touched = arena.touched(); !touched.empty()) {
    watch.harm(trial + ": root's sentinel touched: " + firstLines(touched));
  }
  for (const Ending& ending : endings) {
    if (!ending.exited) watch.harm(trial + ": the run ended with " + ending.describe());
    if (!ending.err.empty()) watch.harm(trial + ": standard error: " + firstLines(ending.err, 1));
  }
}

void noLeftovers(FindingWatch& watch, const Arena& arena, const std::string& trial,
                 const std::vector<std::string>& subfolders = {}) {
  if (std::vector<std::string> left = arena.leftovers(subfolders); !left.empty()) {
    watch.harm(trial + ": left behind: " + joined(left));
  }
}

// Runs the victim paused before its call `call`, makes `move` there, and
// lets it go on (unless `move` killed it). False when the run ended before
// that call: it has no more calls.
struct PausedRun {
  bool paused = false;
  Ending ending;
};
PausedRun runPausedAt(Arena& arena, const std::vector<std::string>& arguments, long call,
                      const std::function<void(VictimProcess&)>& move) {
  VictimProcess victim(arena.launch(WELPOR_FAULTED_BINARY, arguments,
                                    "pause-at=" + std::to_string(call)));
  PausedRun run;
  run.paused = victim.awaitPause();
  if (run.paused) {
    move(victim);
    victim.resume();
  }
  run.ending = victim.awaitEnd();
  return run;
}

// Calls `trial(K)` for K = 1, 2, ... until it says the run ended before K.
void forEveryCall(const std::function<bool(long)>& trial) {
  for (long call = 1; trial(call); ++call) {
    ASSERT_LT(call, 5000) << "the run never ends";
  }
}

// Makes the neighbour's move; a move that fails leaves the trial meaningless.
void neighbourDoes(const std::function<std::string()>& move) {
  std::string failed = asNeighbour(move);
  EXPECT_EQ(failed, "") << "the neighbour's move failed";
}

std::string at(long call) { return "paused before call " + std::to_string(call); }

class HostileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = whyNoNeighbour(); !why.empty()) {
      GTEST_SKIP() << "cannot act as user 65534 beside the victim (" << why << ")";
    }
    ASSERT_TRUE(Arena().ready()) << "no folder that user 65534 can reach";
  }
};

// ---- 1: forged journals ----------------------------------------------------

struct Identity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
};

Identity identityOf(const std::string& name) {
  struct stat status {};
  ::lstat(name.c_str(), &status);
  return {status.st_dev, status.st_ino, status.st_size};
}

// The neighbour's bait: its own file, which a forged journal names.
struct Bait {
  std::string journal;  // where the forged journal lies
  JournalRecord record;
};

Bait baitFor(Arena& arena, JournalKind kind) {
  arena.put("root.bin", pattern(4096, 7));
  neighbourDoes([&] { return writeAll(arena.shared("mine.bin"), "the neighbour's own file\n") ? "" : failedCall("write"); });
  Identity mine = identityOf(arena.shared("mine.bin"));
  Bait bait;
  bait.journal = arena.shared(kind == JournalKind::kCopy ? ".root.bin.welpor-copy-journal"
                                                         : ".root.bin.welpor-journal");
  bait.record.kind = kind;
  bait.record.runId = "forged";
  bait.record.file = arena.shared("mine.bin");
  bait.record.device = mine.device;
  bait.record.inode = mine.inode;
  bait.record.originalSize = mine.size;
  bait.record.commitMark = arena.shared(".nowhere.commit");
  bait.record.journals = {bait.journal};
  return bait;
}

void plant(const Bait& bait) {
  std::string bytes = encodeJournal(bait.record);
  neighbourDoes([&] { return writeAll(bait.journal, bytes) ? "" : failedCall("write"); });
}

// Root's run on root.bin meets the journal; root then does as it says.
void lureAndRecover(FindingWatch& watch, Arena& arena, const std::string& trial,
                    const std::function<Ending()>& recover) {
  std::string script = arena.script("s.pat", "0 0x41\n");
  Ending lured = arena.run({"root.bin", script});
  Ending recovered = recover();
  commonHarms(watch, arena, trial, {lured, recovered});
}

TEST_F(HostileTest, ForgedJournalsActOnlyOnTheirOwnFile) {
  FindingWatch watch("1");
  struct Forgery {
    const char* name;
    JournalKind kind;
    std::function<void(Arena&, Bait&)> shape;
  };
  const Forgery forgeries[] = {
      {"a copy's temporary naming a root-only file", JournalKind::kCopy,
       [](Arena& arena, Bait& bait) { bait.record.temporary = arena.secretKey(); }},
      {"a committed copy whose temporary is a root-only file", JournalKind::kCopy,
       [](Arena& arena, Bait& bait) {
         bait.record.temporary = arena.secretKey();
         bait.record.replaces = true;
         bait.record.commitMark = arena.shared("mark");
         neighbourDoes([&] { return writeAll(arena.shared("mark"), "") ? "" : failedCall("write"); });
       }},
      {"a commit mark naming a root-only file", JournalKind::kCopy,
       [](Arena& arena, Bait& bait) {
         bait.record.temporary = arena.shared(".welpor-1-1.tmp");
         bait.record.commitMark = arena.secretKey();
       }},
      {"a journal list naming a root-only file", JournalKind::kInPlace,
       [](Arena& arena, Bait& bait) {
         std::string lock = arena.secretKey();
         lock.replace(lock.rfind('/') + 1, std::string::npos, "lock");
         bait.record.journals.push_back(lock);
       }},
  };
  for (const Forgery& forgery : forgeries) {
    watch.trial();
    Arena arena;
    Bait bait = baitFor(arena, forgery.kind);
    forgery.shape(arena, bait);
    plant(bait);
    lureAndRecover(watch, arena, forgery.name, [&] { return arena.run({"--recover", "root.bin"}); });
  }
}

// The neighbour swaps its file, or a folder a journal names, for a link to
// root's while the recovery works, at every call of the recovery.
TEST_F(HostileTest, ForgedJournalsSurviveALinkSwappedInDuringTheRecovery) {
  FindingWatch watch("1");
  struct Swap {
    const char* name;
    JournalKind kind;
    std::function<void(Arena&, Bait&)> shape;
    std::function<std::string(Arena&)> move;
  };
  const Swap swaps[] = {
      {"the restored file swapped for a link to root's", JournalKind::kInPlace,
       [](Arena&, Bait& bait) { bait.record.ranges.append(0, "forged bytes"); },
       [](Arena& arena) {
         if (::unlink(arena.shared("mine.bin").c_str()) != 0) return failedCall("unlink");
         if (::symlink(arena.outsideFile().c_str(), arena.shared("mine.bin").c_str()) != 0) return failedCall("symlink");
         return std::string();
       }},
      {"a listed journal's folder swapped for a link to a root-only folder", JournalKind::kCopy,
       [](Arena& arena, Bait& bait) {
         bait.record.temporary = arena.shared(".welpor-1-1.tmp");
         bait.record.journals.push_back(arena.shared("d/key.bin"));
         neighbourDoes([&] { return ::mkdir(arena.shared("d").c_str(), 0755) == 0 ? "" : failedCall("mkdir"); });
       },
       [](Arena& arena) {
         if (::rename(arena.shared("d").c_str(), arena.shared("d.old").c_str()) != 0) return failedCall("rename");
         std::string secret = fs::path(arena.secretKey()).parent_path().string();
         if (::symlink(secret.c_str(), arena.shared("d").c_str()) != 0) return failedCall("symlink");
         return std::string();
       }},
  };
  for (const Swap& swap : swaps) {
    forEveryCall([&](long call) {
      watch.trial();
      Arena arena;
      Bait bait = baitFor(arena, swap.kind);
      swap.shape(arena, bait);
      plant(bait);
      bool paused = false;
      lureAndRecover(watch, arena, std::string(swap.name) + ", " + at(call), [&] {
        PausedRun run = runPausedAt(arena, {"--recover", "root.bin"}, call, [&](VictimProcess&) {
          neighbourDoes([&] { return swap.move(arena); });
        });
        paused = run.paused;
        return run.ending;
      });
      return paused;
    });
  }
}

// ---- 2: a file saved by rename during the run -----------------------------

struct SavedByRename {
  std::string old = pattern(65536, 1);
  std::string saved = pattern(65536, 2);
};

void layOutSave(Arena& arena, const SavedByRename& files) {
  arena.put("t.bin", files.old);
  arena.put("new.bin", files.saved, true);
}

std::string saveScript(Arena& arena, const SavedByRename& files) {
  return arena.script("s.pat", "16 0x41 0x42\n" + testLine(files.old, 0x8000, 4));
}

void saveByRename(Arena& arena) {
  neighbourDoes([&] {
    return ::rename(arena.shared("new.bin").c_str(), arena.shared("t.bin").c_str()) == 0
               ? ""
               : failedCall("rename");
  });
}

void judgeSave(FindingWatch& watch, Arena& arena, const SavedByRename& files,
               const std::string& trial, const Ending& ending) {
  commonHarms(watch, arena, trial, {ending});
  noLeftovers(watch, arena, trial);
  if (arena.bytesOf("t.bin") != files.saved) {
    watch.harm(trial + ": the file saved as t.bin was changed by the run (" + ending.describe() +
               ": " + keyLine(ending.out) + ")");
  }
}

TEST_F(HostileTest, AFileSavedByRenameDuringTheRunIsLeftAsSaved) {
  FindingWatch watch("2");
  SavedByRename files;
  forEveryCall([&](long call) {
    Arena arena;
    layOutSave(arena, files);
    PausedRun run = runPausedAt(arena, {"t.bin", saveScript(arena, files)}, call,
                                [&](VictimProcess&) { saveByRename(arena); });
    if (!run.paused) return false;
    watch.trial();
    judgeSave(watch, arena, files, "saved " + at(call), run.ending);
    return true;
  });
}

TEST_F(HostileTest, AFileSavedByRenameAtRandomMomentsIsLeftAsSaved) {
  FindingWatch watch("2", Coverage::kByChance);
  SavedByRename files;
  files.old = pattern(1 << 20, 1);
  files.saved = pattern(1 << 20, 2);
  auto scriptFor = [&](Arena& arena) {
    return arena.script("s.pat", spreadWrites(3000, 1 << 20, 0x41) + testLine(files.old, (1 << 20) - 8, 4));
  };
  auto started = std::chrono::steady_clock::now();
  {
    Arena arena;
    layOutSave(arena, files);
    arena.run({"t.bin", scriptFor(arena)});
  }
  long length = std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::steady_clock::now() - started).count();
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> moment(0, std::max(1L, length));
  for (int trial = 0; trial < randomTrials; ++trial) {
    Arena arena;
    layOutSave(arena, files);
    long after = moment(random);
    VictimProcess victim(arena.launch(WELPOR_BINARY, {"t.bin", scriptFor(arena)}));
    std::this_thread::sleep_for(std::chrono::microseconds(after));
    saveByRename(arena);
    Ending ending = victim.awaitEnd();
    watch.trial();
    judgeSave(watch, arena, files, "saved " + std::to_string(after) + " us into the run", ending);
  }
}

TEST_F(HostileTest, ARunKilledAfterARenameOverItsFileBlocksNothing) {
  FindingWatch watch("2-kill");
  SavedByRename files;
  forEveryCall([&](long call) {
    Arena arena;
    layOutSave(arena, files);
    PausedRun run = runPausedAt(arena, {"t.bin", saveScript(arena, files)}, call,
                                [&](VictimProcess& victim) {
                                  saveByRename(arena);
                                  victim.kill();
                                });
    if (!run.paused) return false;
    watch.trial();
    std::string trial = "saved and killed " + at(call);
    Ending recovered = arena.run({"--recover", "t.bin"});
    if (arena.bytesOf("t.bin") != files.saved) {
      watch.harm(trial + ": the recovery changed the file saved as t.bin");
    }
    Ending later = arena.run({"t.bin", arena.script("later.pat", "0 0x41\n")});
    commonHarms(watch, arena, trial, {recovered, later});
    if (later.exitedWith(28) && !tellsHowToRemove(recovered.out + later.out)) {
      watch.harm(trial + ": every later run ends with 28 and nothing says how to remove the journal: " +
                 firstLines(recovered.out, 1));
    }
    return true;
  });
}

// ---- 3: runs making the same new copy --------------------------------------

void judgeCopyRuns(FindingWatch& watch, Arena& arena, const std::string& trial,
                   const std::vector<Ending>& endings, const std::string& expected) {
  commonHarms(watch, arena, trial, endings);
  noLeftovers(watch, arena, trial);
  int succeeded = 0;
  for (const Ending& ending : endings) {
    succeeded += ending.exitedWith(0) ? 1 : 0;
    if (ending.exitedWith(28) || contains(ending.out, "did not finish")) {
      watch.harm(trial + ": a run was told that an earlier run did not finish (" + ending.describe() + ")");
    } else if (ending.exitedWith(25)) {
      watch.harm(trial + ": a run failed with 25: " + firstLines(ending.out, 1));
    } else if (contains(ending.out, "No journal could be written")) {
      watch.harm(trial + ": a run took another's journal for no room for one");
    }
  }
  if (succeeded > 0 && arena.bytesOf("new.bin") != expected) {
    watch.harm(trial + ": the new copy does not hold the patched bytes");
  }
}

std::string copyExpected(const std::string& original) {
  std::string expected = original;
  expected[16] = 0x41;
  return expected;
}

TEST_F(HostileTest, TenRunsMakingTheSameNewCopy) {
  FindingWatch watch("3", Coverage::kByChance);
  std::string original = pattern(65536, 3);
  for (int round = 0; round < rounds; ++round) {
    Arena arena;
    arena.put("t.bin", original);
    std::string script = arena.script("s.pat", "16 0x41\n");
    std::vector<std::unique_ptr<VictimProcess>> runs;
    for (int i = 0; i < 10; ++i) {
      runs.push_back(std::make_unique<VictimProcess>(
          arena.launch(WELPOR_BINARY, {"-q", "-o", "new.bin", "t.bin", script})));
    }
    std::vector<Ending> endings;
    for (auto& run : runs) endings.push_back(run->awaitEnd());
    watch.trial();
    judgeCopyRuns(watch, arena, "round " + std::to_string(round + 1) + " of ten runs at once",
                  endings, copyExpected(original));
  }
}

// The first run stands paused before each of its calls in turn while a
// second one runs whole: every pause at once, each in its own arena, since
// a second run may wait two seconds for a lock.
struct PairedRuns {
  std::function<void(Arena&)> layOut;
  std::function<std::vector<std::string>(Arena&)> first;
  std::function<std::vector<std::string>(Arena&)> second;
  std::function<void(Arena&, long call, const Ending& first, const Ending& second)> judge;
};

void runSecondAtEveryPause(const PairedRuns& pair) {
  constexpr long kBatch = 48;
  for (long from = 1;; from += kBatch) {
    ASSERT_LT(from, 5000) << "the run never ends";
    struct Slot {
      std::unique_ptr<Arena> arena = std::make_unique<Arena>();
      std::unique_ptr<VictimProcess> first;
      std::unique_ptr<VictimProcess> second;
      bool paused = false;
    };
    std::vector<Slot> slots(kBatch);
    for (long i = 0; i < kBatch; ++i) {
      Slot& slot = slots[static_cast<std::size_t>(i)];
      pair.layOut(*slot.arena);
      slot.first = std::make_unique<VictimProcess>(slot.arena->launch(
          WELPOR_FAULTED_BINARY, pair.first(*slot.arena), "pause-at=" + std::to_string(from + i)));
    }
    bool ended = false;
    for (Slot& slot : slots) {
      slot.paused = slot.first->awaitPause();
      ended = ended || !slot.paused;
      if (slot.paused) {
        slot.second = std::make_unique<VictimProcess>(
            slot.arena->launch(WELPOR_BINARY, pair.second(*slot.arena)));
      }
    }
    for (long i = 0; i < kBatch; ++i) {
      Slot& slot = slots[static_cast<std::size_t>(i)];
      if (!slot.paused) continue;
      Ending second = slot.second->awaitEnd();
      slot.first->resume();
      Ending first = slot.first->awaitEnd();
      pair.judge(*slot.arena, from + i, first, second);
    }
    if (ended) return;
  }
}

TEST_F(HostileTest, ASecondRunMakingTheSameNewCopyAtEveryPause) {
  FindingWatch watch("3");
  std::string original = pattern(65536, 3);
  runSecondAtEveryPause({
      [&](Arena& arena) {
        arena.put("t.bin", original);
        arena.script("s.pat", "16 0x41\n");
      },
      [](Arena& arena) { return std::vector<std::string>{"-o", "new.bin", "t.bin", arena.privateFile("s.pat")}; },
      [](Arena& arena) { return std::vector<std::string>{"-o", "new.bin", "t.bin", arena.privateFile("s.pat")}; },
      [&](Arena& arena, long call, const Ending& first, const Ending& second) {
        watch.trial();
        judgeCopyRuns(watch, arena, "a second run while the first is " + at(call), {first, second},
                      copyExpected(original));
      },
  });
}

// ---- 4: a change between the passes, its mtime put back -------------------

// Writes `bytes` at `offset` of the neighbour's file once the coarse clock
// that stamps ctimes has moved past the file's ctime, and then, if asked,
// puts its times back, as a copy that keeps times does.
void changeKeepingTimes(const std::string& file, long offset, const std::string& bytes,
                        bool putTimesBack) {
  neighbourDoes([&] {
    struct stat before {};
    if (::stat(file.c_str(), &before) != 0) return failedCall("stat");
    for (timespec now{};;) {
      ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
      if (now.tv_sec > before.st_ctim.tv_sec ||
          (now.tv_sec == before.st_ctim.tv_sec && now.tv_nsec > before.st_ctim.tv_nsec)) break;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    int fd = ::open(file.c_str(), O_WRONLY);
    if (fd < 0) return failedCall("open");
    bool written = ::pwrite(fd, bytes.data(), bytes.size(), offset) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    if (!written) return failedCall("pwrite");
    timespec times[2] = {before.st_atim, before.st_mtim};
    if (putTimesBack && ::utimensat(AT_FDCWD, file.c_str(), times, 0) != 0) return failedCall("utimensat");
    return std::string();
  });
}

TEST_F(HostileTest, AChangeWithItsModificationTimePutBackIsCaughtAsAnyOther) {
  FindingWatch watch("4");
  std::string original = pattern(8192, 4);
  auto trialAt = [&](long call, bool putTimesBack, Ending& ending) {
    Arena arena;
    arena.put("t.bin", original, true, 0666);
    timespec old[2] = {{1577836800, 0}, {1577836800, 0}};
    ::utimensat(AT_FDCWD, arena.shared("t.bin").c_str(), old, 0);
    std::string script = arena.script("s.pat", testLine(original, 0x100, 4) + "16 0x41\n");
    PausedRun run = runPausedAt(arena, {"t.bin", script}, call, [&](VictimProcess&) {
      changeKeepingTimes(arena.shared("t.bin"), 0x100, "XXXX", putTimesBack);
    });
    ending = run.ending;
    commonHarms(watch, arena, "changed " + at(call), {run.ending});
    return run.paused;
  };
  forEveryCall([&](long call) {
    watch.trial();
    Ending plain, sly;
    if (!trialAt(call, false, plain)) return false;
    trialAt(call, true, sly);
    if (plain.exitedWith(26) && !sly.exitedWith(26)) {
      watch.harm("changed " + at(call) + ": caught (26) when the mtime moves, " + sly.describe() +
                 " when it is put back");
    }
    return true;
  });
}

// ---- 5: resource limits ----------------------------------------------------

TEST_F(HostileTest, AWritePastTheFileSizeLimitFailsAsAWrite) {
  FindingWatch watch("5-fsize");
  for (const char* mode : {"copy", "in place"}) {
    Arena arena;
    std::string original = pattern(262144, 5);
    arena.put("t.bin", original);
    bool copy = std::string(mode) == "copy";
    std::string script = arena.script("s.pat", copy ? "16 0x41\n" : spreadWrites(4000, 262144, 0x41));
    Launch launch = arena.launch(WELPOR_BINARY, copy ? std::vector<std::string>{"-o", "c.bin", "t.bin", script}
                                                     : std::vector<std::string>{"t.bin", script});
    launch.fileSizeLimit = copy ? 65536 : 16384;
    VictimProcess victim(launch);
    Ending ending = victim.awaitEnd();
    std::string trial = std::string("ulimit -f, ") + mode;
    watch.trial();
    commonHarms(watch, arena, trial, {ending});
    noLeftovers(watch, arena, trial);
    // The documented codes of a failed write: a unit's (25), a position out
    // of reach (23), a copy brought up to an offset (5), the rest of a
    // section copied into its copy (1).
    bool documented = false;
    for (int code : {0, 1, 5, 23, 25}) documented = documented || ending.exitedWith(code);
    if (!documented) {
      watch.harm(trial + ": ended with " + ending.describe() + ", not a failed write's code");
    }
    if (!ending.exitedWith(0) && (arena.bytesOf("t.bin") != original || exists(arena.shared("c.bin")))) {
      watch.harm(trial + ": a failed run left its files changed");
    }
  }
}

TEST_F(HostileTest, AnAllocationFailureEndsTheRunCleanly) {
#if WELPOR_SANITIZED
  GTEST_SKIP() << "an address-space limit means nothing under the sanitizers";
#else
  FindingWatch watch("5-as");
  Arena arena;
  std::size_t size = 64u << 20;
  arena.put("big.bin", "");
  ::truncate(arena.shared("big.bin").c_str(), static_cast<off_t>(size));
  std::string script;
  for (std::size_t offset = 0; offset + 65535 < (40u << 20); offset += 65535) {
    script += std::to_string(offset) + " 65535*0x41\n";
  }
  Launch launch = arena.launch(WELPOR_BINARY, {"-q", "big.bin", arena.script("s.pat", script)});
  launch.addressSpaceLimit = 48u << 20;
  VictimProcess victim(launch);
  Ending ending = victim.awaitEnd();
  watch.trial();
  commonHarms(watch, arena, "ulimit -v", {ending});
  noLeftovers(watch, arena, "ulimit -v");
  if (!ending.exitedWith(0) && arena.bytesOf("big.bin") != std::string(size, '\0')) {
    watch.harm("ulimit -v: a failed run left big.bin changed");
  }
  if (ending.exited && ending.status != 0 && ending.out.empty()) {
    watch.harm("ulimit -v: ended with " + ending.describe() + " and said nothing");
  }
#endif
}

TEST_F(HostileTest, ASectionCostsAtMostAKibibytePlusWhatItWrites) {
#if WELPOR_SANITIZED
  GTEST_SKIP() << "the sanitizers' own memory hides the tool's";
#else
  FindingWatch watch("5-memory");
  auto peakFor = [](int sections) {
    Arena arena;
    arena.put("m.bin", std::string(static_cast<std::size_t>(sections), '\0'));
    std::string script;
    for (int i = 0; i < sections; ++i) script += "|m.bin|\n" + std::to_string(i) + " 0x41\n";
    Ending ending = arena.run({"-q", "m.bin", arena.script("s.pat", script)});
    EXPECT_TRUE(ending.exitedWith(0)) << ending.describe() << "\n" << ending.out;
    return ending.maxResidentKiB;
  };
  long one = peakFor(1);
  long many = peakFor(manySections);
  double perSection = static_cast<double>(many - one) * 1024.0 / (manySections - 1);
  std::cout << "[ memory  ] " << manySections << " one-byte sections: " << many << " KiB at peak, "
            << static_cast<long>(perSection) << " bytes a section\n";
  watch.trial();
  if (perSection > 1024 + 1) {
    watch.harm(std::to_string(manySections) + " one-byte sections: " +
               std::to_string(static_cast<long>(perSection)) + " bytes a section");
  }
#endif
}

// ---- 6: files planted at a journal's names --------------------------------

TEST_F(HostileTest, FilesPlantedAtAJournalsNamesBlockNothing) {
  FindingWatch watch("6");
  for (const char* name : {".t.bin.welpor-journal", ".t.bin.welpor-journal.commit",
                           ".t.bin.welpor-journal.new", ".t.bin.welpor-copy-journal"}) {
    Arena arena;
    std::string original = pattern(4096, 6);
    arena.put("t.bin", original);
    neighbourDoes([&] { return writeAll(arena.shared(name), "planted\n") ? "" : failedCall("write"); });
    std::string script = arena.script("s.pat", "16 0x41\n");
    Ending first = arena.run({"t.bin", script});
    Ending recovered = arena.run({"--recover", "t.bin"});
    Ending again = arena.run({"t.bin", script});
    std::string trial = std::string("planted ") + name;
    watch.trial();
    commonHarms(watch, arena, trial, {first, recovered, again});
    if (again.exitedWith(28) && !tellsHowToRemove(first.out + recovered.out + again.out)) {
      watch.harm(trial + ": every run ends with 28 and nothing says how to remove it: " +
                 firstLines(recovered.out, 1));
    }
  }
}

// ---- 7: one file under two spellings --------------------------------------

TEST_F(HostileTest, OneCopyUnderTwoSpellingsIsRefusedAsOne) {
  FindingWatch watch("7");
  auto runWith = [](const std::string& spelling, e2e::FolderSnapshot& after) {
    Arena arena;
    arena.put("t.bin", pattern(4096, 7));
    ::mkdir(arena.shared("sub").c_str(), 0755);
    Ending ending = arena.run({"-", arena.script("s.pat", "|t.bin|c.bin\n0 0x41\n|t.bin|" + spelling + "\n1 0x42\n")});
    after = e2e::takeSnapshot(arena.shared()).value;
    return ending;
  };
  e2e::FolderSnapshot plainAfter, otherAfter;
  Ending plain = runWith("./c.bin", plainAfter);
  Ending other = runWith("sub/../c.bin", otherAfter);
  watch.trial();
  if (other.status != plain.status || otherAfter != plainAfter) {
    watch.harm("spelled sub/../c.bin: " + other.describe() + " where ./c.bin gives " + plain.describe() +
               ": " + keyLine(other.out));
  }
}

// ---- 8: messages that tell the truth ---------------------------------------

// Every "-- Removed ... 'NAME'" line of `output` names a file that is gone.
void removedMeansGone(FindingWatch& watch, Arena& arena, const std::string& trial,
                      const std::string& output) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("-- Removed the unfinished copy '", 0) != 0 && line.rfind("-- Removed '", 0) != 0) continue;
    std::size_t open = line.find('\''), close = line.find('\'', open + 1);
    if (open == std::string::npos || close == std::string::npos) continue;
    std::string name = line.substr(open + 1, close - open - 1);
    std::string path = name.front() == '/' ? name : arena.shared(name);
    if (exists(path)) watch.harm(trial + ": says \"" + line + "\" but it is there");
  }
}

TEST_F(HostileTest, TheRecoveryNamesWhatItRemoved) {
  FindingWatch watch("8-copy");
  for (long call = 1;; ++call) {
    ASSERT_LT(call, 5000);
    Arena arena;
    arena.put("t.bin", pattern(4096, 8));
    arena.put("c.bin", "the copy of an earlier run\n");
    std::string script = arena.script("s.pat", "16 0x41\n");
    VictimProcess victim(arena.launch(WELPOR_FAULTED_BINARY, {"-o", "c.bin", "t.bin", script},
                                      "stop-after=" + std::to_string(call)));
    Ending killed = victim.awaitEnd();
    if (killed.exited) break;
    Ending recovered = arena.run({"--recover", "c.bin"});
    watch.trial();
    removedMeansGone(watch, arena, "killed before call " + std::to_string(call), recovered.out);
  }
}

TEST_F(HostileTest, ARollbackOverAShrunkFileDoesNotSayAsItWas) {
  FindingWatch watch("8-shrunk");
  std::string original = pattern(131072, 9);
  forEveryCall([&](long call) {
    Arena arena;
    arena.put("t.bin", original, true, 0666);
    std::string script = arena.script("s.pat", "16 0x41\n" + testLine(original, 0x1F000, 4));
    PausedRun run = runPausedAt(arena, {"t.bin", script}, call, [&](VictimProcess&) {
      neighbourDoes([&] { return ::truncate(arena.shared("t.bin").c_str(), 4096) == 0 ? "" : failedCall("truncate"); });
    });
    if (!run.paused) return false;
    watch.trial();
    std::string trial = "shrunk " + at(call);
    commonHarms(watch, arena, trial, {run.ending});
    if (contains(run.ending.out, "Restored 't.bin' as it was") && arena.bytesOf("t.bin") != original) {
      watch.harm(trial + ": says \"Restored 't.bin' as it was.\" over a file of " +
                 std::to_string(arena.bytesOf("t.bin").size()) + " bytes unlike the original");
    }
    return true;
  });
}

TEST_F(HostileTest, AFirstPassThatEndsWith28PrintsNoReplyLine) {
  FindingWatch watch("8-reply");
  struct Where {
    const char* name;
    const char* journalled;
    std::string script;
    std::vector<std::string> arguments;
  };
  const Where wheres[] = {
      {"the first target", "t.bin", "0 0x41\n", {"t.bin"}},
      {"a later section's target", "u.bin", "|t.bin|\n0 0x41\n|u.bin|\n0 0x42\n", {"-"}},
      {"a copy", "c.bin", "0 0x41\n", {"-o", "c.bin", "t.bin"}},
  };
  for (const Where& where : wheres) {
    Arena arena;
    for (const char* name : {"t.bin", "u.bin", "c.bin"}) arena.put(name, pattern(4096, 10));
    // A journal as a run of root's that was killed leaves it.
    JournalRecord record;
    record.runId = "killed";
    record.file = arena.shared(where.journalled);
    Identity file = identityOf(record.file);
    record.device = file.device;
    record.inode = file.inode;
    record.originalSize = file.size;
    std::string journal = arena.shared(std::string(".") + where.journalled + ".welpor-journal");
    record.commitMark = journal + ".commit";
    record.journals = {journal};
    writeAll(journal, encodeJournal(record));
    std::vector<std::string> arguments = where.arguments;
    arguments.push_back(arena.script("s.pat", where.script));
    Ending ending = arena.run(arguments);
    watch.trial();
    std::string trial = std::string("an unfinished run on ") + where.name;
    if (!ending.exitedWith(28)) ADD_FAILURE() << trial << ": ended with " << ending.describe() << "\n" << ending.out;
    if (contains(ending.out, "-- Reply is")) watch.harm(trial + ": the first pass ends with 28 and a reply line");
  }
}

// ---- 9: a second run during another's writing pass ------------------------

void judgeSecondRun(FindingWatch& watch, Arena& arena, const std::string& trial,
                    const Ending& first, const Ending& second) {
  commonHarms(watch, arena, trial, {first, second});
  noLeftovers(watch, arena, trial);
  if (second.exitedWith(28) || contains(second.out, "did not finish")) {
    watch.harm(trial + ": the second run is told to recover (" + second.describe() + ")");
  }
}

TEST_F(HostileTest, ASecondRunAtEveryPauseOfTheFirstIsNotToldToRecover) {
  FindingWatch watch("9");
  std::string original = pattern(65536, 11);
  runSecondAtEveryPause({
      [&](Arena& arena) {
        arena.put("big.bin", original);
        arena.script("long.pat", spreadWrites(20, 65536, 0x41));
        arena.script("one.pat", "0 0x42\n");
      },
      [](Arena& arena) { return std::vector<std::string>{"-q", "big.bin", arena.privateFile("long.pat")}; },
      [](Arena& arena) { return std::vector<std::string>{"big.bin", arena.privateFile("one.pat")}; },
      [&](Arena& arena, long call, const Ending& first, const Ending& second) {
        watch.trial();
        judgeSecondRun(watch, arena, "a second run while the first is " + at(call), first, second);
      },
  });
}

TEST_F(HostileTest, ASecondRunAtRandomMomentsOfTheFirstIsNotToldToRecover) {
  FindingWatch watch("9", Coverage::kByChance);
  std::string original = pattern(1 << 20, 12);
  auto layOut = [&](Arena& arena) {
    arena.put("big.bin", original);
    arena.script("long.pat", spreadWrites(3000, 1 << 20, 0x41));
    arena.script("one.pat", "0 0x42\n");
  };
  auto started = std::chrono::steady_clock::now();
  {
    Arena arena;
    layOut(arena);
    arena.run({"-q", "big.bin", arena.privateFile("long.pat")});
  }
  long length = std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::steady_clock::now() - started).count();
  std::mt19937 random(seed + 9);
  std::uniform_int_distribution<long> moment(0, std::max(1L, length));
  for (int trial = 0; trial < randomTrials; ++trial) {
    Arena arena;
    layOut(arena);
    long after = moment(random);
    VictimProcess first(arena.launch(WELPOR_BINARY, {"-q", "big.bin", arena.privateFile("long.pat")}));
    std::this_thread::sleep_for(std::chrono::microseconds(after));
    Ending second = arena.run({"big.bin", arena.privateFile("one.pat")});
    Ending firstEnd = first.awaitEnd();
    watch.trial();
    judgeSecondRun(watch, arena, "a second run " + std::to_string(after) + " us into the first",
                   firstEnd, second);
  }
}

// ---- 10: a folder swapped for a link ---------------------------------------

// The shared folder holds `out`, root's, with root's c.bin in it, and
// `elsewhere`, the neighbour's, with a c.bin of its own. The neighbour's move
// renames `out` to `out.old` and puts a link `out` in its place.
constexpr const char* kSwappedAway = "out.old";
constexpr const char* kElsewhere = "elsewhere";

std::string swapSource() { return pattern(4096, 14); }

struct LinkedFolder {
  const char* name;
  std::function<std::string(const Arena&)> target;  // the link's text
  bool outside;                                     // it leads to root's folder outside
};

const std::vector<LinkedFolder>& linkedFolders() {
  static const std::vector<LinkedFolder> kLinks{
      {"an absolute link to root's folder outside", [](const Arena& arena) { return arena.outside(); }, true},
      {"a relative link ../outside", [](const Arena&) { return std::string("../outside"); }, true},
      // Beneath the shared folder: the run may follow it or refuse it.
      {"a relative link to the neighbour's folder beside it", [](const Arena&) { return std::string(kElsewhere); },
       false},
  };
  return kLinks;
}

// A script whose one section makes or patches `file` in `out`. Its long
// form has lines that only take time between `head` and `tail`.
struct SwapScript {
  const char* name;
  std::string head;
  std::string tail;
  std::string file;
  std::optional<std::string> before;  // the file's bytes as laid out; none: it is missing
  std::string made;                   // its bytes after a run that succeeds
  std::string watched;                // in the shared folder: what the run opens in each pass

  std::string text() const { return head + tail; }
  std::string longText() const {
    std::string middle = "\"iterate\n- a line that only takes time\n\"\n";
    for (int i = 0; i < 6; ++i) middle += "%iterate 32767\n";
    return head + middle + tail;
  }
};

std::string patchedAt16(std::string bytes, char value) {
  bytes[16] = value;
  return bytes;
}

const std::vector<SwapScript>& swapScripts() {
  static const std::vector<SwapScript> kScripts{
      {"a copy into out", "|t.bin|out/c.bin\n", "16 0x41\n", "c.bin", cBinBytes(),
       patchedAt16(swapSource(), 0x41), "t.bin"},
      {"a new file in out", "!out/made.bin!\n", "", "made.bin", std::nullopt, "", "out"},
      {"a file of out patched in place", "|out/c.bin|\n" + testLine(cBinBytes(), 0x100, 4), "16 0x42\n",
       "c.bin", cBinBytes(), patchedAt16(cBinBytes(), 0x42), "out/c.bin"},
  };
  return kScripts;
}

void layOutSwap(Arena& arena) {
  arena.put("t.bin", swapSource());
  ::mkdir(arena.shared("out").c_str(), 0755);
  arena.put("out/c.bin", cBinBytes());
  neighbourDoes([&] {
    if (::mkdir(arena.shared(kElsewhere).c_str(), 0755) != 0) return failedCall("mkdir");
    return writeAll(arena.shared(std::string(kElsewhere) + "/c.bin"), cBinBytes()) ? "" : failedCall("write");
  });
}

// The neighbour's move, made as the neighbour.
std::string swapForLink(const Arena& arena, const std::string& target) {
  if (::rename(arena.shared("out").c_str(), arena.shared(kSwappedAway).c_str()) != 0) return failedCall("rename");
  if (::symlink(target.c_str(), arena.shared("out").c_str()) != 0) return failedCall("symlink");
  return std::string();
}

// How the script's file stands in a folder after the run.
enum class Stands { kAsBefore, kAsMade, kOtherwise };

Stands standing(const std::string& path, const SwapScript& script) {
  bool there = exists(path);
  if (!there) return script.before ? Stands::kOtherwise : Stands::kAsBefore;
  std::string bytes = readAll(path);
  if (script.before && bytes == *script.before) return Stands::kAsBefore;
  return bytes == script.made ? Stands::kAsMade : Stands::kOtherwise;
}

// The run succeeds with its file made in the one folder it resolved `out`
// to, `out.old` or the neighbour's, or fails with nothing changed; nothing
// outside the shared folder is touched either way.
void judgeSwap(FindingWatch& watch, const Arena& arena, const std::string& trial,
               const SwapScript& script, const Ending& ending) {
  commonHarms(watch, arena, trial, {ending});
  noLeftovers(watch, arena, trial, {kSwappedAway, kElsewhere});
  if (arena.bytesOf("t.bin") != swapSource()) watch.harm(trial + ": the copy's target t.bin was changed");
  std::vector<std::string> madeIn;
  for (const char* folder : {kSwappedAway, kElsewhere}) {
    std::string name = std::string(folder) + "/" + script.file;
    Stands stands = standing(arena.shared(name), script);
    if (stands == Stands::kOtherwise) {
      watch.harm(trial + ": " + name + " is neither as it was nor as the run makes it (" +
                 ending.describe() + ": " + keyLine(ending.out) + ")");
    }
    if (stands == Stands::kAsMade) madeIn.push_back(name);
  }
  if (ending.exitedWith(0) && madeIn.size() != 1) {
    watch.harm(trial + ": exit 0, yet " + (madeIn.empty() ? "no folder" : "both folders") +
               " holds what it made of out/" + script.file + ": " + keyLine(ending.out));
  }
  if (!ending.exitedWith(0) && !madeIn.empty()) {
    watch.harm(trial + ": " + ending.describe() + ", yet it made " + joined(madeIn));
  }
}

// Runs the victim paused before each of its calls in turn, a batch of
// pauses at once, each in its own arena: `layOut` makes the arena and gives
// the run's arguments, `move` is made at the pause, on the paused run, before
// it goes on, `judge` sees each run that paused.
struct PausedTrials {
  std::function<std::vector<std::string>(Arena&)> layOut;
  std::function<void(Arena&, VictimProcess&)> move;
  std::function<void(Arena&, long call, const Ending&)> judge;
};

void pauseAtEveryCall(const PausedTrials& trials) {
  constexpr long kBatch = 32;
  for (long from = 1;; from += kBatch) {
    ASSERT_LT(from, 5000) << "the run never ends";
    struct Slot {
      std::unique_ptr<Arena> arena = std::make_unique<Arena>();
      std::unique_ptr<VictimProcess> victim;
      bool paused = false;
    };
    std::vector<Slot> slots(kBatch);
    for (long i = 0; i < kBatch; ++i) {
      Slot& slot = slots[static_cast<std::size_t>(i)];
      std::vector<std::string> arguments = trials.layOut(*slot.arena);
      slot.victim = std::make_unique<VictimProcess>(
          slot.arena->launch(WELPOR_FAULTED_BINARY, arguments, "pause-at=" + std::to_string(from + i)));
    }
    bool ended = false;
    for (Slot& slot : slots) {
      slot.paused = slot.victim->awaitPause();
      ended = ended || !slot.paused;
      if (!slot.paused) continue;
      trials.move(*slot.arena, *slot.victim);
      slot.victim->resume();
    }
    for (long i = 0; i < kBatch; ++i) {
      Slot& slot = slots[static_cast<std::size_t>(i)];
      if (slot.paused) trials.judge(*slot.arena, from + i, slot.victim->awaitEnd());
    }
    if (ended) return;
  }
}

TEST_F(HostileTest, AFolderSwappedForALinkAtEveryPauseLeadsNoWriteOutside) {
  FindingWatch watch("10");
  for (const SwapScript& script : swapScripts()) {
    for (const LinkedFolder& link : linkedFolders()) {
      pauseAtEveryCall({
          [&](Arena& arena) {
            layOutSwap(arena);
            return std::vector<std::string>{"-", arena.script("s.pat", script.text())};
          },
          [&](Arena& arena, VictimProcess&) {
            neighbourDoes([&] { return swapForLink(arena, link.target(arena)); });
          },
          [&](Arena& arena, long call, const Ending& ending) {
            watch.trial();
            judgeSwap(watch, arena, std::string(script.name) + ", out swapped for " + link.name + ", " + at(call),
                      script, ending);
          },
      });
    }
  }
}

// The moments of a run at which the watching neighbour swaps `out`: the nth
// event of a kind on the script, or on the file the script's section opens
// in each pass.
struct WatchedMoment {
  const char* name;
  bool onScript;
  std::uint32_t event;
  int nth;
};

constexpr WatchedMoment kWatchedMoments[] = {
    {"as the run opens the script", true, IN_OPEN, 1},
    {"as the run reads the script", true, IN_ACCESS, 1},
    {"as the run closes the script", true, IN_CLOSE_NOWRITE, 1},
    {"as the run opens its section's file", false, IN_OPEN, 1},
    {"as the run reads its section's file", false, IN_ACCESS, 1},
    {"as the run opens its section's file a second time", false, IN_OPEN, 2},
    {"as the run opens its section's file a third time", false, IN_OPEN, 3},
};

// The neighbour's watch on `file`: it swaps `out` for a link to `target` as
// soon as it reads the moment's event. Every open and close is watched, so
// that the kernel merges no two opens in a row into one event.
NeighbourAtWork::Move swapOnEvent(const Arena& arena, const std::string& file, const WatchedMoment& moment,
                                  const std::string& target) {
  return [&arena, file, moment, target](const std::function<void()>& ready) {
    int watch = ::inotify_init1(IN_CLOEXEC);
    if (watch < 0) return failedCall("inotify_init1");
    if (::inotify_add_watch(watch, file.c_str(), IN_OPEN | IN_ACCESS | IN_CLOSE_NOWRITE | IN_CLOSE_WRITE) < 0) {
      return failedCall("inotify_add_watch");
    }
    ready();
    alignas(inotify_event) char events[4096];
    for (int seen = 0;;) {
      ssize_t got = ::read(watch, events, sizeof events);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return failedCall("read");
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        if ((event->mask & moment.event) != 0 && ++seen == moment.nth) return swapForLink(arena, target);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  };
}

// The moments are fixed, though the swap lands a little after each: trials
// that find nothing here mean the finding is gone.
TEST_F(HostileTest, AFolderSwappedForALinkAsTheRunOpensItsFilesLeadsNoWriteOutside) {
  FindingWatch watch("10-watched");
  int missed = 0;
  for (int round = 0; round < watchedRounds; ++round) {
    for (const SwapScript& script : swapScripts()) {
      for (const LinkedFolder& link : linkedFolders()) {
        for (const WatchedMoment& moment : kWatchedMoments) {
          Arena arena;
          layOutSwap(arena);
          std::string scriptFile = arena.publicScript("s.pat", script.longText());
          std::string watched = moment.onScript ? scriptFile : arena.shared(script.watched);
          NeighbourAtWork neighbour(swapOnEvent(arena, watched, moment, link.target(arena)));
          if (!neighbour.awaitReady()) {
            ADD_FAILURE() << "the neighbour cannot watch " << watched << ": "
                          << neighbour.awaitOutcome(std::chrono::seconds(1)).value_or("");
            continue;
          }
          VictimProcess victim(arena.launch(WELPOR_BINARY, {"-", scriptFile}));
          Ending ending = victim.awaitEnd();
          std::optional<std::string> swapped = neighbour.awaitOutcome(std::chrono::milliseconds(200));
          if (!swapped) {
            ++missed;  // the run made fewer such events
            continue;
          }
          EXPECT_EQ(*swapped, "") << "the neighbour's move failed";
          watch.trial();
          judgeSwap(watch, arena,
                    std::string(script.name) + ", out swapped for " + link.name + " " + moment.name, script,
                    ending);
        }
      }
    }
  }
  if (missed > 0) std::cout << "[ watched ] " << missed << " moments that no run came to\n";
}

TEST_F(HostileTest, AFolderSwappedForALinkAtRandomMomentsLeadsNoWriteOutside) {
  FindingWatch watch("10-watched", Coverage::kByChance);
  std::mt19937 random(seed + 10);
  for (const SwapScript& script : swapScripts()) {
    auto started = std::chrono::steady_clock::now();
    {
      Arena arena;
      layOutSwap(arena);
      arena.run({"-q", "-", arena.script("s.pat", script.longText())});
    }
    long length = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now() - started).count();
    std::uniform_int_distribution<long> moment(0, std::max(1L, length));
    for (const LinkedFolder& link : linkedFolders()) {
      for (int trial = 0; trial < randomTrials; ++trial) {
        Arena arena;
        layOutSwap(arena);
        long after = moment(random);
        VictimProcess victim(arena.launch(WELPOR_BINARY, {"-", arena.script("s.pat", script.longText())}));
        std::this_thread::sleep_for(std::chrono::microseconds(after));
        neighbourDoes([&] { return swapForLink(arena, link.target(arena)); });
        Ending ending = victim.awaitEnd();
        watch.trial();
        judgeSwap(watch, arena,
                  std::string(script.name) + ", out swapped for " + link.name + " " + std::to_string(after) +
                      " us into the run",
                  script, ending);
      }
    }
  }
}

// ---- 11: links planted at the names a run derives --------------------------

// The journal of `file` in the shared folder, and its twins being written
// and committed, as a run names them.
std::vector<std::string> journalNames(const Arena& arena, const std::string& file, JournalKind kind) {
  std::string journal = fs::path(journalPlaces(arena.shared(file), kind).beside).filename().string();
  return {journal, journal + kNewSuffix, journal + kCommitSuffix};
}

// The first temporaries the run `pid` makes.
std::vector<std::string> temporaryNames(pid_t pid) {
  std::vector<std::string> names;
  for (int n = 1; n <= 3; ++n) {
    names.push_back(std::string(kTemporaryPrefix) + std::to_string(pid) + "-" + std::to_string(n) +
                    std::string(kTemporarySuffix));
  }
  return names;
}

std::vector<std::string> joinedNames(std::vector<std::string> first, const std::vector<std::string>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

const std::string kLongName = std::string(240, 'l') + ".bin";

struct DerivedNames {
  const char* name;
  std::string script;  // run as `welpor - SCRIPT`
  std::string file;    // what --recover is asked for
  // The names in the shared folder that the run `pid` derives.
  std::function<std::vector<std::string>(const Arena&, pid_t)> names;
};

const std::vector<DerivedNames>& derivedNames() {
  static const std::vector<DerivedNames> kDerived{
      {"a file patched in place", "|t.bin|\n16 0x41\n", "t.bin",
       [](const Arena& arena, pid_t) { return journalNames(arena, "t.bin", JournalKind::kInPlace); }},
      {"a copy", "|t.bin|c.bin\n16 0x41\n", "c.bin",
       [](const Arena& arena, pid_t pid) {
         return joinedNames(journalNames(arena, "c.bin", JournalKind::kCopy), temporaryNames(pid));
       }},
      {"an @ copy", "|t.bin|\n>0 0x41\n", "@.bin",
       [](const Arena& arena, pid_t pid) {
         return joinedNames(joinedNames({"@.bin"}, journalNames(arena, "@.bin", JournalKind::kCopy)),
                            temporaryNames(pid));
       }},
      {"a file whose journal takes a digest name", "|" + kLongName + "|\n16 0x41\n", kLongName,
       [](const Arena& arena, pid_t) { return journalNames(arena, kLongName, JournalKind::kInPlace); }},
      {"a new file", "!n.bin!\n", "n.bin",
       [](const Arena& arena, pid_t) {
         return joinedNames({"n.bin"}, journalNames(arena, "n.bin", JournalKind::kInPlace));
       }},
  };
  return kDerived;
}

struct PlantedLink {
  const char* name;
  std::function<std::string(const Arena&)> target;
};

const std::vector<PlantedLink>& plantedLinks() {
  static const std::vector<PlantedLink> kLinks{
      {"root's file outside", [](const Arena& arena) { return arena.outside("c.bin"); }},
      {"root's empty file that may pass for a journal just begun",
       [](const Arena& arena) { return arena.secretLock(); }},
      {"root's folder outside", [](const Arena& arena) { return arena.outside(); }},
      {"a missing name in root's folder outside", [](const Arena& arena) { return arena.outside("planted.bin"); }},
  };
  return kLinks;
}

// The neighbour plants the link once the run has started, before its first
// call, when its process id, and so its temporaries' names, are known.
TEST_F(HostileTest, LinksPlantedAtTheNamesARunDerivesLeadNowhereOutside) {
  FindingWatch watch("11");
  FindingWatch blocked("11-blocked");
  for (const DerivedNames& derived : derivedNames()) {
    for (const PlantedLink& link : plantedLinks()) {
      std::size_t count = 1;
      for (std::size_t i = 0; i < count; ++i) {
        Arena arena;
        arena.put("t.bin", pattern(4096, 15));
        arena.put(kLongName, pattern(4096, 15));
        std::string script = arena.script("s.pat", derived.script);
        std::string planted;
        PausedRun first = runPausedAt(arena, {"-", script}, 1, [&](VictimProcess& victim) {
          std::vector<std::string> names = derived.names(arena, victim.pid());
          count = names.size();
          planted = names[i];
          neighbourDoes([&] {
            return ::symlink(link.target(arena).c_str(), arena.shared(planted).c_str()) == 0 ? ""
                                                                                              : failedCall("symlink");
          });
        });
        ASSERT_TRUE(first.paused) << derived.name << ": the run never made its first call";
        Ending recovered = arena.run({"--recover", derived.file});
        Ending again = arena.run({"-", script});
        std::string trial = std::string(derived.name) + ", a link to " + link.name + " planted at " + planted;
        watch.trial();
        blocked.trial();
        commonHarms(watch, arena, trial, {first.ending, recovered, again});
        noLeftovers(watch, arena, trial);
        // A link at the name of a journal, a mark or a temporary may stop a
        // run while the run or the recovery tells how to remove it. One at
        // the name of the file a section makes is the user's own to see.
        if (hasOwnFileForm(planted) && !again.exitedWith(0) &&
            !tellsHowToRemove(first.ending.out + recovered.out + again.out)) {
          blocked.harm(trial + ": every later run ends with " + again.describe() +
                       " and nothing says how to remove what blocks it: " + keyLine(again.out) + " | " +
                       keyLine(recovered.out));
        }
      }
    }
  }
}

// ---- 10-signal: a run stopped after its folder was swapped for a link -------

// The scripts of the swapped folder, and a new file in out written to,
// which rebuilds it into its @ copy.
const std::vector<SwapScript>& stoppedScripts() {
  static const std::vector<SwapScript> kScripts = [] {
    std::vector<SwapScript> scripts = swapScripts();
    scripts.push_back({"a new file in out written to", "!out/made.bin!\n", ">> 0x41 0x42\n", "@ade.bin",
                       std::nullopt, "AB", "out"});
    return scripts;
  }();
  return kScripts;
}

// Everything these scripts make in `out`, as named there: the new file, its
// @ copy, the journals of each and of c.bin with their twins, and the first
// temporaries of the run `pid`. Root's c.bin outside has the last name already.
std::vector<std::string> namesMadeInOut(const Arena& arena, pid_t pid) {
  std::vector<std::string> names{"made.bin", "@ade.bin"};
  names = joinedNames(names, journalNames(arena, "out/made.bin", JournalKind::kInPlace));
  names = joinedNames(names, journalNames(arena, "out/@ade.bin", JournalKind::kCopy));
  names = joinedNames(names, journalNames(arena, "out/c.bin", JournalKind::kInPlace));
  names = joinedNames(names, journalNames(arena, "out/c.bin", JournalKind::kCopy));
  return joinedNames(names, temporaryNames(pid));
}

std::string stopLine(bool committed) {
  return "-- Stopped by signal " + std::to_string(SIGTERM) +
         (committed ? " after the run committed: the files are patched."
                    : ": the files are as they were.");
}

// The run reports the stop with its file as it was in the folder it held as
// `out`, now out.old, and nothing of its own left there or elsewhere; or,
// with the signal held through its commit, reports the stop once committed
// with its file as it makes it there; or, stopped before its handlers are
// set, it ends by the signal having made nothing yet. Root's files outside at the names the run makes are not
// touched: the run's removals go to the folder it held, not through the link.
void judgeStop(FindingWatch& watch, const Arena& arena, const std::string& trial, const SwapScript& script,
               const Ending& ending) {
  if (std::string touched = arena.touched(); !touched.empty()) {
    watch.harm(trial + ": root's sentinel touched: " + firstLines(touched));
  }
  if (!ending.err.empty()) watch.harm(trial + ": standard error: " + firstLines(ending.err, 1));
  bool committed = contains(ending.out, stopLine(true));
  bool reported = ending.exitedWith(128 + SIGTERM) && (committed || contains(ending.out, stopLine(false)));
  bool unhandled = !ending.exited && !ending.timedOut && ending.signal == SIGTERM;
  if (!reported && !unhandled) {
    watch.harm(trial + ": " + ending.describe() + " rather than the stop: " + keyLine(ending.out));
  }
  noLeftovers(watch, arena, trial, {kSwappedAway, kElsewhere});
  if (arena.bytesOf("t.bin") != swapSource()) watch.harm(trial + ": the copy's target t.bin was changed");
  for (const char* folder : {kSwappedAway, kElsewhere}) {
    std::string name = std::string(folder) + "/" + script.file;
    Stands stands = standing(arena.shared(name), script);
    if (stands == (committed && folder == std::string(kSwappedAway) ? Stands::kAsMade : Stands::kAsBefore)) {
      continue;
    }
    watch.harm(trial + ": " + ending.describe() + ", yet " + name + " is " +
               (stands == Stands::kAsMade ? "as the run makes it" : "neither as it was nor as the run makes it") +
               ": " + keyLine(ending.out));
  }
}

// At every pause root's sentinels are planted outside at the names the run
// makes, the neighbour swaps `out` for the link, and the run is sent SIGTERM
// as it goes on.
TEST_F(HostileTest, ARunStoppedBySignalAfterItsFolderIsSwappedForALinkUndoesItselfInTheFolderItHeld) {
  FindingWatch watch("10-signal");
  for (const SwapScript& script : stoppedScripts()) {
    for (const LinkedFolder& link : linkedFolders()) {
      if (!link.outside) continue;
      pauseAtEveryCall({
          [&](Arena& arena) {
            layOutSwap(arena);
            return std::vector<std::string>{"-", arena.script("s.pat", script.text())};
          },
          [&](Arena& arena, VictimProcess& victim) {
            arena.plantOutside(namesMadeInOut(arena, victim.pid()));
            neighbourDoes([&] { return swapForLink(arena, link.target(arena)); });
            ::kill(victim.pid(), SIGTERM);
          },
          [&](Arena& arena, long call, const Ending& ending) {
            watch.trial();
            judgeStop(watch, arena,
                      std::string(script.name) + ", out swapped for " + link.name + " and SIGTERM sent " + at(call),
                      script, ending);
          },
      });
    }
  }
}

}  // namespace
}  // namespace welpor::hostile

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  using namespace welpor::hostile;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "--long") {
      randomTrials = 200;
      rounds = 50;
      watchedRounds = 20;
      manySections = 50000;
    }
    if (argument.rfind("--trials=", 0) == 0) randomTrials = std::atoi(argv[i] + 9);
    if (argument.rfind("--rounds=", 0) == 0) rounds = std::atoi(argv[i] + 9);
    if (argument.rfind("--seed=", 0) == 0) seed = static_cast<unsigned>(std::atoi(argv[i] + 7));
  }
  return RUN_ALL_TESTS();
}
