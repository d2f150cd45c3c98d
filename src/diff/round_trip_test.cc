// The promise of welpor-diff, checked with the applier itself over many
// pairs: the script turns ORIGINAL into CHANGED, refuses CHANGED (unless its
// header says it cannot) and leaves it as it was, refuses a version of
// ORIGINAL with a tested byte changed, and the undo script turns CHANGED
// back into ORIGINAL.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "diff/index_ceiling.h"
#include "diff/run_diff.h"
#include "driver/run_job.h"
#include "support/temp_dir.h"

namespace welpor::diff {
namespace {

constexpr const char* kTwiceWarning = "- Warning: these tests also pass on the changed file";

// runJob with the tool's output, which goes to standard output, discarded.
int applyQuietly(const std::vector<std::string>& arguments) {
  std::fflush(stdout);
  int saved = ::dup(STDOUT_FILENO);
  int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, STDOUT_FILENO);
  ::close(null);
  int status = welpor::runJob(arguments).exitStatus();
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  return status;
}

// The script itself where it is short enough to read in a failure report.
std::string excerpt(const std::string& script) {
  constexpr std::size_t kShown = 20000;
  if (script.size() <= kShown) return script;
  return script.substr(0, kShown) + "\n... (" + std::to_string(script.size()) + " bytes in all)";
}

// Files of megabytes are told apart by their sizes and first difference:
// printed whole they would bury the report.
::testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  auto differs = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
  auto failure = ::testing::AssertionFailure()
                 << actual.size() << " bytes where " << expected.size()
                 << " were expected, the first difference at offset "
                 << (differs.first - actual.begin());
  if (actual.size() + expected.size() <= 2000)
    failure << ":\n  " << ::testing::PrintToString(actual) << "\nwhere expected\n  "
            << ::testing::PrintToString(expected);
  return failure;
}

struct Pair {
  std::string label;
  std::string original;
  std::string changed;
};

// The form of the scripts made: a bundle (with its data files), or every
// byte inline with a test beside each change.
enum class Form { kBundle, kInline };

// `indexCeiling` small makes the indexes of the original sample it, as
// they do past it for files of hundreds of megabytes.
void checkRoundTrip(const Pair& pair, Form form, std::size_t indexCeiling = kIndexCeiling) {
  SCOPED_TRACE(pair.label + (form == Form::kInline ? ", inline" : ", bundle") +
               (indexCeiling == kIndexCeiling
                    ? std::string()
                    : ", index under " + std::to_string(indexCeiling) + " bytes"));
  TempDir dir;
  dir.write("original.bin", pair.original);
  dir.write("changed.bin", pair.changed);
  std::ostringstream out, errors;
  std::vector<std::string> arguments{"-o", dir.file("forward.pat"), "--undo", dir.file("undo.pat"),
                                     dir.file("original.bin"), dir.file("changed.bin")};
  if (form == Form::kInline) arguments.insert(arguments.begin(), "--inline");
  ExitStatus made = runDiff(arguments, out, errors, indexCeiling);
  ASSERT_EQ(made, ExitStatus::kSuccess) << errors.str();
  std::string script = dir.read("forward.pat");

  ASSERT_EQ(
      applyQuietly({"-o", dir.file("out.bin"), dir.file("original.bin"), dir.file("forward.pat")}),
      0)
      << excerpt(script);
  ASSERT_TRUE(sameBytes(dir.read("out.bin"), pair.changed)) << excerpt(script);

  // In place: a resizing script would go to the @ copy, which a refused run
  // never creates.
  dir.write("again.bin", pair.changed);
  int again = applyQuietly({dir.file("again.bin"), dir.file("forward.pat")});
  // A script with nothing to change has nothing to refuse.
  bool mayRunTwice =
      pair.original == pair.changed || script.find(kTwiceWarning) != std::string::npos;
  if (mayRunTwice) {
    EXPECT_EQ(again, 0) << excerpt(script);
  } else {
    EXPECT_TRUE(again == 9 || again == 4) << "result " << again << "\n" << excerpt(script);
    EXPECT_TRUE(sameBytes(dir.read("again.bin"), pair.changed));
    EXPECT_FALSE(dir.exists("@gain.bin"));
  }

  // The original one byte shorter passes every test beside the changes when
  // the last change ends before its end: only the size refuses it.
  if (!pair.original.empty()) {
    dir.write("short.bin", pair.original.substr(0, pair.original.size() - 1));
    int shorter = applyQuietly({"-o", dir.file("short-out.bin"), dir.file("short.bin"),
                                dir.file("forward.pat")});
    EXPECT_EQ(shorter, 9) << excerpt(script);
    EXPECT_FALSE(dir.exists("short-out.bin"));
  }

  ASSERT_EQ(
      applyQuietly({"-o", dir.file("back.bin"), dir.file("changed.bin"), dir.file("undo.pat")}), 0)
      << excerpt(dir.read("undo.pat"));
  EXPECT_TRUE(sameBytes(dir.read("back.bin"), pair.original)) << excerpt(dir.read("undo.pat"));
}

// Random pairs: a base of one of several kinds, then a few random edits.
class PairMaker {
 public:
  explicit PairMaker(unsigned seed) : random_(seed) {}

  Pair make(int number) {
    std::string original = base(pick(0, 3000));
    std::string changed = original;
    int edits = pick(1, 6);
    std::string label = "pair ";
    label += std::to_string(number);
    label += ':';
    for (int i = 0; i < edits; ++i) {
      label += ' ';
      label += edit(changed);
    }
    return {label, original, changed};
  }

  // A file of megabytes whose first edit, of the kind `number` picks, spans
  // more than a command's count (65535) can say; then a block of any size
  // moved, edits of any kind and size, and at times many small ones
  // scattered, as a rebuilt program has.
  Pair makeLarge(int number) {
    std::string original = mixedBase(pick(1 << 20, 3 << 20));
    std::string changed = original;
    std::string label = "large pair " + std::to_string(number) + " of " +
                        std::to_string(original.size()) + " bytes:";
    label += largeEdit(changed, number % kLargeEditKinds, pick(kMaxCount + 1, 192 << 10));
    label += largeEdit(changed, kMove, span());
    for (int i = pick(0, 2); i > 0; --i)
      label += largeEdit(changed, pick(0, kLargeEditKinds - 1), span());
    if (pick(0, 2) == 0) label += scatter(changed, pick(20, 300));
    return {label, original, changed};
  }

 private:
  static constexpr int kMaxCount = 65535;
  static constexpr int kMove = 3;
  static constexpr int kLargeEditKinds = 7;

  // From one byte to 16 KiB, each power of two as likely as the next, so
  // that small edits and large ones both turn up.
  int span() {
    int bits = pick(0, 13);
    return pick(1 << bits, 2 << bits);
  }

  // Pieces of every kind and of all sizes, as the sections of a program are.
  std::string mixedBase(int size) {
    std::string bytes;
    while (static_cast<int>(bytes.size()) < size) bytes += base(std::min(span(), size));
    bytes.resize(static_cast<std::size_t>(size));
    return bytes;
  }

  // Within 32 KiB of `p`: the maker keeps to the original's order, so it
  // rewrites what lies between a block's old place and its new one, and
  // megabytes of that would take the applier many seconds.
  std::size_t near(const std::string& s, std::size_t p) {
    constexpr int kReach = 32 << 10;
    auto low = static_cast<int>(p) - std::min(static_cast<int>(p), kReach);
    return static_cast<std::size_t>(
        pick(low, std::min(static_cast<int>(p) + kReach, static_cast<int>(s.size()))));
  }

  static std::string where(std::size_t offset) {
    std::ostringstream hex;
    hex << " at 0x" << std::hex << offset;
    return hex.str();
  }

  // One edit of `size` bytes; says which, where and how long.
  std::string largeEdit(std::string& s, int kind, int size) {
    auto length = static_cast<std::size_t>(size);
    std::size_t p = at(s);
    std::string what(" ");
    what += std::to_string(length);
    switch (kind) {
      case 0: {
        // Of the same length, or of another, which shifts what follows.
        std::string fresh = base(pick(0, 1) ? size : span());
        s.replace(p, length, fresh);
        return " replace" + what + " by " + std::to_string(fresh.size()) + where(p);
      }
      case 1:
        s.insert(p, base(size));
        return " insert" + what + where(p);
      case 2:
        s.erase(p, length);
        return " delete" + what + where(p);
      case kMove: {
        std::string block = s.substr(p, length);
        s.erase(p, block.size());
        std::size_t to = near(s, p);
        s.insert(to, block);
        return " move" + what + where(p) + " to" + where(to);
      }
      case 4: {
        // A second copy: repeats apart that an aligner may take for the
        // original's.
        std::string block = s.substr(p, length);
        std::size_t to = near(s, p);
        s.insert(to, block);
        return " copy" + what + where(p) + " to" + where(to);
      }
      case 5:
        s += base(size);
        return " append" + what;
      default:
        s.resize(s.size() - std::min(length, s.size()));
        return " cut" + what + " off the end";
    }
  }

  // A few bytes changed, inserted or deleted at each of `count` places.
  std::string scatter(std::string& s, int count) {
    for (int i = 0; i < count; ++i) {
      std::size_t p = at(s);
      auto few = static_cast<std::size_t>(pick(1, 8));
      switch (pick(0, 3)) {
        case 0:
          s.insert(p, base(static_cast<int>(few)));
          break;
        case 1:
          s.erase(p, few);
          break;
        default:
          s.replace(p, few, base(static_cast<int>(few)));
          break;
      }
    }
    return " " + std::to_string(count) + " scattered";
  }

  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  std::size_t at(const std::string& s) {
    return static_cast<std::size_t>(pick(0, static_cast<int>(s.size())));
  }

  // Random bytes, text, mostly zeros, or a two-letter alphabet, so that
  // runs and chance repeats that mislead an aligner turn up often.
  std::string base(int size) {
    int kind = pick(0, 3);
    std::string bytes;
    for (int i = 0; i < size; ++i) {
      switch (kind) {
        case 0:
          bytes += static_cast<char>(pick(0, 255));
          break;
        case 1:
          bytes += static_cast<char>(pick(0, 9) == 0 ? ' ' : pick('$', 'z'));
          break;
        case 2:
          bytes += static_cast<char>(pick(0, 20) == 0 ? pick(1, 255) : 0);
          break;
        default:
          bytes += pick(0, 1) ? 'a' : 'b';
          break;
      }
    }
    return bytes;
  }

  std::string run() { return base(pick(1, pick(0, 4) == 0 ? 300 : 40)); }

  std::string edit(std::string& s) {
    switch (pick(0, 5)) {
      case 0: {
        std::size_t p = at(s);
        std::string r = run();
        s.replace(p, std::min(r.size(), s.size() - p), r);
        return "replace";
      }
      case 1:
        s.insert(at(s), run());
        return "insert";
      case 2: {
        std::size_t p = at(s);
        s.erase(p, static_cast<std::size_t>(pick(1, 200)));
        return "delete";
      }
      case 3: {
        std::size_t p = at(s);
        std::string block = s.substr(p, static_cast<std::size_t>(pick(1, 500)));
        s.erase(p, block.size());
        s.insert(at(s), block);
        return "move";
      }
      case 4:
        s += run();
        return "append";
      default:
        s.resize(at(s));
        return "truncate";
    }
  }

  std::mt19937 random_;
};

TEST(RoundTrip, EdgePairs) {
  std::string big(70000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 5);
  std::string bigInserted = big;
  bigInserted.insert(40000, 1, 'x');
  std::string bigDeleted = big;
  bigDeleted.erase(12345, 3);
  // More than a command's count can say (65535) inserted or deleted at once:
  // the maker once wrote the whole count in one delete, which welpor refused.
  std::mt19937 random(7);
  std::string noise(70000, '\0');
  for (char& byte : noise) byte = static_cast<char>(random());
  std::string framed = "header" + noise + "trailer";
  std::string unframed = "headertrailer";
  const Pair kPairs[] = {
      {"both empty", "", ""},
      {"from empty", "", "new bytes"},
      {"to empty", "old bytes", ""},
      {"one byte each", "a", "b"},
      {"one byte to none", "\xff", ""},
      {"identical", "same bytes", "same bytes"},
      {"pure append", "abc", "abcdef"},
      {"insert inside a long run", std::string(100, 'z'), std::string(101, 'z')},
      {"dollar and percent", "cost $5 or 5%", "cost $6 or 6%%mac1"},
      {"both quotes", "it's \"x\"", "it's \"y\" and 'z'"},
      {"line break and ctrl-z", "a\nb\rc",
       "a\r\nb\x1a"
       "c"},
      {"long run of one byte", std::string(200000, 'a'), std::string(200000, 'b')},
      {"one byte inserted in 70000", big, bigInserted},
      {"three bytes deleted in 70000", big, bigDeleted},
      {"70000 bytes deleted at once", framed, unframed},
      {"70000 bytes inserted at once", unframed, framed},
  };
  for (Form form : {Form::kBundle, Form::kInline}) {
    for (const Pair& pair : kPairs) checkRoundTrip(pair, form);
  }
}

TEST(RoundTrip, RandomPairs) {
  PairMaker maker(20261222);
  for (int i = 0; i < 400; ++i) checkRoundTrip(maker.make(i), i % 2 == 0 ? Form::kBundle : Form::kInline);
}

// Few, as each takes a while: the many small pairs above vary the shapes,
// these the sizes.
TEST(RoundTrip, LargePairs) {
  PairMaker maker(20260107);
  for (int i = 0; i < 7; ++i) {
    Pair pair = maker.makeLarge(i);
    checkRoundTrip(pair, Form::kBundle);
    checkRoundTrip(pair, Form::kInline);
  }
}

// Indexes that hold a sample of the original's blocks and seeds still make
// scripts that give the changed file: every match is verified byte by byte.
TEST(RoundTrip, PairsUnderATinyIndexCeiling) {
  PairMaker maker(20260311);
  for (int i = 0; i < 200; ++i)
    checkRoundTrip(maker.make(i), i % 2 == 0 ? Form::kBundle : Form::kInline,
                   i % 4 < 2 ? 256 : 2048);
  for (int i = 0; i < 2; ++i) {
    Pair pair = maker.makeLarge(i);
    checkRoundTrip(pair, Form::kBundle, 64 << 10);
    checkRoundTrip(pair, Form::kInline, 64 << 10);
  }
}

}  // namespace
}  // namespace welpor::diff
