// The script maker's fuzz target. An input is two files and a few settings;
// the maker writes the script and its reverse, the applier (runJob, in this
// process) runs them, and the round trip is checked both ways: ORIGINAL
// becomes CHANGED and back, and a script whose header promises a refusal
// refuses CHANGED and leaves it as it was. A broken promise aborts.
//
// A flag makes the scripts bundles (the script and its data file) instead.
//
// Input layout (README.md has the table): 15 bytes of settings, then
// ORIGINAL and a second part. CHANGED is the second part, or, when derived,
// ORIGINAL with the second part put in place of a stretch at the offset, so
// that most pairs are alike and the aligner has work to do. Inputs are at
// most 4096 bytes, but an edit longer than a command's count (65535) must
// be reached too: flags blow ORIGINAL or the second part up to 65,000 to
// 90,500 bytes, make the replaced stretch that long, or move a block of
// CHANGED of up to 81,282 bytes, all derived from the input alone. A
// setting brings the ceiling of the indexes of the original down to 64
// bytes to 16 KiB, so that the sampled indexes of files of hundreds of
// megabytes are fuzzed on small ones.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "diff/bundle_script.h"
#include "diff/file_script.h"
#include "diff/line_sink.h"
#include "driver/run_job.h"

namespace {

using welpor::diff::ByteView;

std::string scratch;

[[noreturn]] void broken(const std::string& promise, const std::string& script) {
  std::fprintf(stderr, "\nBROKEN PROMISE: %s\nscript:\n%s\n", promise.c_str(), script.c_str());
  std::abort();
}

std::string path(const std::string& name) { return scratch + "/" + name; }

void writeFile(const std::string& name, const std::string& bytes) {
  std::ofstream(path(name), std::ios::binary | std::ios::trunc) << bytes;
}

std::string readFile(const std::string& name) {
  std::ifstream in(path(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ByteView view(const std::string& bytes) {
  return {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
}

struct Made {
  std::string text;
  bool refusesChanged = false;
  std::string data;  // a bundle's data file
};

Made makeScript(const std::string& from, const std::string& to,
                const welpor::diff::Tuning& tuning) {
  welpor::diff::StringSink sink;
  auto summary = welpor::diff::writeFileScript(
      sink, view(from), view(to), {"from.bin", "to.bin", "s.pat", "welpor-diff"}, tuning);
  return {sink.text(), summary.refusesChanged || (from == to), {}};
}

// A bundle: its digests refuse every file but the original.
Made makeBundle(const std::string& from, const std::string& to, std::size_t indexCeiling) {
  welpor::diff::StringSink sink;
  std::string data;
  welpor::diff::writeBundleScript(sink, data, view(from), view(to),
                                  {"from.bin", "to.bin", "s.pat", "welpor-diff"}, "s.pat.data",
                                  indexCeiling);
  return {sink.text(), from != to, data};
}

// Checks one direction: `script` turns `from` into `to`, and refuses `to`
// unless it said it cannot.
void checkDirection(const std::string& from, const std::string& to, const Made& script) {
  writeFile("from.bin", from);
  writeFile("s.pat", script.text);
  writeFile("s.pat.data", script.data);
  std::filesystem::remove(path("out.bin"));
  int made = welpor::runJob({"-o", path("out.bin"), path("from.bin"), path("s.pat")}).exitStatus();
  if (made != 0) broken("the script applies (result " + std::to_string(made) + ")", script.text);
  if (readFile("out.bin") != to) broken("the script gives the changed file", script.text);
  if (from == to) return;
  writeFile("again.bin", to);
  std::filesystem::remove(path("out.bin"));
  int again = welpor::runJob({"-o", path("out.bin"), path("again.bin"), path("s.pat")}).exitStatus();
  if (script.refusesChanged) {
    if (again != 9 && again != 4)
      broken("the script refuses the changed file (result " + std::to_string(again) + ")",
             script.text);
    if (readFile("again.bin") != to || std::filesystem::exists(path("out.bin")))
      broken("a refused run changes nothing", script.text);
  } else if (again != 0) {
    broken("a script that says it cannot refuse the changed file runs on it", script.text);
  }
}

constexpr std::size_t kSettings = 15;
constexpr int kDerived = 1;
constexpr int kBigOriginal = 2;
constexpr int kBigSecond = 4;
constexpr int kLongStretch = 8;
constexpr int kMoveBlock = 16;
constexpr int kBundle = 128;

std::size_t word(const std::uint8_t* at) { return static_cast<std::size_t>(at[0] | (at[1] << 8)); }

// From 65,000 to 90,500 bytes: on both sides of the longest count one
// command can say (65535). The applier carries out each byte that a script
// writes on its own, so each of these bytes costs about 10 microseconds
// under the sanitizers, in every run that reaches them: longer would slow
// the fuzzer for no new case.
std::size_t bigSize(std::uint8_t setting) { return 65000 + 100 * std::size_t{setting}; }

// The ceiling of the indexes of the original: the tool's own for 0, else
// 64 bytes a step, which makes both indexes sample files of a few KiB.
std::size_t indexCeiling(std::uint8_t setting) {
  return setting == 0 ? welpor::diff::kIndexCeiling : 64 * std::size_t{setting};
}

// An offset from 0 to `size`, as the fraction `f` / 65536 of it.
std::size_t fraction(std::size_t size, std::size_t f) { return (size + 1) * f / 65536; }

// `part` grown to `size` bytes, in one of four ways. The first three lay
// pages of 4 KiB, as padded sections are, each a head of up to 128 bytes
// and then a run of the part's last byte: the same head on every page, so
// that repeats lie everywhere; heads drawn by a generator seeded by the
// part, so that none repeats; or the part after the page's number, so that
// heads differ in a few bytes. The last makes each byte of the part a run.
std::string blownUp(const std::string& part, std::size_t size, int fill) {
  if (part.empty()) return std::string(size, '\0');
  constexpr std::size_t kPage = 4096;
  constexpr std::size_t kHead = 128;
  std::string bytes;
  bytes.reserve(size + kPage);
  std::uint64_t state = 14695981039346656037u;
  for (char byte : part) state = (state ^ static_cast<unsigned char>(byte)) * 1099511628211u;
  for (std::size_t page = 0; bytes.size() < size; ++page) {
    std::string head;
    switch (fill) {
      case 0:
        head = part.substr(0, kHead);
        break;
      case 1:
        for (std::size_t i = 0; i < std::min(part.size(), kHead); ++i) {
          state = state * 6364136223846793005u + 1442695040888963407u;
          head += part[(state >> 33) % part.size()];
        }
        break;
      case 2:
        head = (std::to_string(page) + ' ' + part).substr(0, kHead);
        break;
      default:
        for (char byte : part) bytes.append(size / part.size() + 1, byte);
        continue;
    }
    bytes += head;
    bytes.append(kPage - head.size(), part.back());
  }
  bytes.resize(size);
  return bytes;
}

// Takes 1 + 5 n * n / 4 bytes (n: byte 9; up to 81,282, but no more than
// there are) from the fraction of bytes 10-11 of `changed` and puts them
// back at the fraction of bytes 12-13 of what is left.
void moveBlock(std::string& changed, const std::uint8_t* data) {
  std::size_t n = data[9];
  std::size_t length = std::min(changed.size(), 1 + 5 * n * n / 4);
  std::size_t from = fraction(changed.size() - length, word(data + 10));
  std::string block = changed.substr(from, length);
  changed.erase(from, length);
  changed.insert(fraction(changed.size(), word(data + 12)), block);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "welpor-diff-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  scratch = pattern;
  // The applier reports on standard output; libFuzzer's own messages go to
  // standard error.
  int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, STDOUT_FILENO);
  ::close(null);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kSettings) return 0;
  welpor::diff::Tuning tuning{static_cast<std::size_t>(data[0] & 15),
                              static_cast<std::size_t>(data[0] >> 4), indexCeiling(data[14])};
  int flags = data[1];
  int fill = (flags >> 5) & 3;
  std::size_t rest = size - kSettings;
  std::size_t split = rest * word(data + 2) / 65536;
  std::size_t offset = word(data + 4);
  const char* bytes = reinterpret_cast<const char*>(data + kSettings);
  std::string original(bytes, split);
  std::string second(bytes + split, rest - split);
  if (flags & kBigOriginal) original = blownUp(original, bigSize(data[6]), fill);
  if (flags & kBigSecond) second = blownUp(second, bigSize(data[7]), fill);
  std::string changed = second;
  if (flags & kDerived) {
    // An offset reaches only the first 64 KiB; in a file blown up past
    // that it is a fraction of the file instead.
    std::size_t at =
        (flags & kBigOriginal) ? fraction(original.size(), offset) : offset % (original.size() + 1);
    std::size_t wanted = (flags & kLongStretch) ? bigSize(data[8]) : (data[5] & 7u);
    changed = original;
    changed.replace(at, std::min(original.size() - at, wanted), second);
  }
  if (flags & kMoveBlock) moveBlock(changed, data);
  if (flags & kBundle) {
    checkDirection(original, changed, makeBundle(original, changed, tuning.indexCeiling));
    checkDirection(changed, original, makeBundle(changed, original, tuning.indexCeiling));
  } else {
    checkDirection(original, changed, makeScript(original, changed, tuning));
    checkDirection(changed, original, makeScript(changed, original, tuning));
  }
  return 0;
}
